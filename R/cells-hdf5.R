# HDF5 files: AnnData (cells-h5ad.R), 10x Genomics .h5 (cells-10x-h5.R) and
# loom (cells-loom.R) files, told apart by what they hold, and read through
# rhdf5 (what the file holds: cells-hdf5-contents.R) and HDF5Array (the
# matrix, where it is stored).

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

top_level <- function(h5) {
  top <- h5$paths[dirname(h5$paths) == "/"]
  shown <- sub("^/", "", utils::head(top, 8))
  if (length(top) > 8) shown <- c(shown, sprintf("and %d more", length(top) - 8))
  shown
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
