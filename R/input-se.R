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

#' The data of a container as a description (see description.R)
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
  note_count("container_input")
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

# An assay with the container's gene and sample names, where it has any.
container_names <- function(A, X) {
  names <- dimnames(X)
  named <- !is.null(names[[1]]) || !is.null(names[[2]])
  if (named && length(dim(A)) == 2 && !is.data.frame(A)) dimnames(A) <- names
  A
}

# The position of the chosen assay among those of X, and how to call it in
# messages ("assay 'counts'", or "assay 2" when it has no name).
choose_assay <- function(X, assay) {
  valid <- is.null(assay) || is_single_name(assay) ||
    (is.atomic(assay) && !is.object(assay) && is_whole_number(assay))
  if (!valid) {
    stop(sprintf(paste("assay must be NULL (the first assay), a single assay name or a",
                       "single whole-number index, not %s"), describe_argument(assay)), call. = FALSE)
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
        sprintf("its assays are %s", quoted_names(names))
      }
      stop_not_among("assay", assay, "an assay of X", available)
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
