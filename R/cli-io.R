# The program's files: the data file read (delimited text through
# data.table::fread(), or a single-cell file as readCells() reads it), the
# --regulators and --targets files, and the result written as CSV through
# data.table::fwrite().

# The data file, or a clear error in the file's terms (its rows and columns
# as they are written, whatever the orientation). Delimited text is read by
# data.table::fread() (see parse_delimited()) into a numeric matrix with
# observations in rows and the variables' names as column names. A
# single-cell file (an HDF5 or R data file, or a directory: see readCells())
# is recognised by its content and read into what readCells() returns, its
# cells the observations and its genes the variables; its attribute "read"
# says what was read (list(kind, what): the kind of file, as cells_kind()
# names it, and a few words for the summary).
read_cli_data <- function(path, transpose = FALSE, layer = NULL, row_names = FALSE) {
  cells <- cli_cells_kind(path)
  if (!is.null(cells) && row_names) {
    stop(sprintf("--row-names is for delimited text files; '%s' is a single-cell file, whose cells are named already",
                 path), call. = FALSE)
  }
  if (!is.null(cells)) return(read_cli_cells(path, cells, transpose, layer))
  if (!is.null(layer)) {
    stop(sprintf("--layer is for AnnData .h5ad and loom files (and 10x .h5 files of several genomes); '%s' is read as delimited text",
                 path), call. = FALSE)
  }
  where <- if (identical(path, "-")) "standard input" else path
  if (identical(path, "-")) {
    stream <- file("stdin", open = "rb")
  } else if (!file.exists(path)) {
    stop(sprintf("cannot read '%s': no such file", path), call. = FALSE)
  } else if (file.access(path, 4) != 0) {
    stop(sprintf("cannot read '%s': permission denied", path), call. = FALSE)
  } else if (is.na(file.size(path)) || file.size(path) == 0) {
    # a pipe (a named one, or <(...) as /dev/fd/N) has no size and can be
    # read only once, as a stream
    stream <- file(path, open = "rb", raw = TRUE)
  } else {
    stream <- NULL
  }
  copies <- character()
  on.exit(unlink(copies))
  copy_of <- function(con) {
    copy <- tempfile(fileext = ".csv")
    copies <<- c(copies, copy)
    copy_connection(con, copy)
    copy
  }
  # fread() maps a regular file into memory and takes a stream (standard
  # input, a named pipe), which has no size, for an empty file: a stream is
  # copied to a temporary file first.
  if (!is.null(stream)) path <- copy_of(stream)
  # fread() decompresses a file only by its name (.gz or .bz2), only with
  # the package R.utils installed and never xz, and compressed data through
  # a pipe has no name at all. A gzip, bzip2 or xz file, recognised by its
  # first bytes, is decompressed into a temporary file, as fread() itself
  # would: by its format's tool, which refuses a stream cut short
  # (decompress_intact()), or else by gzfile(), whose decoder's warnings
  # refuse it.
  compression <- compression_of(readBin(path, "raw", 6))
  if (!is.null(compression)) {
    shown <- if (identical(where, "standard input")) where else sprintf("'%s'", where)
    copy <- tempfile(fileext = ".csv")
    copies <- c(copies, copy)
    if (!decompress_intact(path, copy, shown, compression)) {
      withCallingHandlers(copy_connection(gzfile(path, open = "rb"), copy),
                          warning = function(w) stop_damaged(shown, conditionMessage(w)))
    }
    path <- copy
  }
  refuse <- function(condition) {
    stop(sprintf("cannot parse '%s' as a delimited file: %s", where, conditionMessage(condition)),
         call. = FALSE)
  }
  # A parser's warning (such as rows it dropped) means the table may not be
  # what the file holds.
  parsed <- tryCatch(parse_delimited(path), error = refuse, warning = refuse)
  table_matrix(parsed, transpose, row_names)
}

