# What the adapters of objects that hold genes in rows (input-se.R,
# input-seurat.R, input-eset.R) share: the chosen matrix checked in the
# object's own terms and handed on as a description whose observations are
# its columns.

# One genes x samples matrix A of an object that holds genes in rows (a
# container's assay, a Seurat layer, an ExpressionSet's exprs), named as the
# object names them, as a description. `label` names A in messages ("assay
# 'counts'"); `subject` is what the shape errors speak of: X itself, or the
# matrix where it can have other rows than X (a Seurat layer).
genes_in_rows_input <- function(A, label, subject = "X") {
  if (storage_kind(A) == "dense") A <- assay_matrix(A, label)
  check_shape(ncol(A), nrow(A), subject, variables = "rows (genes or other features)",
              observations = "columns (samples or cells)")
  matrix_input(A, by_row = FALSE, label = sprintf("%s of X", label), dense = function(A) {
    check_finite(A)
    dense_columns_input(A)
  })
}

# One assay as a base numeric or logical matrix, genes in rows. Matrix and
# DelayedArray assays (and other two-dimensional array-like classes) go
# through as.matrix(); tables are refused, since their columns are samples
# of any type rather than one matrix of measurements.
assay_matrix <- function(A, label) {
  if (is.data.frame(A) || methods::is(A, "DataFrame")) {
    stop(sprintf(paste("%s of X is a table (%s), not a matrix; store the measurements",
                       "as a numeric genes x samples matrix"), label, describe_type(A)),
         call. = FALSE)
  }
  if (!is.matrix(A)) {
    dims <- length(dim(A))
    if (dims != 2) {
      stop(sprintf("%s of X must be a genes x samples matrix; it has %d dimensions",
                   label, dims), call. = FALSE)
    }
    A <- as.matrix(A)
    if (!is.matrix(A)) {
      stop(sprintf("%s of X could not be turned into a matrix (it gave %s)",
                   label, describe_type(A)), call. = FALSE)
    }
  }
  if (!(is.numeric(A) || is.logical(A))) {
    stop(sprintf("%s of X must be numeric, integer or logical; it is %s",
                 label, describe_type(A)), call. = FALSE)
  }
  A
}
