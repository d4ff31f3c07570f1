#' Quenlorit: coefficient networks by principal-component regression
#'
#' Quenlorit builds a directed network among the columns of a numeric data
#' matrix. Each column is regressed, through the origin, on the \code{K}
#' leading principal components of the other columns; the coefficients of
#' those regressions are the network's edges.
#'
#' \code{\link{pcNetwork}} computes the whole network, \code{\link{pcEdges}}
#' its strongest edges without holding it, \code{\link{chooseK}} the
#' cross-validated error over \code{K}, \code{\link{topEdges}} and
#' \code{\link{networkGraph}} read a network, \code{\link{readCells}} reads
#' single-cell files, and \code{\link{pcNetCoreRcpp}} is the compiled routine
#' that computes a network by its definition. \code{vignette("Quenlorit")}
#' walks through an analysis from the data to a picture of the network.
#'
#' @keywords internal
#' @useDynLib Quenlorit, .registration = TRUE
#' @importFrom Rcpp sourceCpp
"_PACKAGE"
