# 10x Genomics directories: a Matrix Market matrix with its features (or
# genes) and barcodes files, gzip-compressed or not.

# The first of the named files that the directory holds, or NULL.
tenx_file <- function(dir, names) {
  paths <- file.path(dir, names)
  found <- paths[file.exists(paths) & !dir.exists(paths)]
  if (length(found)) found[1] else NULL
}

read_10x_dir <- function(path, layer) {
  if (!is.null(layer)) {
    stop(sprintf("layer is for AnnData and loom files; '%s' is a 10x Genomics directory, with one matrix", path),
         call. = FALSE)
  }
  need_packages(path, "a 10x Genomics directory", "Matrix")
  mtx <- tenx_file(path, c("matrix.mtx.gz", "matrix.mtx"))
  features <- tenx_file(path, c("features.tsv.gz", "features.tsv", "genes.tsv.gz", "genes.tsv"))
  barcodes <- tenx_file(path, c("barcodes.tsv.gz", "barcodes.tsv"))
  if (is.null(features)) {
    stop(sprintf(paste("'%s' is a 10x Genomics directory without its genes: it has %s but no",
                       "features.tsv.gz, features.tsv or genes.tsv"),
                 path, basename(mtx)), call. = FALSE)
  }
  if (is.null(barcodes)) {
    stop(sprintf(paste("'%s' is a 10x Genomics directory without its cells: it has %s but no",
                       "barcodes.tsv.gz or barcodes.tsv"),
                 path, basename(mtx)), call. = FALSE)
  }
  M <- local({
    check_intact(mtx)
    con <- gzfile(mtx, open = "r")
    on.exit(close(con))
    refuse <- function(condition) {
      stop(sprintf("cannot read '%s' as a Matrix Market file: %s", mtx, conditionMessage(condition)),
           call. = FALSE)
    }
    tryCatch(Matrix::readMM(con), error = refuse, warning = refuse)
  })
  M <- as_dgc(M)
  table <- read_tsv_lines(features)
  if (length(table) != nrow(M)) {
    stop(sprintf("'%s' lists %d genes, but '%s' has %d rows (genes)", features, length(table), mtx, nrow(M)),
         call. = FALSE)
  }
  cells <- vapply(read_tsv_lines(barcodes), `[`, "", 1)
  if (length(cells) != ncol(M)) {
    stop(sprintf("'%s' lists %d cells, but '%s' has %d columns (cells)", barcodes, length(cells), mtx, ncol(M)),
         call. = FALSE)
  }
  field <- function(k) vapply(table, function(f) if (length(f) >= k) f[k] else NA_character_, "")
  ids <- field(1)
  symbols <- field(2)
  symbols[is.na(symbols)] <- ids[is.na(symbols)]
  dimnames(M) <- list(unique_names(symbols, path), cells)
  row_data <- data.frame(ID = ids, Symbol = symbols, stringsAsFactors = FALSE)
  if (!all(is.na(field(3)))) row_data$Type <- field(3)
  list(values = M, assay = "counts", row_data = row_data, format = "a 10x Genomics directory",
       matrix = basename(mtx), path = path)
}

# The lines of a tab-separated file (gzip-compressed or not), each split
# into its fields.
read_tsv_lines <- function(path) {
  check_intact(path)
  con <- gzfile(path, open = "r")
  on.exit(close(con))
  lines <- tryCatch(readLines(con, warn = FALSE),
                    error = function(e) stop(sprintf("cannot read '%s': %s", path, conditionMessage(e)),
                                             call. = FALSE))
  lines <- lines[nzchar(lines)]
  strsplit(lines, "\t", fixed = TRUE)
}
