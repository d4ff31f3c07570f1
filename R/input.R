# The input stage: whatever the user passes becomes one validated description
# of the data (see description.R). One dispatch decides how X is laid out (a
# matrix with variables in columns, one with variables in rows, or an object
# that holds genes in rows) and hands it to the adapter for its kind; every
# adapter returns the same description, whose variables have distinct names.

# `genes_in_rows` is holds_genes_in_rows(X), which the caller derives once.
data_input <- function(X, assay, layer, transpose, genes_in_rows) {
  check_transpose(transpose, X, genes_in_rows)
  if (genes_in_rows) {
    data <- genes_in_rows_object_input(X, assay, layer)
  } else {
    check_assay_argument(X, assay)
    check_layer_argument(X, layer)
    data <- if (transpose) transposed_input(X) else matrix_input(X)
  }
  check_unique_names(data$names, if (transpose || genes_in_rows) "row" else "column")
  data
}

# transpose = TRUE is for matrices laid out variables x observations (genes
# x cells, as readMM() and the 10x readers give them); a container's rows
# are its variables already.
check_transpose <- function(transpose, X, genes_in_rows) {
  check_flag(transpose, "transpose")
  if (transpose && genes_in_rows) {
    stop(sprintf("transpose = TRUE is for a matrix with variables in rows; %s holds its variables in its rows already",
                 describe_type(X)), call. = FALSE)
  }
}

# The description of a matrix with variables in rows and observations in
# columns: a sparse or delayed one is described as it is stored, a dense one
# (or a data frame, one column per observation) checked as given and then
# transposed.
transposed_input <- function(X) {
  data <- matrix_input(X, by_row = FALSE)
  check_shape(data$m, data$n, variables = "rows (variables, with transpose = TRUE)",
              observations = "columns (observations, with transpose = TRUE)")
  data
}

# Objects that hold genes in rows and samples or cells in columns, whose
# network is among their rows: containers (R/input-se.R), Seurat objects
# (R/input-seurat.R) and ExpressionSets (R/input-eset.R).
holds_genes_in_rows <- function(X) is_container(X) || is_seurat(X) || is_eset(X)

# The chosen matrix of such an object as a description; layer is for Seurat
# objects only.
genes_in_rows_object_input <- function(X, assay, layer) {
  if (is_seurat(X)) return(seurat_input(X, assay, layer))
  check_layer_argument(X, layer)
  if (is_eset(X)) eset_input(X, assay) else container_input(X, assay)
}

#' For X that is not a container, assay must be left NULL
#' @noRd
check_assay_argument <- function(X, assay) {
  if (!is.null(assay)) {
    stop(sprintf(paste("assay is only used with a SummarizedExperiment, SingleCellExperiment,",
                       "Seurat object or ExpressionSet; X is %s"), describe_type(X)), call. = FALSE)
  }
  invisible()
}

#' For X that is not a Seurat object, layer must be left NULL
#' @noRd
check_layer_argument <- function(X, layer) {
  if (!is.null(layer)) {
    stop(sprintf("layer is only used with a Seurat object; X is %s", describe_type(X)),
         call. = FALSE)
  }
  invisible()
}
