# Single-cell files as input: AnnData .h5ad files, 10x Genomics .h5 files
# and directories, loom files and .rds files. Each is recognised by its
# content, never by its name alone, and read without making its matrix
# dense: an HDF5 file
# becomes an HDF5-backed DelayedMatrix (HDF5Array), read block by block when
# the network is built, and a Matrix Market file a dgCMatrix. The matrix is
# held as these files' readers conventionally give it, genes x cells, and
# handed out in a container whose rows are the genes, which the input stage
# (input-se.R) already reads as the variables.

# What readCells() reads, before it is wrapped: list(values, the genes x
# cells matrix, or NULL for an .rds file; object, the .rds file's object;
# assay, its name in the container; row_data, a data frame of the genes'
# identifiers or NULL; format, how the summary names the file's kind;
# matrix, which of its matrices was read).
read_cells <- function(path, layer = NULL) {
  if (!is.character(path) || length(path) != 1 || is.na(path) || !nzchar(path)) {
    stop(sprintf("path must be the name of a single file or directory, not %s", describe_value(path)),
         call. = FALSE)
  }
  check_cells_layer(layer)
  path <- path.expand(path)
  kind <- cells_kind(path)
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

cells_formats <- paste("AnnData .h5ad files, 10x Genomics .h5 files, 10x Genomics directories",
                       "(matrix.mtx[.gz] with features.tsv[.gz] or genes.tsv[.gz] and barcodes.tsv[.gz]),",
                       ".loom files and .rds files")

stop_cells_format <- function(path, looks) {
  stop(sprintf("cannot read '%s': it looks like %s; the formats read are %s",
               path, looks, cells_formats), call. = FALSE)
}

# The kind of file at path, from its content: list(kind, looks), kind one of
# "hdf5", "tenx_dir", "rds", "other" and "none" (nothing to read: an empty
# file or a stream), looks a few words on what it seems to be (for the
# errors).
cells_kind <- function(path) {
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

# The container (or, without SummarizedExperiment, the transposed matrix)
# that readCells() returns.
cells_object <- function(cells) {
  if (is.null(cells$values)) return(cells$object)
  M <- cells$values
  class <- if (requireNamespace("SingleCellExperiment", quietly = TRUE)) {
    "SingleCellExperiment"
  } else if (requireNamespace("SummarizedExperiment", quietly = TRUE)) {
    "SummarizedExperiment"
  }
  if (is.null(class)) return(cells_matrix(cells))
  assays <- stats::setNames(list(M), cells$assay)
  row_data <- if (is.null(cells$row_data)) S4Vectors::DataFrame(row.names = rownames(M))
              else S4Vectors::DataFrame(cells$row_data, row.names = rownames(M), check.names = FALSE)
  metadata <- list(readCells = list(path = cells$path, format = cells$format, matrix = cells$matrix))
  if (class == "SingleCellExperiment") {
    SingleCellExperiment::SingleCellExperiment(assays = assays, rowData = row_data, metadata = metadata)
  } else {
    SummarizedExperiment::SummarizedExperiment(assays = assays, rowData = row_data, metadata = metadata)
  }
}

# The matrix with cells in rows and genes in columns: a dgCMatrix, or a
# delayed transpose of an array-backed one (nothing is read).
cells_matrix <- function(cells) stored_transpose(cells$values)

need_packages <- function(path, what, packages) {
  missing <- packages[!vapply(packages, requireNamespace, logical(1), quietly = TRUE)]
  if (length(missing)) {
    stop(sprintf("reading '%s' (%s) needs the %s %s, which %s not installed", path, what,
                 paste(missing, collapse = " and "), if (length(missing) == 1) "package" else "packages",
                 if (length(missing) == 1) "is" else "are"), call. = FALSE)
  }
}

# Names read from a file, made unique as make.unique() makes them (the
# network tells variables apart by their names), with a message (of class
# "quenlorit_names_made_unique") saying how many were renamed and the first
# few, so that an edge "G <- G.1" can be traced back to the file.
unique_names <- function(x, path) {
  x <- as.character(x)
  x[is.na(x) | !nzchar(x)] <- "NA"
  unique <- make.unique(x)
  renamed <- which(unique != x)
  if (length(renamed)) {
    text <- sprintf(paste("'%s' holds %d %s whose names repeat an earlier one's (%s); %s renamed as",
                          "make.unique() renames them: %s"),
                    path, length(renamed), if (length(renamed) == 1) "gene" else "genes",
                    quote_list(unique(x[renamed]), most = 3),
                    if (length(renamed) == 1) "it is" else "they are", quote_list(unique[renamed], most = 3))
    message(structure(class = c("quenlorit_names_made_unique", "message", "condition"),
                      list(message = paste0(text, "\n"), call = NULL)))
  }
  unique
}

# ---- HDF5 files: AnnData and 10x Genomics ----------------------------------

# What the file holds is looked up through one handle, closed again before
# HDF5Array opens the file to describe the matrix (it opens it at each read).
read_hdf5_cells <- function(path, layer) {
  need_packages(path, "an HDF5 file", c("rhdf5", "HDF5Array"))
  check_hdf5_whole(path)
  found <- hdf5_layout(path, layer)
  what <- if (is.null(found$what)) found$matrix else found$what
  where <- sprintf("%s of '%s'", what, path)
  M <- tryCatch(if (is.null(found$sparse)) HDF5Array::HDF5Array(path, found$name)
                else h5_sparse_matrix(path, found$name, found$sparse),
                error = function(e) stop(sprintf("cannot read %s: %s", where, conditionMessage(e)), call. = FALSE))
  # a delayed transpose: nothing is read
  if (isTRUE(found$cells_in_rows)) M <- t(M)
  for (label in names(found$rows)) {
    if (length(found$rows[[label]]) != nrow(M)) {
      stop(sprintf("%s of '%s' names %d genes, but %s has %d", label, path, length(found$rows[[label]]),
                   what, nrow(M)), call. = FALSE)
    }
  }
  if (length(found$cells) != ncol(M)) {
    stop(sprintf("%s of '%s' names %d cells, but %s has %d", found$cells_from, path, length(found$cells),
                 what, ncol(M)), call. = FALSE)
  }
  dimnames(M) <- list(unique_names(found$genes, path), as.character(found$cells))
  list(values = M, assay = found$assay, row_data = found$row_data, format = found$format,
       matrix = found$matrix, path = path)
}

# The file's matrix (name, sparse or not, how to call it), the names of its
# genes and cells, and what else is known of the genes, from its content.
hdf5_layout <- function(path, layer) {
  file <- tryCatch(rhdf5::H5Fopen(path, flags = "H5F_ACC_RDONLY"),
                   error = function(e) stop(sprintf("cannot open '%s' as an HDF5 file (it may be damaged): %s",
                                                    path, conditionMessage(e)), call. = FALSE))
  on.exit(rhdf5::H5Fclose(file))
  h5 <- hdf5_contents(path, file)
  root <- hdf5_attributes(h5, "/")
  if (all(c("/obs", "/var") %in% h5$paths) || identical(root[["encoding-type"]], "anndata")) {
    return(h5ad_layout(h5, layer))
  }
  if ("/matrix/barcodes" %in% h5$paths) return(tenx_h5_layout(h5, "/matrix", 3, layer))
  top <- h5$paths[h5$groups & dirname(h5$paths) == "/"]
  genomes <- top[paste0(top, "/barcodes") %in% h5$paths &
                   (paste0(top, "/genes") %in% h5$paths | paste0(top, "/gene_names") %in% h5$paths)]
  if (length(genomes)) return(tenx_h5_layout(h5, choose_genome(path, genomes, layer), 2, layer))
  if ("/matrix" %in% h5$paths && !is_group(h5, "/matrix") && is_group(h5, "/row_attrs")) {
    return(loom_layout(h5, layer))
  }
  shown <- top_level(h5)
  looks <- sprintf(paste("an HDF5 file holding %s, but neither an AnnData file (X, obs and var), a 10x",
                         "Genomics file (matrix/ or a genome's group with barcodes) nor a loom file",
                         "(the dataset matrix with row_attrs and col_attrs)"),
                   if (length(shown)) paste(shown, collapse = ", ") else "nothing")
  stop_cells_format(path, looks)
}

# A sparse matrix of an HDF5 file as a genes x cells DelayedMatrix that
# reads it where it is stored: by HDF5Array's H5SparseMatrix() or, where that
# cannot describe the group (some releases of HDF5Array with rhdf5 fail on
# every group while checking that it is not a dataset), by the same seed
# built from the shape and column pointers read here. `sparse` says which
# dimension is compressed, the dimensions and the pointers.
h5_sparse_matrix <- function(path, name, sparse) {
  M <- tryCatch(suppressMessages(HDF5Array::H5SparseMatrix(path, name)), error = function(e) e)
  if (!inherits(M, "error")) return(M)
  class <- if (sparse$compressed == "cells") "CSC_H5SparseMatrixSeed" else "CSR_H5SparseMatrixSeed"
  indptr <- sparse$indptr
  seed <- tryCatch(methods::new(methods::getClass(class, where = asNamespace("HDF5Array")),
                                filepath = normalizePath(path), group = name, dim = as.integer(sparse$dim),
                                indptr_ranges = data.frame(start = indptr[-length(indptr)] + 1,
                                                           width = as.integer(diff(indptr)))),
                   error = function(e) NULL)
  if (is.null(seed)) stop(M)
  DelayedArray::DelayedArray(seed)
}

# The layout of a sparse group, checked against its data: which dimension
# of the genes x cells matrix is compressed, the dimensions, and the
# pointers (as read, 0-based) to the compressed dimension's entries.
h5_sparse_layout <- function(h5, name, compressed, dim, where) {
  dim <- as.numeric(dim)
  if (length(dim) != 2 || anyNA(dim) || any(dim < 0)) {
    stop(sprintf("%s has a shape of %s, not two dimensions", where, paste(dim, collapse = " x ")), call. = FALSE)
  }
  indptr <- as.numeric(hdf5_read(h5, paste0(name, "/indptr"), "the pointers"))
  data <- h5$dims[[paste0(name, "/data")]]
  indices <- h5$dims[[paste0(name, "/indices")]]
  entries <- as.numeric(data)
  count <- dim[if (compressed == "cells") 2 else 1]
  if (length(indptr) != count + 1 || indptr[1] != 0 || indptr[length(indptr)] != entries ||
      is.na(as.numeric(indices)) || as.numeric(indices) != entries) {
    stop(sprintf(paste("%s is not a whole sparse matrix of %s genes x %s cells: its indptr has %d entries",
                       "for %s %s, and its data and indices %s and %s values"),
                 where, format(dim[1]), format(dim[2]), length(indptr), format(count), compressed,
                 data, indices), call. = FALSE)
  }
  list(compressed = compressed, dim = dim, indptr = indptr)
}

# What an open HDF5 file holds: its objects' paths, which of them are
# groups, their dimensions and classes, and the open file to read from.
hdf5_contents <- function(path, file) {
  listing <- tryCatch(rhdf5::h5ls(file, recursive = TRUE, datasetinfo = TRUE),
                      error = function(e) stop(sprintf("cannot list the contents of '%s': %s", path,
                                                       conditionMessage(e)), call. = FALSE))
  paths <- ifelse(listing$group == "/", paste0("/", listing$name), paste0(listing$group, "/", listing$name))
  list(file = file, path = path, paths = paths, groups = listing$otype == "H5I_GROUP",
       dims = stats::setNames(listing$dim, paths), classes = stats::setNames(listing$dclass, paths))
}

top_level <- function(h5) {
  top <- h5$paths[dirname(h5$paths) == "/"]
  shown <- sub("^/", "", utils::head(top, 8))
  if (length(top) > 8) shown <- c(shown, sprintf("and %d more", length(top) - 8))
  shown
}

hdf5_attributes <- function(h5, name) {
  tryCatch(rhdf5::h5readAttributes(h5$file, name), error = function(e) list())
}

hdf5_read <- function(h5, name, what) {
  value <- tryCatch(rhdf5::h5read(h5$file, name, drop = TRUE),
                    error = function(e) stop(sprintf("cannot read %s (%s) of '%s': %s", what, sub("^/", "", name),
                                                     h5$path, conditionMessage(e)), call. = FALSE))
  if (is.data.frame(value)) value else as.vector(value)
}

is_group <- function(h5, name) name %in% h5$paths[h5$groups]

# ---- AnnData ----

h5ad_layout <- function(h5, layer) {
  path <- h5$path
  layers <- sub("^/layers/", "", h5$paths[dirname(h5$paths) == "/layers"])
  their_layers <- if (length(layers)) sprintf("its layers are %s", quoted_names(layers)) else "it has no layers"
  var <- "/var"
  if (is.null(layer)) {
    name <- "/X"
    if (!name %in% h5$paths) {
      stop(sprintf("'%s' is an AnnData file without X (its main matrix); %s%s", path, their_layers,
                   if (length(layers)) " (choose one with layer)" else ""), call. = FALSE)
    }
    matrix <- "X"
    assay <- "X"
  } else if (layer == "raw" && "/raw/X" %in% h5$paths) {
    name <- "/raw/X"
    var <- "/raw/var"
    matrix <- "raw/X"
    assay <- "raw"
  } else {
    name <- paste0("/layers/", layer)
    if (!name %in% h5$paths) {
      stop(sprintf("'%s' has no %s; %s%s", path,
                   if (layer == "raw") "raw/X (raw data) and no layer 'raw'" else sprintf("layer '%s'", layer),
                   their_layers, if ("/raw/X" %in% h5$paths) " (and raw/X, read with layer \"raw\")" else ""),
           call. = FALSE)
    }
    matrix <- sprintf("layer '%s'", layer)
    assay <- layer
  }
  sparse <- h5ad_sparse_layout(h5, name, matrix)
  genes <- h5ad_index(h5, var, "genes")
  rows <- stats::setNames(list(genes), sub("^/", "", var))
  list(name = name, sparse = sparse, matrix = matrix, assay = assay, genes = genes, rows = rows,
       cells = h5ad_index(h5, "/obs", "cells"), cells_from = "obs", row_data = NULL,
       format = "an AnnData file")
}

# A matrix of an AnnData file (X, a layer, raw/X) checked: NULL for a dense
# dataset, the layout of a sparse group (h5_sparse_layout()), or a clear
# error. A dense dataset is stored cells x genes in HDF5's row-major order,
# which HDF5Array reads as genes x cells; a sparse group's shape attribute is
# (cells, genes), which H5SparseMatrix reads reversed, its rows the genes
# whether the cells (csr_matrix) or the genes (csc_matrix) are compressed.
h5ad_sparse_layout <- function(h5, name, matrix) {
  where <- sprintf("%s of '%s'", matrix, h5$path)
  if (!is_group(h5, name)) {
    dims <- strsplit(h5$dims[[name]], " x ", fixed = TRUE)[[1]]
    if (length(dims) != 2) {
      stop(sprintf("%s is a dataset of %d dimensions, not a cells x genes matrix", where, length(dims)),
           call. = FALSE)
    }
    check_numbers(h5, name, where)
    return(NULL)
  }
  attributes <- hdf5_attributes(h5, name)
  encoding <- attributes[["encoding-type"]]
  # older files say "csr" or "csc" in h5sparse_format instead
  if (is.null(encoding) && !is.null(attributes[["h5sparse_format"]])) {
    encoding <- paste0(attributes[["h5sparse_format"]], "_matrix")
  }
  if (is.null(encoding) || !encoding %in% c("csr_matrix", "csc_matrix")) {
    stop(sprintf(paste("%s is a group of encoding-type '%s', which is not read (the matrices read are",
                       "dense arrays and csr_matrix and csc_matrix groups)"),
                 where, if (is.null(encoding)) "none" else encoding), call. = FALSE)
  }
  parts <- c("data", "indices", "indptr")
  missing <- parts[!paste0(name, "/", parts) %in% h5$paths]
  if (length(missing)) {
    stop(sprintf("%s is a sparse matrix without %s", where, paste(missing, collapse = " and ")), call. = FALSE)
  }
  shape <- if (is.null(attributes$shape)) attributes$h5sparse_shape else attributes$shape
  if (is.null(shape)) {
    stop(sprintf("%s is a sparse matrix without its shape attribute", where), call. = FALSE)
  }
  check_numbers(h5, paste0(name, "/data"), where)
  h5_sparse_layout(h5, name, if (encoding == "csr_matrix") "cells" else "genes", rev(as.vector(shape)), where)
}

# A dataset of numbers (integers or floating point), or an error naming the
# matrix it belongs to (`where`).
check_numbers <- function(h5, name, where) {
  if (!h5$classes[[name]] %in% c("INTEGER", "FLOAT")) {
    stop(sprintf("%s holds %s values, not numbers", where, h5$classes[[name]]), call. = FALSE)
  }
}

# The index of an AnnData data frame (obs or var): the dataset that its
# attribute "_index" names in a group, or the column "index" of the
# compound dataset that older files hold.
h5ad_index <- function(h5, name, what) {
  label <- sub("^/", "", name)
  if (!name %in% h5$paths) {
    stop(sprintf("'%s' is an AnnData file without %s (the names of its %s)", h5$path, label, what), call. = FALSE)
  }
  if (!is_group(h5, name)) {
    table <- hdf5_read(h5, name, sprintf("the names of the %s", what))
    if (!is.data.frame(table) || !"index" %in% names(table)) {
      stop(sprintf("%s of '%s' has no index column (the names of its %s)", label, h5$path, what), call. = FALSE)
    }
    return(as.character(table$index))
  }
  index <- hdf5_attributes(h5, name)[["_index"]]
  if (is.null(index)) index <- "_index"
  dataset <- paste0(name, "/", index)
  if (!dataset %in% h5$paths) {
    stop(sprintf("%s of '%s' has no index of the names of its %s (%s/%s)", label, h5$path, what, label, index),
         call. = FALSE)
  }
  as.character(hdf5_read(h5, dataset, sprintf("the names of the %s", what)))
}

# ---- 10x Genomics .h5 ----

choose_genome <- function(path, genomes, layer) {
  names <- sub("^/", "", genomes)
  if (is.null(layer)) {
    if (length(genomes) == 1) return(genomes)
    stop(sprintf("'%s' is a 10x Genomics file with the matrices of %d genomes, %s; choose one with layer",
                 path, length(genomes), quoted_names(names)), call. = FALSE)
  }
  if (!layer %in% names) {
    stop(sprintf("'%s' is a 10x Genomics file without the genome '%s'; its %s %s", path, layer,
                 if (length(names) == 1) "genome is" else "genomes are", quoted_names(names)), call. = FALSE)
  }
  paste0("/", layer)
}

# A 10x file's matrix is stored compressed by cell, genes x cells, with its
# shape (genes, cells) as a dataset; H5SparseMatrix reads it so.
tenx_h5_layout <- function(h5, group, version, layer) {
  path <- h5$path
  if (version == 3 && !is.null(layer)) {
    stop(sprintf(paste("layer is for AnnData and loom files (and 10x Genomics files of several genomes); '%s' is a",
                       "10x Genomics file of Cell Ranger 3 or later, with one matrix"),
                 path), call. = FALSE)
  }
  label <- sub("^/", "", group)
  parts <- c("data", "indices", "indptr", "shape", "barcodes")
  missing <- parts[!paste0(group, "/", parts) %in% h5$paths]
  names_at <- if (version == 3) c("features/name", "features/id") else c("gene_names", "genes")
  present <- paste0(group, "/", names_at) %in% h5$paths
  if (!any(present)) missing <- c(missing, names_at[1])
  if (length(missing)) {
    stop(sprintf("'%s' is a 10x Genomics file whose group %s has no %s", path, label,
                 paste(missing, collapse = ", ")), call. = FALSE)
  }
  read_names <- function(at) {
    if (!paste0(group, "/", at) %in% h5$paths) return(NULL)
    as.character(hdf5_read(h5, paste0(group, "/", at), "the names of the genes"))
  }
  symbols <- read_names(names_at[1])
  ids <- read_names(names_at[2])
  type <- if (version == 3) read_names("features/feature_type")
  rows <- list(symbols, ids, type)
  names(rows) <- paste0(label, "/", c(names_at, "features/feature_type"))
  rows <- Filter(Negate(is.null), rows)
  if (is.null(symbols)) symbols <- ids
  if (is.null(ids)) ids <- symbols
  row_data <- data.frame(ID = ids, Symbol = symbols, stringsAsFactors = FALSE)
  if (!is.null(type) && length(type) == length(ids)) row_data$Type <- type
  sparse <- h5_sparse_layout(h5, group, "cells", hdf5_read(h5, paste0(group, "/shape"), "the shape"),
                             sprintf("the matrix %s of '%s'", label, path))
  list(name = group, sparse = sparse, matrix = if (version == 3) "matrix" else sprintf("genome '%s'", label),
       what = if (version == 3) "the matrix" else sprintf("the matrix of genome '%s'", label),
       assay = "counts", genes = symbols, rows = rows,
       cells = hdf5_read(h5, paste0(group, "/barcodes"), "the barcodes"), cells_from = paste0(label, "/barcodes"),
       row_data = row_data,
       format = sprintf("a 10x Genomics .h5 file of Cell Ranger %s", if (version == 3) "3 or later" else "2"))
}

# ---- loom ----

# A loom file holds its main matrix as the dataset matrix and further ones
# of the same shape under layers/, each stored genes x cells in HDF5's
# row-major order, which HDF5Array reads as cells x genes (read_hdf5_cells()
# transposes it, without reading it). The genes' attributes are the
# datasets of row_attrs (their names in Gene, or Accession), the cells' those
# of col_attrs (their names in CellID).
loom_layout <- function(h5, layer) {
  path <- h5$path
  if (is.null(layer)) {
    name <- "/matrix"
    matrix <- "matrix"
    assay <- "matrix"
  } else {
    name <- paste0("/layers/", layer)
    if (!name %in% h5$paths || is_group(h5, name)) {
      layers <- sub("^/layers/", "", h5$paths[dirname(h5$paths) == "/layers" & !h5$groups])
      stop(sprintf("'%s' is a loom file without the layer '%s'; %s", path, layer,
                   if (length(layers)) sprintf("its layers are %s", quoted_names(layers)) else "it has no layers"),
           call. = FALSE)
    }
    matrix <- sprintf("layer '%s'", layer)
    assay <- layer
  }
  where <- sprintf("%s of '%s'", matrix, path)
  if (length(strsplit(h5$dims[[name]], " x ", fixed = TRUE)[[1]]) != 2) {
    stop(sprintf("%s is not a two-dimensional matrix (genes x cells)", where), call. = FALSE)
  }
  check_numbers(h5, name, where)
  attribute <- function(group, names, what) {
    present <- paste0(group, "/", names)[paste0(group, "/", names) %in% h5$paths]
    if (!length(present)) {
      stop(sprintf("'%s' is a loom file without the names of its %s (%s)", path, what,
                   paste(sub("^/", "", paste0(group, "/", names)), collapse = " or ")), call. = FALSE)
    }
    list(values = as.character(hdf5_read(h5, present[1], sprintf("the names of the %s", what))),
         from = sub("^/", "", present[1]))
  }
  genes <- attribute("/row_attrs", c("Gene", "Accession"), "genes")
  cells <- attribute("/col_attrs", "CellID", "cells")
  ids <- if ("/row_attrs/Accession" %in% h5$paths) {
    as.character(hdf5_read(h5, "/row_attrs/Accession", "the genes' accessions"))
  }
  row_data <- if (length(ids) == length(genes$values)) {
    data.frame(ID = ids, Symbol = genes$values, stringsAsFactors = FALSE)
  }
  list(name = name, sparse = NULL, cells_in_rows = TRUE, matrix = matrix, assay = assay,
       genes = genes$values, rows = stats::setNames(list(genes$values), genes$from),
       cells = cells$values, cells_from = cells$from, row_data = row_data, format = "a loom file")
}

# ---- 10x Genomics directories ----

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

# ---- R data files ----

read_rds_cells <- function(path, layer) {
  check_intact(path)
  object <- tryCatch(readRDS(path),
                     error = function(e) stop(sprintf("cannot read '%s' as an R data file: %s", path,
                                                      conditionMessage(e)), call. = FALSE))
  rds_cells(path, object, layer)
}

rds_cells <- function(path, object, layer) {
  # the namespace of an object's class is loaded quietly here, so that
  # looking the class up does not attach its package with its messages
  package <- attr(class(object), "package")
  if (isS4(object) && is.character(package) && length(package) == 1) {
    suppressPackageStartupMessages(requireNamespace(package, quietly = TRUE))
  }
  if (!is.null(layer)) {
    stop(sprintf(paste("layer is for AnnData and loom files; '%s' is an R data file, whose object is returned as it is",
                       "(pcNetwork() takes the layer of a Seurat object)"), path), call. = FALSE)
  }
  takes <- is.matrix(object) || is.data.frame(object) || is_sparse_input(object) ||
    is_delayed_input(object) || holds_genes_in_rows(object)
  if (!takes) {
    what <- describe_type(object)
    if (startsWith(what, "of type")) what <- paste("an object", what)
    stop(sprintf(paste("'%s' is an R data file holding %s, which pcNetwork() does not take; it takes a",
                       "matrix, a data frame, a sparse Matrix, a DelayedMatrix, a SummarizedExperiment or",
                       "SingleCellExperiment, a Seurat object or an ExpressionSet"),
                 path, what), call. = FALSE)
  }
  list(values = NULL, object = object, format = sprintf("an R data file holding %s", describe_type(object)),
       path = path)
}

# ---- The program ----

# The kind of the program's DATA (as cells_kind() names it) where it is a
# file that readCells() reads rather than delimited text: a 10x directory
# ("tenx_dir"; any other directory is refused), or a regular readable file
# that is an HDF5 ("hdf5") or an R data file ("rds"); NULL otherwise.
# Streams, missing and unreadable files are left to the delimited reader,
# which says what is wrong with them.
cli_cells_kind <- function(path) {
  if (identical(path, "-") || !file.exists(path)) return(NULL)
  if (dir.exists(path)) return(cells_kind(path)$kind)
  size <- file.size(path)
  if (file.access(path, 4) != 0 || is.na(size) || size == 0) return(NULL)
  kind <- tryCatch(cells_kind(path)$kind, error = function(e) "other")
  if (kind %in% c("hdf5", "rds")) kind
}
