#' The strongest edges of a network, without the whole network
#'
#' Computes the \code{top} strongest directed edges of
#' \code{pcNetwork(X, K, method)} chunk of variables by chunk of variables,
#' keeping only the strongest so far, so that the fast engine never holds the
#' \eqn{n \times n}{n x n} matrix: its memory is about one decomposition of
#' \code{X}, one chunk of rows and the kept edges. For 20,000 genes that is
#' some hundreds of megabytes where the whole network takes 3.2 GB.
#'
#' The result is \code{topEdges(pcNetwork(X, K, method), top)}: the same
#' columns, the same order and the same rule for ties. With
#' \code{method = "exact"} the whole network is built first.
#'
#' @section Parallel and distributed runs:
#' The chunks run through the \pkg{future} framework under the plan that is
#' set, one group of consecutive chunks per worker; by default the plan is
#' sequential and nothing else is started. \code{future::plan("multisession")}
#' uses the local cores, \code{future::plan("cluster", workers = hosts)}
#' other machines (\pkg{future.batchtools} a scheduler). For the chunks of
#' variables a worker receives the decomposition's factors (\code{n} times the
#' rank of \code{X} numbers), never \code{X} itself. On the cross-product
#' route (see \code{\link{pcNetwork}}) the pass over the observations runs
#' under the same plan: a worker receives a few blocks of observations at a
#' time and returns their \eqn{n \times n}{n x n} cross-product, or, for an
#' HDF5-backed assay, only a reference to the file, and reads its blocks
#' itself (the file must then be readable at the same path on every worker); every worker must have \pkg{Quenlorit} installed (for a
#' package in a private library, give \code{plan("cluster")} the argument
#' \code{rscript_libs = .libPaths()}). The chunks do not depend on the plan,
#' so neither does the result. Give each worker one BLAS thread where the BLAS is multi-threaded.
#' Progress is reported through \pkg{progressr}, shown in interactive
#' sessions only. \code{options(quenlorit.chunk.size = c)} sets the number of
#' variables per chunk (by default about \eqn{2^{22} / n}{2^22 / n}).
#'
#' @inheritParams pcNetwork
#' @param top The number of edges to return, a single whole number (at most
#'   all \code{n * (n - 1)} edges are returned).
#' @return A data frame with columns \code{target}, \code{predictor} and
#'   \code{coefficient}, as \code{\link{topEdges}} returns it.
#' @seealso \code{\link{pcNetwork}}, \code{\link{topEdges}}.
#' @examples
#' pcEdges(simExpression, K = 3, top = 5)
#' identical(pcEdges(simExpression, K = 3, top = 5),
#'           topEdges(pcNetwork(simExpression, K = 3), 5))
#'
#' \dontrun{
#' # On the local cores
#' future::plan("multisession", workers = 4)
#' edges <- pcEdges(expression, K = 3, top = 1e5)
#' future::plan("sequential")
#' }
#' @export
pcEdges <- function(X, K = 3, top = 10000, method = c("fast", "exact"), assay = NULL,
                    route = c("auto", "svd", "crossprod")) {
  method <- match.arg(method)
  route <- match_choice(route, routes, "route")
  input <- network_input(X, K, assay)
  top <- check_count(top, "top")
  edges <- if (method == "exact") {
    network_edges(exact_network(dense_data(input$data), input$K), top)
  } else {
    pc_fast(input$data, input$K, top, route = route)$edges
  }
  edges_frame(edges, input$data$names)
}
