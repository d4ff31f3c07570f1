# ExpressionSets (Biobase) as input: genes or other features in rows, samples
# in columns, the measurements in exprs() or another element of the
# assayData. The network is among the rows, so the data handed on are the
# transpose of the chosen element. Biobase is only suggested: nothing here
# touches it unless X is an ExpressionSet.

#' Is X an ExpressionSet (or a class built on one)?
#' @noRd
is_eset <- function(X) isS4(X) && methods::is(X, "ExpressionSet")

#' The data of an ExpressionSet as a description (see description.R)
#'
#' assay: NULL for exprs(X), or the name of an element of assayData(X).
#' @noRd
eset_input <- function(X, assay = NULL) {
  if (!requireNamespace("Biobase", quietly = TRUE)) {
    stop(paste("X is an ExpressionSet, but the Biobase package, needed to read",
               "its expression matrix, is not installed"), call. = FALSE)
  }
  elements <- Biobase::assayDataElementNames(X)
  if (is.null(assay)) {
    assay <- "exprs"
  } else if (!is_single_name(assay)) {
    stop(sprintf(paste("assay must be NULL (exprs(X)) or the name of a single element of",
                       "assayData(X), not %s"), describe_argument(assay)), call. = FALSE)
  }
  if (!assay %in% elements) {
    stop_not_among("assay", assay, "an element of assayData(X)",
                   sprintf("its elements are %s", if (length(elements)) quoted_names(elements) else "none"))
  }
  label <- sprintf("assayData element '%s'", assay)
  A <- tryCatch(Biobase::assayDataElement(X, assay),
                error = function(e) stop_unreadable(sprintf("%s of X", label), e))
  genes_in_rows_input(A, label)
}
