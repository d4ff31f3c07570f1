# AnnData .h5ad files: the matrix X, a layer or raw/X, dense or a sparse
# group, with the genes named by var's index and the cells by obs's.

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
