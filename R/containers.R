# Bioconductor containers as input. A SummarizedExperiment (and so a
# RangedSummarizedExperiment or a SingleCellExperiment) holds its assays with
# genes or other features in rows and samples or cells in columns, and the
# network is among the rows; the data handed on are therefore the transpose of
# one assay. SummarizedExperiment is only suggested: nothing here touches it
# unless X is one of its objects.

#' Is X a Bioconductor container (a SummarizedExperiment or a subclass)?
#'
#' methods::is() looks the class up by name and needs no package for objects
#' of other classes; for a container it loads the package that defines it.
#' @noRd
is_container <- function(X) {
  isS4(X) && methods::is(X, "SummarizedExperiment")
}

# Objects that hold genes in rows and samples or cells in columns, whose
# network is among their rows: containers, Seurat objects (R/input-seurat.R)
# and ExpressionSets (R/input-eset.R).
holds_genes_in_rows <- function(X) is_container(X) || is_seurat(X) || is_eset(X)

# The chosen matrix of such an object as a description; layer is for Seurat
# objects only.
genes_in_rows_object_input <- function(X, assay, layer) {
  if (is_seurat(X)) return(seurat_input(X, assay, layer))
  check_layer_argument(X, layer)
  if (is_eset(X)) eset_input(X, assay) else container_input(X, assay)
}

#' The data of a container as a description (see network_input())
#'
#' Picks one assay of the container X (assay: NULL for the first, a name or a
#' whole-number index). A sparse or DelayedArray assay is kept as it is
#' stored, its columns the observations; any other is turned into a base
#' matrix and transposed: samples or cells in rows, genes in columns, named
#' after rownames(X). The shape, type and values are checked here so that
#' errors speak of the container's own rows and columns rather than of the
#' transpose.
#' @noRd
container_input <- function(X, assay = NULL) {
  if (!requireNamespace("SummarizedExperiment", quietly = TRUE)) {
    stop(sprintf(paste("X is a %s, but the SummarizedExperiment package, needed to read",
                       "its assays, is not installed"), class(X)[1]), call. = FALSE)
  }
  chosen <- choose_assay(X, assay)
  label <- sprintf("%s of X", chosen$label)
  # Only the chosen assay is touched: the container's names are set on it
  # here, since assay(withDimnames = TRUE) would set them on every assay.
  A <- tryCatch(container_names(SummarizedExperiment::assay(X, chosen$index, withDimnames = FALSE), X),
                error = function(e) stop_unreadable(label, e))
  genes_in_rows_input(A, chosen$label)
}

# One genes x samples matrix A of an object that holds genes in rows (a
# container's assay, a Seurat layer, an ExpressionSet's exprs), named as the
# object names them, as a description. `label` names A in messages ("assay
# 'counts'"); `subject` is what the shape errors speak of: X itself, or the
# matrix where it can have other rows than X (a Seurat layer).
genes_in_rows_input <- function(A, label, subject = "X") {
  if (!is_sparse_input(A) && !is_delayed_input(A)) A <- assay_matrix(A, label)
  if (nrow(A) < 2) {
    stop(sprintf("%s must have at least 2 rows (genes or other features); it has %d",
                 subject, nrow(A)), call. = FALSE)
  }
  if (ncol(A) < 1) {
    stop(sprintf("%s has no columns (samples or cells)", subject), call. = FALSE)
  }
  label <- sprintf("%s of X", label)
  if (is_sparse_input(A)) return(sparse_input(A, by_row = FALSE, label = label))
  if (is_delayed_input(A)) return(delayed_input(A, by_row = FALSE, label = label))
  check_finite(A)
  X <- t(A)
  if (is.null(colnames(X))) colnames(X) <- default_names(ncol(X))
  dense_input(X)
}

# An assay with the container's gene and sample names, where it has any.
container_names <- function(A, X) {
  names <- dimnames(X)
  named <- !is.null(names[[1]]) || !is.null(names[[2]])
  if (named && length(dim(A)) == 2 && !is.data.frame(A)) dimnames(A) <- names
  A
}

# Data that could not be read (a missing or damaged file behind an on-disk
# matrix, say), named in the error: label is "X" or "assay 'counts' of X".
stop_unreadable <- function(label, error) {
  stop(sprintf("%s could not be read: %s", label, conditionMessage(error)), call. = FALSE)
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

# The position of the chosen assay among those of X, and how to call it in
# messages ("assay 'counts'", or "assay 2" when it has no name).
choose_assay <- function(X, assay) {
  valid <- is.null(assay) ||
    (is.atomic(assay) && !is.object(assay) && length(assay) == 1 && !is.na(assay) &&
       ((is.character(assay) && nzchar(assay)) ||
          (is.numeric(assay) && is.finite(assay) && assay == round(assay))))
  if (!valid) {
    shown <- if (is.object(assay) || !is.atomic(assay)) {
      describe_type(assay)
    } else if (length(assay) == 1 && is.na(assay)) {
      "NA"
    } else {
      describe_value(assay)
    }
    stop(sprintf(paste("assay must be NULL (the first assay), a single assay name or a",
                       "single whole-number index, not %s"), shown), call. = FALSE)
  }
  names <- SummarizedExperiment::assayNames(X)
  count <- length(SummarizedExperiment::assays(X, withDimnames = FALSE))
  if (count == 0) {
    stop(sprintf("X has no assays; a %s needs at least one (genes x samples) assay",
                 class(X)[1]), call. = FALSE)
  }
  if (is.null(assay)) {
    index <- 1L
  } else if (is.character(assay)) {
    index <- match(assay, names)
    if (is.na(index)) {
      available <- if (is.null(names) || !any(nzchar(names))) {
        sprintf("X's assays have no names; choose one by index (X has %s)",
                count_label(count))
      } else {
        sprintf("its assays are %s", paste0("'", names, "'", collapse = ", "))
      }
      stop(sprintf("assay '%s' is not an assay of X; %s", assay, available), call. = FALSE)
    }
  } else {
    if (assay < 1 || assay > count) {
      stop(sprintf("assay index %s is out of range: X has %s", format(assay),
                   count_label(count)), call. = FALSE)
    }
    index <- as.integer(assay)
  }
  name <- if (is.null(names)) "" else names[index]
  list(index = index,
       label = if (!is.na(name) && nzchar(name)) sprintf("assay '%s'", name) else sprintf("assay %d", index))
}

count_label <- function(count) {
  sprintf("%d %s", count, if (count == 1) "assay" else "assays")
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
