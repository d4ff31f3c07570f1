# loom files: the dataset matrix or a layer, with the genes' and cells'
# names among their attributes.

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
