#' The strongest edges of a network
#'
#' Lists the directed edges of a coefficient network in decreasing order of
#' absolute coefficient.
#'
#' @param A A square numeric network, as returned by \code{\link{pcNetwork}}:
#'   \code{A[i, j]} is the weight of the edge from predictor \code{j} to target
#'   \code{i}. The diagonal is ignored.
#' @param n The number of edges to return, a whole number (at most all
#'   \code{nrow(A) * (nrow(A) - 1)} off-diagonal edges are returned).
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
  if (!is.matrix(A) || !is.numeric(A) || nrow(A) != ncol(A)) {
    stop("A must be a square numeric matrix, such as the result of pcNetwork()", call. = FALSE)
  }
  if (!is.numeric(n) || length(n) != 1 || is.na(n) || n < 0 || n != round(n)) {
    stop(sprintf("n must be a single whole number of at least 0, not %s", describe_value(n)),
         call. = FALSE)
  }
  names <- rownames(A)
  if (is.null(names)) names <- colnames(A)
  if (is.null(names)) names <- paste0("V", seq_len(nrow(A)))

  target <- as.vector(row(A))
  predictor <- as.vector(col(A))
  off <- target != predictor
  target <- target[off]
  predictor <- predictor[off]
  coefficient <- as.vector(A)[off]

  ord <- order(-abs(coefficient), target, predictor, na.last = TRUE)
  ord <- ord[seq_len(min(n, length(ord)))]
  data.frame(target = names[target[ord]], predictor = names[predictor[ord]],
             coefficient = coefficient[ord], stringsAsFactors = FALSE)
}
