#' Coefficient network of the columns of a data matrix
#'
#' Regresses each variable (column) of \code{X}, through the origin, on the
#' \code{K} leading principal components of all the other variables, and
#' collects the coefficients into an \eqn{n \times n}{n x n} network.
#'
#' The data are used as they are: there is no intercept, and no centring or
#' scaling. Centre or scale the columns first (for instance with
#' \code{\link{scale}}) if that is what the analysis needs.
#'
#' @section Engines:
#' \describe{
#'   \item{\code{"fast"} (the default)}{computes the whole network from one
#'     singular value decomposition of \code{X}: the leading components of
#'     each reduced matrix \code{X[, -i]} follow from it by a rank-one
#'     downdate, solved as a secular equation per variable, and the
#'     coefficients of all variables by one matrix product. Its cost is one
#'     decomposition plus \eqn{O(n^2 r)}{O(n^2 r)} for rank \eqn{r}, hundreds
#'     of times less than \code{"exact"} at a few thousand variables. It
#'     agrees with \code{"exact"} to about \code{1e-10} relative to the
#'     largest coefficient wherever the network is determined by the data.
#'     Variables whose leading components are not well determined from the
#'     one decomposition (a tie at the \code{K}-th singular value, or one too
#'     small to resolve) get their row from their own decomposition, as in
#'     \code{"exact"}.}
#'   \item{\code{"exact"}}{runs the compiled routine
#'     \code{\link{pcNetCoreRcpp}}: one decomposition of each reduced matrix,
#'     the definition itself, with cost growing as \eqn{n^4}{n^4} for wide
#'     data.}
#' }
#' Where \code{K} exceeds the numerical rank of a reduced matrix (for
#' instance rank-deficient data with \code{K} at the rank), that variable's
#' coefficients are set by rounding errors and differ between engines and
#' machines; both engines warn once when this happens.
#'
#' The fast engine works through the variables in chunks, so that its working
#' memory beyond the result stays bounded; the chunks run under the
#' \pkg{future} plan that is set (see \code{\link{pcEdges}} for large data), a
#' progress bar is shown for long runs in interactive sessions (set
#' \code{options(quenlorit.progress = FALSE)} to hide it), and an interrupt
#' stops the run between chunks.
#'
#' @param X The data, observations in rows and variables in columns: a
#'   numeric, integer or logical matrix, a data frame whose columns are all
#'   numeric or logical, or a matrix of the \pkg{Matrix} package (sparse
#'   matrices are made dense). At least 2 columns and 1 row, all values finite.
#'   A SummarizedExperiment or SingleCellExperiment holds genes in rows and
#'   samples or cells in columns, so its network is among the rows (genes) of
#'   the chosen assay.
#' @param K The number of principal components to keep, a whole number in
#'   \code{1, ..., min(nrow(X), ncol(X) - 1)}.
#' @param method The engine: \code{"fast"} (the default) or \code{"exact"};
#'   see Engines.
#' @param assay For a SummarizedExperiment or SingleCellExperiment, the assay
#'   to use: a name or an index; by default the first.
#' @return A numeric \eqn{n \times n}{n x n} matrix \code{A}: \code{A[i, j]} is
#'   the coefficient of variable \code{j} in the regression of variable
#'   \code{i}, and the diagonal is 0. Row and column names are the column names
#'   of \code{X} (\code{V1}, ..., \code{Vn} where it has none).
#' @seealso \code{\link{topEdges}} for the strongest edges, \code{\link{pcEdges}}
#'   for them without the whole matrix, \code{\link{pcNetCoreRcpp}} for the
#'   compiled routine underneath.
#' @examples
#' A <- pcNetwork(simExpression, K = 3)
#' A[1:4, 1:4]
#' topEdges(A, 5)
#'
#' # The exact engine gives the same network
#' max(abs(A - pcNetwork(simExpression, K = 3, method = "exact")))
#'
#' # A data frame works too
#' pcNetwork(as.data.frame(simExpression[, 1:5]), K = 2)
#' @export
pcNetwork <- function(X, K = 3, method = c("fast", "exact"), assay = NULL,
                      route = c("auto", "svd", "crossprod")) {
  method <- match.arg(method)
  input <- network_input(X, K, assay)
  if (method == "exact") return(exact_network(dense_data(input$data), input$K))
  pc_fast(input$data, input$K, route = route)$network
}
