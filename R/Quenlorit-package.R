#' Quenlorit: coefficient networks by principal-component regression
#'
#' Quenlorit builds a directed network among the columns of a numeric data
#' matrix. Each column is regressed, through the origin, on the \code{K}
#' leading principal components of the other columns; the coefficients of
#' those regressions are the network's edges. The compiled routine is
#' \code{\link{pcNetCoreRcpp}}.
#'
#' @keywords internal
#' @useDynLib Quenlorit, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