# The table as the numeric matrix of observations x variables. With
# `transpose`, the file's rows are the variables: a first column of text,
# or of row names, names them. With `row_names` (--row-names), the first
# column names the rows whatever its header says (such as "cell" or "gene").
table_matrix <- function(table, transpose, row_names_given = FALSE) {
  data <- table$data
  row_names <- table$row_names
  if (row_names_given && is.null(row_names) && length(data) > 0) {
    row_names <- unescape_quotes(as.character(data[[1]]))
    data <- data[-1]
  }
  if (transpose && is.null(row_names) && length(data) > 0 && is.character(data[[1]])) {
    row_names <- unescape_quotes(data[[1]])
    data <- data[-1]
  }
  usable <- vapply(data, function(col) is.numeric(col) || is.logical(col), logical(1))
  if (!all(usable)) {
    first <- which(!usable)[1]
    column <- as.character(data[[first]])
    at_row <- which(is.na(suppressWarnings(as.numeric(column))) & !is.na(column))[1]
    hint <- if (first == 1 && !transpose) {
      paste0(" (a first column of row names is headed \"\", or has no name in the header,",
             " or is read as names with --row-names; with --transpose a first column of text",
             " names the variables)")
    } else ""
    stop(sprintf("every value must be a number; column %d ('%s') holds text, such as '%s' in row %d%s",
                 first, names(data)[first], column[at_row], at_row, hint), call. = FALSE)
  }
  X <- matrix(unlist(data, use.names = FALSE), nrow = nrow(data), ncol = length(data),
              dimnames = list(row_names, names(data)))
  if (is.logical(X) || is.integer(X)) storage.mode(X) <- "double"
  bad <- !is.finite(X)
  if (any(bad)) {
    first <- which(bad, arr.ind = TRUE)[1, ]
    stop_not_finite(sum(bad), X[first[1], first[2]], first[1], first[2], dimnames(X),
                    label = "the data")
  }
  if (transpose) {
    X <- t(X)
    if (is.null(colnames(X))) colnames(X) <- default_names(ncol(X))
  }
  check_unique_names(colnames(X), if (transpose) "row" else "column", label = "the data")
  X
}

# The file as list(data, row_names): a data frame of its columns named from the
# header, and the row names from its first column where it holds them (NULL
# otherwise). fread() finds the separator and the quoting, splits the lines
# and types the columns. The header follows the rules of read.csv(): the
# first line that is not blank always holds the names, a header with one
# name fewer than the lines' fields makes the first column row names, as
# does a first name "", and lines shorter than the header are filled with
# NA (fill = TRUE). fread()'s own guesses differ: with header = "auto" it
# takes a header of numbers for a line of data (and warns, in words that
# may be translated, where it takes a first column for row names), and with
# header = TRUE it passes over a header one name short.
parse_delimited <- function(path) {
  if (blank_file(path)) stop("no lines available in input", call. = FALSE)
  read <- function(...) {
    data.table::fread(file = path, data.table = FALSE, check.names = FALSE, showProgress = FALSE,
                      fill = TRUE, blank.lines.skip = TRUE, integer64 = "double", ...)
  }
  # The header's fields as written, so that a first name "" is told from one
  # that fread() would name V1. Without fill = TRUE, fread() would skip a
  # header shorter than the lines below it.
  header <- unlist(read(header = FALSE, nrows = 1, colClasses = "character", na.strings = NULL),
                  use.names = FALSE)
  header <- unescape_quotes(header[!is.na(header)])
  data <- read(header = TRUE)
  # Semicolons usually separate numbers written with decimal commas (as
  # write.csv2() and spreadsheets in many locales write them), which fread()
  # leaves as text: a column of text with commas in it is read again so.
  commas <- vapply(data, function(col) is.character(col) && any(grepl(",", col, fixed = TRUE)), logical(1))
  if (any(commas)) {
    text_columns <- function(data) sum(vapply(data, is.character, logical(1)))
    decimal <- read(header = TRUE, sep = ";", dec = ",")
    if (ncol(decimal) == ncol(data) && text_columns(decimal) < text_columns(data)) data <- decimal
  }
  row_names <- NULL
  extra <- ncol(data) - length(header)
  if (extra == 1 || (extra == 0 && length(header) > 0 && header[1] == "")) {
    row_names <- unescape_quotes(as.character(data[[1]]))
    data <- data[-1]
    if (extra == 0) header <- header[-1]
  } else if (extra > 1) {
    stop(sprintf("the lines hold %d fields but the header only %d names", ncol(data),
                 length(header)), call. = FALSE)
  }
  names(data) <- header
  list(data = data, row_names = row_names)
}

