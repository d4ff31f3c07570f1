#' Principal-component regression network (compiled core)
#'
#' For each column \eqn{i} of \code{X}, regresses that column, through the
#' origin, on the \code{K} leading principal components of the other columns
#' (their thin singular value decomposition, without centring or scaling), and
#' returns the coefficients of every regression.
#'
#' This is the package's compiled routine, called as it is: \code{X} is used in
#' place when it is a double matrix (logical, integer, complex and raw matrices
#' are coerced to double), and every failure is an R error condition of class
#' \code{c(<C++ exception type>, "C++Error", "error", "condition")}.
#'
#' @param X A numeric matrix, observations in rows and variables in columns.
#' @param K The number of principal components to keep, a single whole number
#'   in \code{1, ..., min(nrow(X), ncol(X) - 1)}.
#' @return A double matrix with \code{ncol(X)} rows and \code{ncol(X) - 1}
#'   columns. Row \eqn{i} holds the coefficients of column \eqn{i} on the
#'   other columns in ascending order: column \eqn{k} of the result stands for
#'   variable \eqn{k} when \eqn{k < i} and for variable \eqn{k + 1} otherwise.
#'   A matrix with no columns gives a 0 x 0 result.
#' @section Errors:
#' \describe{
#'   \item{\code{"Rcpp::not_compatible"}}{\code{X} is not logical, integer,
#'     double, complex or raw; \code{K} is not of length one, or not of such a
#'     type.}
#'   \item{\code{"Rcpp::not_a_matrix"}}{\code{X} is not a matrix.}
#'   \item{\code{"std::out_of_range"}}{\code{K} is outside
#'     \code{1, ..., min(nrow(X), ncol(X) - 1)}, or \code{X} has no rows, a
#'     single column, or a value that is \code{NA}, \code{NaN} or infinite
#'     (message "Mat::cols(): indices out of bounds or incorrectly used").}
#'   \item{\code{"std::logic_error"}}{\code{X} is too large for 32-bit
#'     indices: more than 65536 columns, or more than 65535 rows together with
#'     more than 4294967295 elements in a reduced matrix.}
#'   \item{\code{"std::bad_alloc"}}{memory ran out.}
#' }
#' @examples
#' set.seed(1)
#' X <- matrix(rnorm(40), nrow = 10, ncol = 4)
#' B <- pcNetCoreRcpp(X, 2)
#' dim(B)
#'
#' # With K = ncol(X) - 1 each row is the least-squares fit without intercept
#' all.equal(pcNetCoreRcpp(X, 3)[1, ], unname(lm.fit(X[, -1], X[, 1])$coefficients))
#'
#' # Failures are conditions with the C++ exception's class
#' tryCatch(pcNetCoreRcpp(X, 5), "std::out_of_range" = conditionMessage)
#' @export
pcNetCoreRcpp <- function(X, K) {
  .Call(`_Quenlorit_pcNetCoreRcpp`, X, K)
}
