# R data files (.rds): the object that saveRDS() stored, returned as it is
# where pcNetwork() takes it.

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
