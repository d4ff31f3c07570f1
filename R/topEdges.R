#' The strongest edges of a network
#'
#' Lists the directed edges of a coefficient network in decreasing order of
#' absolute coefficient.
#'
#' @param A A numeric network, as returned by \code{\link{pcNetwork}}:
#'   \code{A[i, j]} is the weight of the edge from predictor \code{j} to target
#'   \code{i}. Square, whose diagonal is ignored, or targets x regulators
#'   with row and column names, where a target's cell in its own column is
#'   ignored.
#' @param n The number of edges to return, a whole number (at most all the
#'   edges are returned: \code{nrow(A) * (nrow(A) - 1)} of a square network).
#' @return A data frame with columns \code{target}, \code{predictor} (variable
#'   names, or \code{V1}, ... where \code{A} has none) and \code{coefficient},
#'   one row per edge. Edges are ordered by decreasing absolute coefficient;
#'   ties go to the smaller target index, then the smaller predictor index.
#'   \code{NaN} coefficients come last.
#' @examples
#' A <- pcNetwork(simExpression, K = 3)
#' topEdges(A, 10)
#' @export
topEdges <- function(A, n = 20) {
  square <- is.matrix(A) && nrow(A) == ncol(A) &&
    (is.null(rownames(A)) || is.null(colnames(A)) || identical(rownames(A), colnames(A)))
  if (!is.matrix(A) || !is.numeric(A) || (!square && (is.null(rownames(A)) || is.null(colnames(A))))) {
    stop(paste("A must be a numeric network matrix, such as the result of pcNetwork(): square,",
               "or targets x regulators with row and column names"), call. = FALSE)
  }
  check_count(n, "n")
  if (square) {
    names <- rownames(A)
    if (is.null(names)) names <- colnames(A)
    if (is.null(names)) names <- paste0("V", seq_len(nrow(A)))
    return(edges_frame(network_edges(A, n), names))
  }
  # targets x regulators: a target's own cell is the column of its name
  edges_frame(network_edges(A, n, self = match(rownames(A), colnames(A))), rownames(A), colnames(A))
}