# Whether a file holds nothing but white space (no lines, or blank ones),
# read a piece at a time up to its first other byte.
blank_file <- function(path) {
  con <- file(path, open = "rb")
  on.exit(close(con))
  space <- as.raw(c(0x09, 0x0a, 0x0b, 0x0c, 0x0d, 0x20))
  repeat {
    bytes <- readBin(con, "raw", 65536L)
    if (length(bytes) == 0) return(TRUE)
    if (!all(bytes %in% space)) return(FALSE)
  }
}

# fread() leaves the doubled quotes of a quoted field ("say ""hi""") as they
# are written.
unescape_quotes <- function(x) gsub("\"\"", "\"", x, fixed = TRUE)

# Copies an open connection to a file and closes it.
copy_connection <- function(from, to) {
  on.exit(close(from))
  out <- file(to, open = "wb")
  on.exit(close(out), add = TRUE)
  repeat {
    chunk <- readBin(from, "raw", 1048576L)
    if (length(chunk) == 0) break
    writeBin(chunk, out)
    interrupt_point()
  }
}

# The kind of the program's DATA, as cells_kind() finds it, where it is a
# file that readCells() reads rather than delimited text: a 10x directory
# (kind "tenx_dir"; any other directory is refused), or a regular readable
# file that is an HDF5 ("hdf5") or an R data file ("rds"); NULL otherwise.
# Streams, missing and unreadable files are left to the delimited reader,
# which says what is wrong with them.
cli_cells_kind <- function(path) {
  if (identical(path, "-") || !file.exists(path)) return(NULL)
  if (dir.exists(path)) return(cells_kind(path))
  size <- file.size(path)
  if (file.access(path, 4) != 0 || is.na(size) || size == 0) return(NULL)
  kind <- tryCatch(cells_kind(path), error = function(e) NULL)
  if (!is.null(kind) && kind$kind %in% c("hdf5", "rds")) kind
}

# A single-cell file of the kind `kind` (cli_cells_kind()) as the program's
# data: what readCells() returns (an R data file's object as it is), which
# the package's functions read as pcNetwork(readCells(path)) reads it, with
# what was read as its attribute "read".
read_cli_cells <- function(path, kind, transpose = FALSE, layer = NULL) {
  if (isTRUE(transpose)) {
    stop(sprintf(paste("--transpose is for delimited text files; '%s' is %s, whose genes are read as the",
                       "variables (and cells as the observations) already"),
                 path, switch(kind$kind, hdf5 = "an HDF5 file", tenx_dir = "a 10x Genomics directory",
                              "an R data file")), call. = FALSE)
  }
  cells <- read_cells(path, layer, kind)
  X <- cells_object(cells)
  attr(X, "read") <- list(kind = kind$kind,
                          what = sprintf("%s, %s", cells$format,
                                         if (is.null(cells$values)) "read as pcNetwork() reads it"
                                         else sprintf("%s, genes as variables", cells$matrix)))
  X
}

