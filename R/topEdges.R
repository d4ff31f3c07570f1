#' The strongest edges of a network
#'
#' Lists the directed edges of a coefficient network in decreasing order of
#' absolute coefficient, or of their scores in context.
#'
#' @section Scores in context:
#' A coefficient's size alone says little: some targets have many strong
#' coefficients, and some predictors (hubs, or variables on a larger scale)
#' are strong in every row. With \code{score = "context"}, each edge's
#' absolute coefficient is compared with the other edges of its target's row
#' and of its predictor's column, as z-scores (the mean and population
#' standard deviation of the row's and of the column's absolute
#' coefficients; a target's own cell is not an edge), and the positive parts
#' are combined: \code{sqrt(max(z_row, 0)^2 + max(z_col, 0)^2)}, as context
#' likelihood of relatedness does for mutual information. A row or column
#' with fewer than two edges, or constant up to a relative \code{1e-8},
#' contributes 0; a non-finite coefficient scores \code{NaN}. The network is
#' read in blocks of rows, twice, without copies of it.
#'
#' @param A A numeric network, as returned by \code{\link{pcNetwork}}:
#'   \code{A[i, j]} is the weight of the edge from predictor \code{j} to target
#'   \code{i}. Square, whose diagonal is ignored, or targets x regulators
#'   with row and column names, where a target's cell in its own column is
#'   ignored.
#' @param n The number of edges to return, a whole number (at most all the
#'   edges are returned: \code{nrow(A) * (nrow(A) - 1)} of a square network).
#' @param score How edges are ranked: \code{"coefficient"} (the default) by
#'   absolute coefficient, \code{"context"} by their scores in context (see
#'   Scores in context).
#' @return A data frame with columns \code{target}, \code{predictor} (variable
#'   names, or \code{V1}, ... where \code{A} has none) and \code{coefficient},
#'   and with \code{score = "context"} the column \code{score}, one row per
#'   edge. Edges are ordered by decreasing absolute coefficient (or score);
#'   ties go to the smaller target index, then the smaller predictor index.
#'   \code{NaN} coefficients (and scores) come last. The attribute
#'   \code{"K"} of \code{A}, where \code{K} was chosen, is kept.
#' @examples
#' A <- pcNetwork(simExpression, K = 3)
#' topEdges(A, 10)
#' @export
topEdges <- function(A, n = 20, score = c("coefficient", "context")) {
  score <- match_choice(score, scores, "score")
  square <- check_network(A)
  check_count(n, "n")
  edges <- if (square) {
    edges_frame(network_edges(A, n, score = score), square_names(A))
  } else {
    # targets x regulators: a target's own cell is the column of its name
    edges_frame(network_edges(A, n, self = match(rownames(A), colnames(A)), score = score),
                rownames(A), colnames(A))
  }
  carry_K(edges, A)
}

# Whether the network A is square (one set of names for its rows and
# columns), or an error where it is neither that nor targets x regulators
# with row and column names.
check_network <- function(A) {
  square <- is.matrix(A) && nrow(A) == ncol(A) &&
    (is.null(rownames(A)) || is.null(colnames(A)) || identical(rownames(A), colnames(A)))
  if (!is.matrix(A) || !is.numeric(A) || (!square && (is.null(rownames(A)) || is.null(colnames(A))))) {
    stop(paste("A must be a numeric network matrix, such as the result of pcNetwork(): square,",
               "or targets x regulators with row and column names"), call. = FALSE)
  }
  square
}

# The edges of a network whose K was chosen carry that K too.
carry_K <- function(edges, A) {
  if (!is.null(attr(A, "K"))) attr(edges, "K") <- attr(A, "K")
  edges
}
