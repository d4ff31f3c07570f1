#' The strongest edges of a network, without the whole network
#'
#' Computes the \code{top} strongest directed edges of
#' \code{pcNetwork(X, K, method)} chunk of variables by chunk of variables,
#' keeping only the strongest so far, so that the fast engine never holds the
#' \eqn{n \times n}{n x n} matrix: its memory is about one decomposition of
#' \code{X}, one chunk of rows and the kept edges. For 20,000 genes that is
#' some hundreds of megabytes where the whole network takes 3.2 GB.
#'
#' The result is \code{topEdges(pcNetwork(X, K, method), top, score)}: the
#' same columns, the same order and the same rule for ties (scored in
#' context, up to rounding in the scores). With
#' \code{method = "exact"} the whole network is built first.
#'
#' @section Parallel and distributed runs:
#' The chunks run through the \pkg{future} framework under the plan that is
#' set, one group of consecutive chunks per worker; by default the plan is
#' sequential and nothing else is started. \code{future::plan("multisession")}
#' uses the local cores, \code{future::plan("cluster", workers = hosts)}
#' other machines (\pkg{future.batchtools} a scheduler). For the chunks of
#' variables a worker receives the decomposition's factors (\code{n} times the
#' rank of \code{X} numbers), never \code{X} itself. The choice of \code{K}
#' (\code{K = "auto"}) runs its folds side by side, one task per fold, which
#' receives \code{X} and the data's decomposition (on the cross-product
#' route, the data's and the fold's cross-products). On the cross-product
#' route (see \code{\link{pcNetwork}}) the pass over the observations runs
#' under the same plan: a worker receives a few blocks of observations at a
#' time and returns their \eqn{n \times n}{n x n} cross-product, or, for an
#' HDF5-backed assay, only a reference to the file, and reads its blocks
#' itself (the file must then be readable at the same path on every worker);
#' every worker must have \pkg{Quenlorit} installed (for a package in a
#' private library, give \code{plan("cluster")} the argument
#' \code{rscript_libs = .libPaths()}). Workers on this machine
#' (\code{multisession}, \code{multicore}) hand their results back through
#' files of a directory of the call's own under \code{tempdir()}, removed
#' whichever way the call ends, which is faster than their sockets for
#' results of many megabytes. The chunks do not depend on the plan,
#' so neither does the result. Give each worker one BLAS thread where the
#' BLAS is multi-threaded.
#' Progress is reported through \pkg{progressr}, shown in interactive
#' sessions only. The option \code{quenlorit.chunk.size} sets the number of
#' variables per chunk (see \link{Quenlorit-options}).
#'
#' @section Faults and checkpoints:
#' A future that fails because its worker is lost (the process died or was
#' killed, its machine or job went away) runs again on fresh workers: the
#' plan's workers are replaced, without changing the plan, and the call
#' returns exactly the result it would have returned without the fault. A
#' message says so, once per call. The option \code{quenlorit.retries}
#' (\link{Quenlorit-options}) bounds how many times the same batch may be lost before
#' the call stops with an error. An error of the computation itself is not
#' run again. Whichever way a call ends, by an error or an interrupt, the
#' plan's workers are left usable for the next call (busy ones on this
#' machine are stopped and replaced); a cluster made by the user and given to
#' \code{plan()} is left as it is.
#'
#' With \code{checkpoint = dir}, the call stores what it has finished in the
#' directory \code{dir} (created if need be): the decomposition of \code{X},
#' the running sum of the cross-product pass (at most every
#' \code{quenlorit.checkpoint.interval} seconds, and at its
#' end) and each finished batch of chunks (about a minute of work, set by
#' the option \code{quenlorit.batch.size} in chunks; see \link{Quenlorit-options}). Each file is written
#' whole and then renamed, so a run that dies leaves no partial file behind.
#' A later call with the same data, arguments and \code{dir}, in the same or
#' a new session and under any plan, computes only what is missing and
#' returns the identical result. A directory that holds a run of other data,
#' \code{K}, \code{top}, route, chunk, batch or block size is refused with an
#' error. The cost on disk is one file per batch (the batch's strongest
#' edges, up to 16 \code{top} bytes), the decomposition
#' (\eqn{8 n r}{8 n r} bytes for rank \eqn{r}) and, on the cross-product
#' route, the cross-product (\eqn{8 n^2}{8 n^2} bytes); the files are kept
#' after the call, for the user to delete. The data are recognised by a
#' digest of their dimensions, names and values (all values of in-memory
#' data, the first and last blocks of array-backed data), computed at each
#' call at the cost of about one pass over data held in memory.
#'
#' @inheritParams pcNetwork
#' @param checkpoint \code{NULL} (the default) or the path of a directory in
#'   which the run stores what it has finished, and from which a later call
#'   resumes; see Faults and checkpoints. For \code{method = "fast"} only.
#' @param top The number of edges to return, a single whole number (at most
#'   all \code{n * (n - 1)} edges are returned).
#' @param score How edges are ranked: \code{"coefficient"} by absolute
#'   coefficient, \code{"context"} by how far each stands out among its
#'   target's and its predictor's edges; see \code{\link{topEdges}}. Scored
#'   in context, the chunks of variables are computed twice: once for the
#'   statistics of the network's columns, once for the edges.
#' @return A data frame with columns \code{target}, \code{predictor} and
#'   \code{coefficient} (and \code{score} when scored in context), as
#'   \code{\link{topEdges}} returns it. With \code{K = "auto"}, the
#'   attribute \code{"K"} holds the \code{K} chosen.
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
pcEdges <- function(X, K = "auto", top = 10000, method = c("fast", "exact"), assay = NULL,
                    route = c("auto", "svd", "crossprod"), checkpoint = NULL,
                    regulators = NULL, targets = NULL, center = TRUE, scale = TRUE,
                    layer = NULL, transpose = FALSE, score = c("coefficient", "context")) {
  front <- front_door(X, K, method, route, center, scale, assay, regulators, targets, layer, transpose,
                      score = score)
  top <- check_count(top, "top")
  front <- front_components(front, checkpoint)
  selection <- front$selection
  edges <- if (front$method == "exact") {
    network_edges(exact_selected(front$data, front$K, selection, front$standard), top,
                  self = selection$self, score = front$score)
  } else {
    network_phase(front, pc_fast(front$data, front$K, top, route = front$route, checkpoint = checkpoint,
                                 selection = selection, standard = front$standard, score = front$score,
                                 shared = front$shared)$edges)
  }
  names <- front$data$names
  with_chosen_K(edges_frame(edges, names[selection$targets], names[selection$regulators]), front)
}