# The names in a --regulators or --targets file (one a line; blank lines and
# surrounding spaces are ignored), all of them variables of the data.
read_names_option <- function(path, option, variables) {
  if (is.null(path)) return(NULL)
  lines <- tryCatch(readLines(path, warn = FALSE), error = function(e) e, warning = function(w) w)
  if (inherits(lines, "condition")) {
    stop(sprintf("cannot read the %s file '%s': %s", option, path, first_sentence(conditionMessage(lines))),
         call. = FALSE)
  }
  listed <- trimws(lines)
  listed <- listed[nzchar(listed)]
  if (!length(listed)) stop(sprintf("the %s file '%s' names no variables", option, path), call. = FALSE)
  unknown <- unknown_names(listed, variables)
  if (length(unknown)) {
    stop(sprintf("%s: %d %s in '%s' %s of the data: %s", option, length(unknown),
                 if (length(unknown) == 1) "name" else "names", path,
                 if (length(unknown) == 1) "is not a variable" else "are not variables",
                 quote_list(unknown)),
         call. = FALSE)
  }
  twice <- repeated_values(listed)
  if (length(twice)) {
    stop(sprintf("%s: '%s' names %s more than once", option, path, quote_list(twice)), call. = FALSE)
  }
  listed
}

# An output file that cannot be created is refused before any work is done.
check_output <- function(path) {
  if (is.null(path)) return(invisible())
  folder <- dirname(path)
  if (dir.exists(path)) {
    stop(sprintf("cannot write '%s': it is a directory", path), call. = FALSE)
  } else if (!dir.exists(folder)) {
    stop(sprintf("cannot write '%s': there is no directory '%s'", path, folder), call. = FALSE)
  } else if (if (file.exists(path)) file.access(path, 2) != 0 else file.access(folder, 2) != 0) {
    stop(sprintf("cannot write '%s': permission denied", path), call. = FALSE)
  }
  invisible()
}

# The result as CSV, through data.table::fwrite(): a header, quoted names and
# 15 significant digits, as write.csv() writes them. path NULL writes to
# `stdout`. The network matrix is written in blocks of rows, so that no copy
# of it is made; a file left half written is removed.
write_cli_result <- function(result, path, edges, stdout = base::stdout()) {
  to_console <- is.null(path) && identical(stdout, base::stdout())
  target <- if (!is.null(path)) path else if (to_console) "" else tempfile(fileext = ".csv")
  existed <- !is.null(path) && file.exists(path)
  done <- FALSE
  on.exit({
    if (is.null(path) && !to_console) unlink(target)
    if (!done && !is.null(path) && !existed) unlink(path)
  })
  if (edges) {
    write_csv_block(result$edges, target, header = TRUE)
  } else {
    A <- result$A
    rows <- max(1L, as.integer(2^22 %/% max(1L, ncol(A))))
    starts <- seq(1L, max(1L, nrow(A)), by = rows)
    for (start in starts) {
      block <- seq.int(start, min(nrow(A), start + rows - 1L))
      columns <- c(list(rownames(A)[block]), lapply(seq_len(ncol(A)), function(j) A[block, j]))
      names(columns) <- c("", colnames(A))
      write_csv_block(columns, target, header = start == 1L, append = start > 1L)
      interrupt_point()
    }
  }
  if (is.null(path) && !to_console) writeLines(readLines(target), stdout)
  done <- TRUE
  invisible()
}

write_csv_block <- function(columns, file, header, append = FALSE) {
  if (length(columns[[1]]) == 0) {
    # fwrite() leaves the header of an empty table without its line end
    line <- paste0("\"", gsub("\"", "\"\"", names(columns)), "\"", collapse = ",")
    if (identical(file, "")) cat(line, "\n", sep = "") else cat(line, "\n", sep = "", file = file, append = append)
    return(invisible())
  }
  data.table::fwrite(columns, file, append = append, col.names = header, quote = TRUE,
                     na = "NA", showProgress = FALSE)
}

# The first sentence of a condition's message, for a one-line report.
first_sentence <- function(message) sub("(\\.|\\n) .*$", "", trimws(message))
