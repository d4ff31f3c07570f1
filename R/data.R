#' Simulated expression data with a known network
#'
#' An expression-like matrix of 300 observations (samples \code{S001} ...
#' \code{S300}) and 30 variables (genes \code{G01} ... \code{G30}), simulated
#' from a sparse linear structure: three regulator genes of standard
#' deviation 3 each drive six target genes (\code{target = b * regulator +}
#' standard normal noise, with \eqn{0.4 \le |b| \le 0.8}), and nine genes are
#' independent standard normal noise. The true edges are in
#' \code{\link{simEdges}}; the generating script is \code{data-raw/simExpression.R}
#' in the package sources. The same matrix, without row names, is shipped as
#' a CSV file for the command-line program:
#' \code{system.file("extdata", "simExpression.csv", package = "Quenlorit")}.
#'
#' @format A numeric matrix with 300 rows and 30 named columns.
#' @examples
#' dim(simExpression)
#' A <- pcNetwork(simExpression, K = 3)
#' # Each target's strongest predictor is its true regulator
#' strongest <- colnames(A)[apply(abs(A), 1, which.max)]
#' names(strongest) <- rownames(A)
#' all(strongest[simEdges$target] == simEdges$predictor)
"simExpression"

#' True edges of the simulated expression data
#'
#' The 18 directed edges from which \code{\link{simExpression}} was simulated:
#' each target gene is its regulator (the predictor) times the coefficient,
#' plus noise.
#'
#' @format A data frame with 18 rows and 3 columns:
#' \describe{
#'   \item{target}{the driven gene}
#'   \item{predictor}{its regulator}
#'   \item{coefficient}{the coefficient of the regulator in the target}
#' }
#' @examples
#' simEdges
"simEdges"
