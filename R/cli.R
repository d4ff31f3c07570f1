# The command-line program (exec/quenlorit) in a testable form: takes the
# argument vector, returns the exit status. All output goes through the two
# connections so that the caller decides where it lands.

cli_usage <- "Usage: quenlorit [options] DATA.csv

Builds the principal-component regression network of the columns of a CSV
file: each variable is regressed, through the origin, on the K leading
principal components of all the other variables.

DATA.csv has a header line of variable names and one row per observation;
every column must be numeric, with no missing or infinite values. Use - to
read standard input.

Options:
  -k, --components K  number of principal components to keep (default 3),
                      from 1 to min(observations, variables - 1)
  -m, --method M      fast (default: one SVD of the whole data) or exact (one
                      SVD per variable), the same network up to rounding
  -o, --output FILE   write the result to FILE instead of standard output
  -e, --edges         write the edge list (target, predictor, coefficient,
                      strongest first) instead of the n x n network matrix
  -n, --top N         with --edges, keep only the N strongest edges
  -q, --quiet         do not print the summary
  -h, --help          show this help and exit

The network matrix has the variable names as header and first column; cell
(i, j) is the coefficient of variable j in the regression of variable i.
The summary goes to standard output when --output is given, otherwise to
standard error; warnings always go to standard error. The exit status is 0
on success, 1 on bad input and 2 on an internal failure.
"

