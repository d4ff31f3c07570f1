#' Edges that recur over resamples, with a bound on false edges
#'
#' Stability selection for the network's edges: the network is computed
#' again on many subsamples of the observations, each resample's strongest
#' edges are noted, and an edge is \code{selected} when it is among them in
#' a large enough share of the resamples, with the share and the number of
#' edges per resample set so that the expected number of edges selected by
#' noise is at most \code{error}.
#'
#' @section What is computed:
#' \code{K} is chosen once on the whole data (with \code{K = "auto"}, one
#' message, and reported as \code{attr(, "K")}), and every resample uses it.
#' With \code{fraction = 0.5} (the default) the resamples come in
#' complementary pairs (Shah and Samworth 2013): each pair splits the
#' \code{m} observations at random into two disjoint halves, of
#' \code{floor(m / 2)} and of the rest (one more where \code{m} is odd), so
#' \code{resamples} must be even. Otherwise each resample is a subsample
#' of \code{floor(fraction * m)} observations drawn without replacement
#' (Meinshausen and \enc{Bühlmann}{Buehlmann} 2010). Each resample is the
#' network of its observations (centred and scaled among themselves, by
#' default), computed as \code{pcNetwork()} computes it, whose \code{q}
#' strongest edges by \code{score} (those \code{pcEdges()} would return)
#' are its selected edges. A variable constant among a resample's
#' observations (a gene seen in a few cells, none of them in the resample)
#' cannot be scaled there and takes no part in that resample's network: its
#' coefficients there are 0. A variable constant in the whole data is
#' refused, as by \code{pcNetwork()}.
#'
#' The table ranks the edges by their frequency, the share of the resamples
#' that selected them, and the edges of equal frequency (among them all
#' those no resample selected) by the size of their mean coefficient over
#' the resamples (scored in context, their mean score). The edges that
#' recur come first, the rest follow in the order of the resamples' mean
#' network, which recovers known edges at least as well as the network of
#' the whole data in the package's benchmarks.
#'
#' @section The bound on false edges:
#' With \code{p} candidate edges (every target with every regulator but
#' itself), \code{q} edges per resample and an edge selected when its
#' frequency is at least \eqn{\pi}{pi}, the expected number \eqn{V} of noise
#' edges selected satisfies
#' \deqn{E[V] \le \frac{q^2}{(2\pi - 1)\, p}.}{E[V] <= q^2 / ((2 pi - 1) p).}
#' The threshold is fixed at \eqn{\pi = 0.9}{pi = 0.9}, and \code{q} is the
#' largest whole number that keeps the bound at most \code{error}:
#' \code{q = floor(sqrt(error * (2 * 0.9 - 1) * p))}. The result carries
#' them as the attributes \code{"q"}, \code{"threshold"}, \code{"bound"}
#' (the bound's value, at most \code{error}) and \code{"error"}.
#'
#' The bound is Meinshausen and \enc{Bühlmann}{Buehlmann}'s. It assumes, in
#' plain words, that the noise edges are alike (each noise edge is as likely
#' as any other to be among a resample's strongest) and that the ranking is
#' no worse than picking edges at random. For complementary pairs Shah and
#' Samworth prove the same bound without these assumptions for the edges
#' whose chance of being among the strongest \code{q} of a half-sample is at
#' most \code{q / p}, that of a random pick; the assumptions are what makes
#' every noise edge such an edge. For a \code{fraction} other than 0.5 the
#' same formula is used, though the theorem is proved for halves.
#'
#' Noise here means no dependence at all. An edge between two variables that
#' depend on each other only through a third (an indirect but real
#' dependence) is not noise: the bound does not say that the selected edges
#' are direct regulations.
#'
#' @section Memory and parallel runs:
#' The resamples run as tasks under the \pkg{future} plan that is set, as
#' the chunks of \code{\link{pcEdges}} do, in fixed groups of 4
#' consecutive resamples. A task computes its group's networks, for all
#' targets or, where workers would otherwise wait, for a block of them (not
#' on the cross-product route, see \code{\link{pcNetwork}}, in context or
#' with the exact engine, where a task needs every target), and
#' returns their sums for its targets and each resample's \code{q} strongest
#' edges among them, so that this process adds a group's sums rather than
#' every network. A worker receives its group's observations (on the
#' cross-product route their \eqn{n \times n}{n x n} cross-products, which
#' one pass over the data sums for up to 30 resamples at once, a pair's
#' second half being the whole data's minus its first); a task whose worker
#' is lost runs again on fresh workers, progress is reported through
#' \pkg{progressr}, and an interrupt stops the run. What is kept is, for
#' every cell of the network, the sums the table reports (the selections,
#' the mean and spread of the coefficient, its signs and, in context, the
#' scores): about four networks' worth, and a group's sums (three networks'
#' worth, over its block) for each task that a worker returns before those
#' ahead of it, never a network per resample. Where the workers' share
#' would not fit in the memory the machine has, the targets are split into
#' more blocks; a call whose sums would still not fit is refused before any
#' work. On the
#' cross-product route a pass over the data also holds its resamples'
#' cross-products and the whole's, about 512 MB at most, or those of one
#' group where they are larger; and the whole data's network, one more
#' network's worth, which this process computes while the workers compute
#' the resamples' (or after them, in a sequential run). The
#' resamples' observations are drawn from a random-number stream per pair
#' (or per subsample), and the sums are added group after group, so that a
#' \code{seed} gives the identical table under every plan, number of workers
#' and chunk size. The session's random-number state (\code{.Random.seed}
#' and \code{RNGkind()}) is left as it was; with \code{seed = NULL} a seed is
#' drawn from it first, as any random function of R draws, so
#' \code{set.seed()} before the call also makes it reproducible.
#'
#' With \code{checkpoint = dir} (and a \code{seed}), each task's sums and
#' selected edges are stored in the directory \code{dir} as it finishes
#' (one file each, three networks' worth over its targets), and a later
#' call with the same data, arguments and \code{dir} computes only the tasks
#' that are missing and returns the identical table (under a plan whose
#' tasks cover other blocks of targets, every task is computed again); a
#' directory that holds another run is refused, as for \code{\link{pcEdges}}.
#' The network of the whole data, one call's worth, is computed again.
#'
#' @inheritParams pcEdges
#' @param checkpoint \code{NULL} (the default) or the path of a directory in
#'   which the run stores its finished resamples, and from which a later
#'   call resumes; see Memory and parallel runs.
#' @param resamples The number of resamples, a whole number (even with
#'   \code{fraction = 0.5}).
#' @param fraction The share of the observations in each resample, between 0
#'   and 1; 0.5 (the default) for complementary pairs of halves.
#' @param error The bound on the expected number of noise edges selected, a
#'   positive number (see The bound on false edges).
#' @param top \code{NULL} (the default) for every edge that any resample
#'   selected, or the number of rows to return from the ranking of every
#'   candidate edge, the first first (\code{Inf} for all of them).
#' @param seed \code{NULL} or a whole number that fixes the resamples.
#' @return A data frame with one row per edge, ranked by decreasing
#'   \code{frequency}, ties by the decreasing size of \code{mean_coefficient}
#'   (by \code{mean_score}, scored in context), then by target and predictor:
#'   \code{target}, \code{predictor}; \code{frequency}, the share of the
#'   resamples in which the edge was among the strongest \code{q};
#'   \code{coefficient}, its coefficient in the network of the whole data;
#'   \code{mean_coefficient} and \code{sd_coefficient}, the mean and standard
#'   deviation of its coefficient over the resamples (\code{NA} for one
#'   resample); \code{sign_agreement}, the share of the resamples whose
#'   coefficient has the whole data's sign; with \code{score = "context"},
#'   \code{mean_score}, the mean score in context over the resamples; and
#'   \code{selected}, whether the frequency reaches the threshold. The
#'   attributes \code{"q"}, \code{"threshold"}, \code{"bound"},
#'   \code{"error"} and \code{"resamples"}, and with \code{K = "auto"} the
#'   attribute \code{"K"}.
#' @references Meinshausen, N. and \enc{Bühlmann}{Buehlmann}, P. (2010).
#'   Stability selection. \emph{Journal of the Royal Statistical Society B}
#'   72, 417--473.
#'
#'   Shah, R. D. and Samworth, R. J. (2013). Variable selection with error
#'   control: another look at stability selection. \emph{Journal of the
#'   Royal Statistical Society B} 75, 55--80.
#' @seealso \code{\link{pcEdges}}, \code{\link{networkGraph}}.
#' @examples
#' edges <- stableEdges(simExpression, K = 3, resamples = 10, seed = 1)
#' head(edges)
#' edges[edges$selected, c("target", "predictor", "frequency")]
#' attr(edges, "q")
#' @export
stableEdges <- function(X, K = "auto", resamples = 50, fraction = 0.5, error = 1, top = NULL, seed = NULL,
                        method = c("fast", "exact"), assay = NULL, route = c("auto", "svd", "crossprod"),
                        checkpoint = NULL, regulators = NULL, targets = NULL, center = TRUE, scale = TRUE,
                        layer = NULL, transpose = FALSE, score = c("coefficient", "context")) {
  front <- front_door(X, K, method, route, center, scale, assay, regulators, targets, layer, transpose,
                      score = score)
  if (!is.null(top)) top <- check_count(top, "top")
  design <- check_resampling(resamples, fraction, error, seed)
  if (!is.null(checkpoint) && is.null(seed)) {
    stop("checkpoint needs a seed, so that a later call draws the same resamples", call. = FALSE)
  }
  design$seed <- drawn_seed(design$seed)
  restore <- keep_random_state()
  on.exit(restore())
  front <- front_components(front, NULL)
  selection <- front$selection
  plan <- resample_plan(front$data$m, design)
  check_resample_components(front$K, plan, front$rows)
  bound <- stable_bound(length(selection$targets) * as.numeric(length(selection$regulators)) -
                          sum(!is.na(selection$self)), design$error)
  route <- choose_route(front$data, front$route)
  workers <- if (runs_here()) 1L else available_workers()
  context <- front$score == "context"
  local <- if (inherits(future::plan(), c("multisession", "multicore"))) workers else 0L
  held <- stable_held(front$data, route, local)
  layout <- stable_layout(plan$count, length(selection$targets), if (plan$pairs) plan$m - plan$size else plan$size,
                          route, front$method, front$score, workers,
                          fewest = stable_blocks_fitting(selection, context, workers, local, held = held))
  check_stable_fits(selection, context, workers, length(layout$blocks), local = local, held = held)
  state <- checkpoint_open(checkpoint, front$data, front$K, bound$q, route,
                           if (selection$given) selection[c("regulators", "targets")], front$standard,
                           front$score, resampling = c(unlist(design), method = front$method, kept = "group sums"))
  # the whole data's network is computed while the workers compute the
  # resamples' (or after them, in this process)
  whole <- new.env(parent = emptyenv())
  tally <- run_resamples(front, plan, bound$q, route, whole, layout, state,
                         meanwhile = function() whole$network <- network_phase(front, whole_network(front, route, whole$gram)))
  cells <- tally_order(tally, selection$self, top)
  coefficients <- whole$network[cells]
  rm(whole)
  names <- front$data$names
  frame <- stable_frame(tally, cells, coefficients, bound$threshold, names[selection$targets],
                        names[selection$regulators], front$score == "context")
  rm(tally)
  for (name in c("q", "threshold", "bound", "error")) attr(frame, name) <- bound[[name]]
  attr(frame, "resamples") <- plan$count
  with_chosen_K(frame, front)
}
