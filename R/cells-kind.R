# Single-cell files as input: AnnData .h5ad files, 10x Genomics .h5 files
# and directories, loom files and .rds files. Each is recognised by its
# content, never by its name alone (here), and read by the reader of its
# format (cells-hdf5.R with cells-h5ad.R, cells-10x-h5.R and cells-loom.R;
# cells-10x-dir.R; cells-rds.R) without making its matrix dense: an HDF5 file
# becomes an HDF5-backed DelayedMatrix (HDF5Array), read block by block when
# the network is built, and a Matrix Market file a dgCMatrix. The matrix is
# held as these files' readers conventionally give it, genes x cells, and
# handed out in a container whose rows are the genes, which the input stage
# (input-se.R) already reads as the variables.

# What readCells() reads, before it is wrapped: list(values, the genes x
# cells matrix, or NULL for an .rds file; object, the .rds file's object;
# assay, its name in the container; row_data, a data frame of the genes'
# identifiers or NULL; format, how the summary names the file's kind;
# matrix, which of its matrices was read). `kind` is what cells_kind()
# found at path, where the caller has looked already (the program, which
# tells a cell file from delimited text so).
read_cells <- function(path, layer = NULL, kind = NULL) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    stop(sprintf("path must be the name of a single file or directory, not %s", describe_value(path)),
         call. = FALSE)
  }
  check_cells_layer(layer)
  path <- path.expand(path)
  if (is.null(kind)) kind <- cells_kind(path)
  switch(kind$kind,
    hdf5 = read_hdf5_cells(path, layer),
    tenx_dir = read_10x_dir(path, layer),
    rds = read_rds_cells(path, layer),
    none = stop_cells_format(path, kind$looks),
    other = {
      # a file of a kind not recognised may still be an R data file (one
      # compressed another way, say)
      object <- tryCatch(readRDS(path), error = function(e) NULL, warning = function(w) NULL)
      if (is.null(object)) stop_cells_format(path, kind$looks)
      rds_cells(path, object, layer)
    })
}

check_cells_layer <- function(layer) {
  if (!is.null(layer) && !(is.character(layer) && length(layer) == 1 && !is.na(layer) && nzchar(layer))) {
    stop(sprintf("layer must be NULL or the name of a single layer, not %s", describe_value(layer)),
         call. = FALSE)
  }
  invisible()
}

# The kind of file at path, from its content: list(kind, looks), kind one of
# "hdf5", "tenx_dir", "rds", "other" and "none" (nothing to read: an empty
# file or a stream), looks a few words on what it seems to be (for the
# errors).
cells_kind <- function(path) {
  note_count("cells_kind")
  if (!file.exists(path)) stop(sprintf("cannot read '%s': no such file or directory", path), call. = FALSE)
  if (dir.exists(path)) {
    if (is.null(tenx_file(path, c("matrix.mtx.gz", "matrix.mtx")))) {
      stop(sprintf(paste("cannot read '%s': it is a directory without matrix.mtx or matrix.mtx.gz,",
                         "so not a 10x Genomics directory; the formats read are %s"),
                   path, cells_formats), call. = FALSE)
    }
    return(list(kind = "tenx_dir"))
  }
  if (file.access(path, 4) != 0) stop(sprintf("cannot read '%s': permission denied", path), call. = FALSE)
  size <- file.size(path)
  if (is.na(size) || size == 0) {
    looks <- if (is.na(size)) "a stream (HDF5 and R data files must be regular files)" else "an empty file"
    return(list(kind = "none", looks = looks))
  }
  if (is_hdf5_file(path)) return(list(kind = "hdf5"))
  head <- readBin(path, "raw", 512)
  unpacked <- unpacked_head(path, head)
  if (is_rds_header(unpacked)) return(list(kind = "rds"))
  list(kind = "other", looks = describe_head(head, unpacked))
}

# HDF5 files begin with an 8-byte signature, at the start or, after a user
# block, at 512, 1024, 2048 ... bytes.
hdf5_signature <- as.raw(c(0x89, 0x48, 0x44, 0x46, 0x0d, 0x0a, 0x1a, 0x0a))

is_hdf5_file <- function(path) {
  size <- file.size(path)
  con <- file(path, open = "rb", raw = TRUE)
  on.exit(close(con))
  for (offset in c(0, 512 * 2^(0:11))) {
    if (offset + 8 > size) break
    seek(con, offset)
    if (identical(readBin(con, "raw", 8), hdf5_signature)) return(TRUE)
  }
  FALSE
}

compression_of <- function(head) {
  starts <- function(bytes) length(head) >= length(bytes) && all(head[seq_along(bytes)] == bytes)
  if (starts(as.raw(c(0x1f, 0x8b)))) return("gzip")
  if (starts(charToRaw("BZh"))) return("bzip2")
  if (starts(as.raw(c(0xfd, 0x37, 0x7a, 0x58, 0x5a, 0x00)))) return("xz")
  NULL
}

# The first bytes of the file, decompressed where it is compressed (gzfile()
# reads gzip, bzip2 and xz files, and others as they are).
unpacked_head <- function(path, head) {
  if (is.null(compression_of(head))) return(head)
  con <- gzfile(path, open = "rb")
  on.exit(close(con))
  tryCatch(suppressWarnings(readBin(con, "raw", 16)), error = function(e) raw(0))
}

# An R serialisation: "X\n" (XDR), "A\n" (ASCII) or "B\n" (native binary),
# then format version 2 or 3.
is_rds_header <- function(head) {
  if (length(head) < 6 || head[2] != as.raw(0x0a)) return(FALSE)
  version <- switch(rawToChar(head[1]),
    X = readBin(head[3:6], "integer", size = 4, endian = "big"),
    B = readBin(head[3:6], "integer", size = 4, endian = "little"),
    A = head[3] %in% charToRaw("23") && head[4] == as.raw(0x0a),
    NA)
  isTRUE(version) || isTRUE(version %in% c(2L, 3L))
}

# A few words on what a file not read seems to be, from its first bytes as
# stored (`head`) and decompressed (`unpacked`, see unpacked_head()).
describe_head <- function(head, unpacked) {
  compression <- compression_of(head)
  starts <- function(bytes, x = unpacked) length(x) >= length(bytes) && all(x[seq_along(bytes)] == bytes)
  if (starts(charToRaw("RDX")) || starts(charToRaw("RDA"))) {
    return("an R workspace written by save() (load() reads it; readCells() reads files written by saveRDS())")
  }
  if (!is.null(compression)) return(sprintf("%s-compressed data that is not an R data file", compression))
  if (starts(as.raw(c(0x50, 0x4b, 0x03, 0x04)))) return("a ZIP archive")
  if (starts(charToRaw("%%MatrixMarket"))) {
    return("a Matrix Market file alone (a 10x Genomics directory holds it with its features and barcodes files)")
  }
  text <- head[head != as.raw(0x0d)]
  printable <- all(text == as.raw(0x09) | text == as.raw(0x0a) | text >= as.raw(0x20))
  if (printable) {
    line <- sub("\n.*", "", rawToChar(text), useBytes = TRUE)
    line <- tryCatch(if (nchar(line) > 40) paste0(substr(line, 1, 40), "...") else line,
                     error = function(e) "(not valid text in this locale)")
    return(sprintf(paste("a text file (its first line is '%s'; read delimited text with data.table::fread()",
                         "or utils::read.csv())"),
                   line))
  }
  "binary data of another format"
}