run_cli <- function(args, stdout = base::stdout(), stderr = base::stderr()) {
  fail <- function(msg) {
    cat("quenlorit: ", msg, "\n", "Try 'quenlorit --help' for usage.\n", sep = "", file = stderr)
    1L
  }
  opts <- tryCatch(parse_cli_args(args), error = function(e) e)
  if (inherits(opts, "error")) return(fail(conditionMessage(opts)))
  if (isTRUE(opts$help)) {
    cat(cli_usage, file = stdout)
    return(0L)
  }

  # Warnings of the computation (such as K above the numerical rank) are worth
  # telling but do not make the run a failure.
  result <- tryCatch(withCallingHandlers({
    X <- read_cli_data(opts$input)
    if (opts$edges) {
      # The edge list is computed chunk by chunk, never as the n x n matrix.
      n <- ncol(X)
      top <- if (is.null(opts$top)) n * (n - 1) else opts$top
      list(X = X, edges = pcEdges(X, opts$K, top = top, method = opts$method))
    } else {
      list(X = X, A = pcNetwork(X, opts$K, method = opts$method))
    }
  }, warning = function(w) {
    cat("quenlorit: warning: ", conditionMessage(w), "\n", sep = "", file = stderr)
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(result, "error")) return(fail(conditionMessage(result)))

  out <- if (is.null(opts$output)) stdout else opts$output
  written <- tryCatch({
    if (opts$edges) {
      utils::write.csv(result$edges, out, row.names = FALSE)
    } else {
      utils::write.csv(result$A, out)
    }
    TRUE
  }, error = function(e) e, warning = function(w) w)
  if (!isTRUE(written)) {
    return(fail(sprintf("cannot write '%s': %s", opts$output, conditionMessage(written))))
  }

  if (!opts$quiet) {
    cat(cli_summary(result, opts), "\n",
        file = if (is.null(opts$output)) stderr else stdout, sep = "")
  }
  0L
}

parse_cli_args <- function(args) {
  opts <- list(K = 3, method = "fast", output = NULL, edges = FALSE, top = NULL,
               quiet = FALSE, help = FALSE, input = NULL)
  value_of <- function(i, name) {
    if (i > length(args)) stop(sprintf("option %s needs a value", name), call. = FALSE)
    args[i]
  }
  whole <- function(text, name) {
    v <- suppressWarnings(as.numeric(text))
    if (is.na(v) || v != round(v)) {
      stop(sprintf("%s must be a whole number, not '%s'", name, text), call. = FALSE)
    }
    v
  }
  # --name=value is the same as --name value
  args <- unlist(lapply(args, function(a) {
    if (grepl("^--[a-z]+=", a)) c(sub("=.*$", "", a), sub("^[^=]*=", "", a)) else a
  }))
  i <- 1
  while (i <= length(args)) {
    a <- args[i]
    if (a %in% c("-h", "--help")) {
      opts$help <- TRUE
    } else if (a %in% c("-k", "--components")) {
      i <- i + 1
      opts$K <- whole(value_of(i, a), "K")
    } else if (a %in% c("-m", "--method")) {
      i <- i + 1
      opts$method <- value_of(i, a)
      if (!opts$method %in% c("fast", "exact")) {
        stop(sprintf("method must be 'fast' or 'exact', not '%s'", opts$method), call. = FALSE)
      }
    } else if (a %in% c("-o", "--output")) {
      i <- i + 1
      opts$output <- value_of(i, a)
    } else if (a %in% c("-e", "--edges")) {
      opts$edges <- TRUE
    } else if (a %in% c("-n", "--top")) {
      i <- i + 1
      opts$top <- whole(value_of(i, a), "N")
      if (opts$top < 0) stop("N must be at least 0", call. = FALSE)
    } else if (a %in% c("-q", "--quiet")) {
      opts$quiet <- TRUE
    } else if (grepl("^-.", a)) {
      stop(sprintf("unknown option '%s'", a), call. = FALSE)
    } else if (is.null(opts$input)) {
      opts$input <- a
    } else {
      stop(sprintf("only one data file can be given, got '%s' and '%s'", opts$input, a),
           call. = FALSE)
    }
    i <- i + 1
  }
  if (!opts$help && is.null(opts$input)) stop("no data file given", call. = FALSE)
  opts
}

# The CSV file as a data frame, or a clear error. The file is parsed by
# data.table::fread(), which is much faster than utils::read.csv() on large
# files; the header is read here, so that the rules are those of read.csv():
# the first line always holds the names, and a header with one name fewer
# than the data rows makes the first column row names.
read_cli_data <- function(path) {
  where <- if (identical(path, "-")) "standard input" else path
  if (identical(path, "-")) {
    source <- file("stdin", open = "rb")
  } else if (!file.exists(path)) {
    stop(sprintf("cannot read '%s': no such file", path), call. = FALSE)
  } else if (dir.exists(path)) {
    stop(sprintf("cannot read '%s': it is a directory", path), call. = FALSE)
  } else if (file.access(path, 4) != 0) {
    stop(sprintf("cannot read '%s': permission denied", path), call. = FALSE)
  } else if (is_compressed(path)) {
    source <- gzfile(path, open = "rb")
  } else {
    source <- NULL
  }
  # fread() maps a file into memory; a stream or a compressed file is copied
  # to a temporary file first.
  if (!is.null(source)) {
    path <- tempfile(fileext = ".csv")
    on.exit(unlink(path))
    copy_connection(source, path)
  }
  tryCatch(
    parse_csv(path),
    error = function(e) {
      stop(sprintf("cannot parse '%s' as CSV: %s", where, conditionMessage(e)), call. = FALSE)
    },
    # A parser's warning (such as rows it dropped) means the table may not be
    # what the file holds.
    warning = function(w) {
      stop(sprintf("cannot parse '%s' as CSV: %s", where, conditionMessage(w)), call. = FALSE)
    })
}

is_compressed <- function(path) {
  magic <- readBin(path, "raw", 6)
  starts <- function(bytes) length(magic) >= length(bytes) && all(magic[seq_along(bytes)] == bytes)
  starts(as.raw(c(0x1f, 0x8b))) || starts(charToRaw("BZh")) ||
    starts(as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))
}

# Copies an open connection to a file and closes it.
copy_connection <- function(from, to) {
  on.exit(close(from))
  out <- file(to, open = "wb")
  on.exit(close(out), add = TRUE)
  repeat {
    chunk <- readBin(from, "raw", 1048576L)
    if (length(chunk) == 0) break
    writeBin(chunk, out)
  }
}

parse_csv <- function(path) {
  # The header is the first line that is not blank; whether any data follow
  # is looked up here too, as fread() cannot skip past the end of the file.
  con <- file(path, open = "r")
  on.exit(close(con))
  next_line <- function() {
    repeat {
      line <- readLines(con, n = 1, warn = FALSE)
      if (length(line) == 0 || grepl("[^[:space:]]", line, useBytes = TRUE)) return(line)
      skipped <<- skipped + 1
    }
  }
  skipped <- 0
  header <- next_line()
  if (length(header) == 0) stop("no lines available in input", call. = FALSE)
  skip <- skipped + 1
  has_data <- length(next_line()) > 0
  close(con)
  on.exit()
  names <- scan(text = header, what = "", sep = ",", quote = "\"", quiet = TRUE,
                strip.white = TRUE, na.strings = character(0))
  if (!has_data) {
    data <- as.data.frame(rep(list(logical(0)), length(names)))
    names(data) <- names
    return(data)
  }

  data <- data.table::fread(file = path, data.table = FALSE, check.names = FALSE,
                            showProgress = FALSE, sep = ",", header = FALSE,
                            skip = skip, fill = TRUE, blank.lines.skip = TRUE,
                            integer64 = "double")
  extra <- ncol(data) - length(names)
  if (extra == 1) {
    labels <- as.character(data[[1]])
    duplicated <- anyDuplicated(labels)
    if (duplicated > 0) {
      stop(sprintf("the row names in the first column repeat '%s'", labels[duplicated]),
           call. = FALSE)
    }
    data <- data[-1]
    row.names(data) <- labels
  } else if (extra > 1) {
    stop("more columns than column names", call. = FALSE)
  } else if (extra < 0) {
    # rows shorter than the header: the missing cells are NA, as in read.csv()
    data[seq(ncol(data) + 1, length(names))] <- NA
  }
  names(data) <- names
  data
}

cli_summary <- function(result, opts) {
  X <- result$X
  n <- ncol(X)
  number <- function(x) trimws(formatC(x, digits = 3, format = "g"))
  # edges: the strongest first
  describe <- function(edges, coefficients) {
    strongest <- utils::head(edges, 3)
    strongest <- paste(sprintf("%s <- %s (%s)", strongest$target, strongest$predictor,
                               number(strongest$coefficient)),
                       collapse = ", ")
    sprintf("coefficients from %s to %s; the strongest are %s",
            number(min(coefficients)), number(max(coefficients)), strongest)
  }
  if (opts$edges) {
    edges <- result$edges
    kept <- nrow(edges)
    network <- if (kept == 0) {
      sprintf("none of the %.0f directed edges kept", n * (n - 1))
    } else {
      which <- if (kept == n * (n - 1)) "all" else sprintf("the %d strongest of the", kept)
      sprintf("%s %.0f directed edges, with %s", which, n * (n - 1),
              describe(edges, edges$coefficient))
    }
  } else {
    A <- result$A
    network <- sprintf("%.0f directed edges with %s", n * (n - 1),
                       describe(topEdges(A, 3), A[row(A) != col(A)]))
  }
  written <- if (is.null(opts$output)) "standard output" else sprintf("'%s'", opts$output)
  sprintf(paste0("Read %d observations of %d variables from '%s'. Built the network of %d ",
                 "principal-component regressions with K = %d (%s method), %s. ",
                 "Wrote the %s to %s."),
          nrow(X), n, opts$input, n, opts$K, opts$method, network,
          if (opts$edges) "edge list" else "network matrix", written)
}
