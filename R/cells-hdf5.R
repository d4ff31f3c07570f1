# HDF5 files: AnnData (cells-h5ad.R), 10x Genomics .h5 (cells-10x-h5.R) and
# loom (cells-loom.R) files, told apart by what they hold, and read through
# rhdf5 (what the file holds) and HDF5Array (the matrix, where it is stored).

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

# A dataset of numbers (integers or floating point), or an error naming the
# matrix it belongs to (`where`).
check_numbers <- function(h5, name, where) {
  if (!h5$classes[[name]] %in% c("INTEGER", "FLOAT")) {
    stop(sprintf("%s holds %s values, not numbers", where, h5$classes[[name]]), call. = FALSE)
  }
}
