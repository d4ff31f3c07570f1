#' Networks compared between two conditions
#'
#' Computes the network of each of two groups of observations (treated and
#' control, two cell types) at one \code{K}, and tests which edges and which
#' genes change between them, with p-values from permutations of the group
#' labels.
#'
#' @section What is computed:
#' Each group's network is the network of that group's observations alone,
#' as \code{\link{pcNetwork}} computes it (centred and scaled among them,
#' by default; a variable constant within one group, such as a gene
#' detected only in the other, is not scaled there and has no edges there,
#' its coefficients 0), with the same \code{K} for both. An edge's change is its
#' \code{difference}, \code{coefficient2 - coefficient1}: the second group
#' (the second level of \code{groups}) minus the first.
#'
#' With \code{K = "auto"} the \code{K} is chosen once for both groups, as
#' \code{pcNetwork} chooses it, on the data with each group centred on its
#' own means: the observations of each group have that group's column means
#' taken off, and the groups are stacked, so that the difference between the
#' conditions' means is not taken for a component. (This makes sparse and
#' array-backed data dense for the choice; give \code{K} to avoid it.) The
#' range of the choice stops at the smaller group's size (one less, centred),
#' the most \code{K} that both networks take. The \code{K} used is \code{$K}.
#'
#' @section p-values:
#' The group labels are permuted \code{permutations} times, keeping the
#' groups' sizes, and both networks computed for each permutation. Each
#' edge's difference is standardised by its spread over the permutations,
#' \eqn{z_e = d_e / s_e}{z_e = d_e / s_e}, with \eqn{s_e}{s_e} the standard
#' deviation of the edge's permuted differences (from running sums, so the
#' permutations' networks are never held). With thousands of edges per gene
#' a count per edge could not reach small p-values, so the null is pooled
#' across edges, as DGCA and dnapath do: an edge's p-value is the share of
#' the permuted \eqn{|d_{pf}| / s_f}{|d_pf| / s_f}, over every permutation
#' \eqn{p}{p} and edge \eqn{f}{f}, at least \eqn{|z_e|}{|z_e|}, with one
#' added to the count and to the total. The pool is a sample of fixed size:
#' each permutation adds the values of \code{ceiling(2^17 / permutations)}
#' edges drawn at random from its own stream (every edge where there are
#' fewer), standardised once every spread is known, so the pool holds about
#' \eqn{2^{17}}{2^17} values (all of them for a small network; its size is
#' \code{$pool}) and the smallest p-value is \code{1 / (1 + pool)}.
#' q-values are Benjamini and Hochberg's
#' (\code{\link{p.adjust}}). Pooling assumes that the standardised
#' differences of the edges share one null distribution, which the
#' standardisation by each edge's own spread is there to make so.
#'
#' The permutations test that the two groups are alike as wholes. Where they
#' are (a split of one condition) the p-values hold. Where the groups'
#' structures differ, an edge's difference spreads over repeated samples of
#' the two conditions more than over permutations of the labels, which mix
#' them: in the package's benchmark of a rewiring at 1000 genes, by a median
#' 1.13 times over all edges. There an edge whose own coefficient changes
#' little may be found beside those that change; read \code{$edges} as the
#' edges where the difference between the groups shows, and check an edge's
#' change (its \code{difference}) before taking it for a rewired edge.
#'
#' A gene's \code{statistic} (its differential connectivity) is the mean of
#' its edges' squared standardised differences, over its edges as target
#' (its row) and as predictor (its column): about 1 when nothing changes.
#' So that every permutation's statistic is computed as the observed one is
#' while the spreads are still being summed, the genes' differences are
#' standardised by their spread over the first quarter of the permutations
#' (at most 50 of them), and the gene's p-value counts the later
#' permutations whose statistic is at least the observed:
#' \code{(1 + count) / (1 + later)}; q-values as for the edges.
#'
#' @section Cost and parallel runs:
#' The comparison computes \code{2 * (permutations + 1)} networks. The
#' observed labelling and each permutation run as tasks under the
#' \pkg{future} plan that is set, as the chunks of \code{\link{pcEdges}} do:
#' a permutation whose worker is lost runs again on fresh workers, progress
#' is reported through \pkg{progressr}, and an interrupt stops the run. Each
#' permutation returns the difference of its two networks, folded into the
#' null in permutation order. On the cross-product route one pass over the
#' data sums the first group's cross-products of several labellings at once
#' with the whole data's, and the second group's is the whole's minus the
#' first's. Beside the networks, the memory is a few targets x regulators
#' matrices (the running sums, the observed networks and the result's
#' table). Each permutation's labels are drawn from a random-number stream
#' of its own (L'Ecuyer-CMRG, one per permutation from \code{seed}), so that
#' a \code{seed} gives identical results under every plan; the session's
#' random-number state is left as it was; with \code{seed = NULL} a seed is
#' drawn from it first, so \code{set.seed()} before the call also makes the
#' result reproducible.
#'
#' With \code{checkpoint = dir} (and a \code{seed}), the directory \code{dir}
#' keeps the observed networks and the running sums of the permutations done
#' so far, written at most once a minute (the option
#' \code{quenlorit.checkpoint.interval}, in seconds) and when the last
#' permutation is folded: a later call with the same data, groups and
#' arguments, under any plan, starts after the permutations stored and
#' returns the identical result; a directory that holds another run is
#' refused, as for \code{\link{pcEdges}}.
#'
#' @inheritParams pcNetwork
#' @param groups One label per observation, with exactly two distinct
#'   values (a factor's first level present, or else the first in sorted
#'   order, is group 1); or, for a SummarizedExperiment, Seurat object or
#'   ExpressionSet, the name of a column of its \code{colData()},
#'   \code{meta.data} or \code{pData()}.
#' @param permutations The number of permutations of the labels, a whole
#'   number of at least 20.
#' @param top The number of edges to return, the strongest evidence first
#'   (by default every edge).
#' @param seed \code{NULL} or a whole number that fixes the permutations.
#' @param checkpoint \code{NULL} (the default) or the path of a directory in
#'   which the run stores its progress, and from which a later call resumes;
#'   see Cost and parallel runs.
#' @param ... Further arguments of \code{\link{pcNetwork}}: \code{method},
#'   \code{route}, \code{assay}, \code{layer}, \code{regulators},
#'   \code{targets}, \code{center}, \code{scale}, \code{transpose}.
#' @return An object of class \code{"networkComparison"}, a list of:
#'   \code{edges}, a data frame with one row per edge ranked by evidence
#'   (decreasing \eqn{|z|}{|z|}, then by target and predictor):
#'   \code{target}, \code{predictor}, \code{coefficient1},
#'   \code{coefficient2}, \code{difference}, \code{z} (the standardised
#'   difference), \code{p_value}, \code{q_value}; \code{genes}, a data frame
#'   ranked by decreasing statistic: \code{gene}, \code{statistic},
#'   \code{p_value}, \code{q_value}; \code{K}; \code{groups}, the two levels
#'   and their sizes; \code{permutations}; and \code{pool}, the size of the
#'   pooled null of the edges.
#' @seealso \code{\link{pcNetwork}}, \code{\link{stableEdges}}.
#' @examples
#' groups <- rep(c("control", "treated"), length.out = nrow(simExpression))
#' cmp <- compareNetworks(simExpression, groups, K = 3, permutations = 40, seed = 1)
#' cmp
#' head(cmp$edges)
#' head(cmp$genes)
#' plot(cmp)
#' @export
compareNetworks <- function(X, groups, K = "auto", permutations = 200, top = NULL, seed = NULL,
                            checkpoint = NULL, ...) {
  arguments <- comparison_arguments(...)
  front <- front_door(X, K, arguments$method, arguments$route, arguments$center, arguments$scale,
                      arguments$assay, arguments$regulators, arguments$targets, arguments$layer,
                      arguments$transpose)
  groups <- comparison_groups(groups, X, front$data$m, front$rows)
  permutations <- check_permutations(permutations)
  top <- if (is.null(top)) Inf else check_count(top, "top")
  if (!is.null(checkpoint) && is.null(seed)) {
    stop("checkpoint needs a seed, so that a later call draws the same permutations", call. = FALSE)
  }
  seed <- drawn_seed(check_seed(seed))
  restore <- keep_random_state()
  on.exit(restore())
  front <- grouped_components(front, groups)
  check_group_components(front$K, groups, front$rows)
  selection <- front$selection
  nt <- length(selection$targets)
  nr <- length(selection$regulators)
  cells <- edge_cells(nt, nr, selection$self)
  genes <- network_genes(selection, front$data$names)
  plan <- comparison_plan(groups, permutations, seed, length(cells), comparison_pool)
  null <- comparison_null(nt, nr, cells, genes, permutations, comparison_warm(permutations))
  route <- if (front$method == "fast") choose_route(front$data, front$route) else "svd"
  state <- checkpoint_open(checkpoint, front$data, front$K, NULL, route,
                           if (selection$given) selection[c("regulators", "targets")], front$standard,
                           resampling = list(labels = groups$labels, permutations = permutations, seed = seed,
                                             method = front$method, pool = comparison_pool),
                           result = "network comparison")
  observed <- run_comparison(front, plan, route, null, state)
  d <- observed$second - observed$first
  tested <- null$result(d)
  names <- front$data$names
  structure(list(edges = comparison_edges(observed, d, cells, tested, nt, names[selection$targets],
                                          names[selection$regulators], top),
                 genes = comparison_genes(genes$names, tested),
                 K = front$K, groups = stats::setNames(groups$sizes, groups$levels),
                 permutations = permutations, pool = tested$pool),
            class = "networkComparison")
}

# The size of the edges' pooled null.
comparison_pool <- 2^17

# The permutations over which the genes' spread is taken: a quarter, at
# least 5 and at most 50.
comparison_warm <- function(permutations) as.integer(max(5L, min(50L, permutations %/% 4L)))

# The arguments of pcNetwork() that compareNetworks() passes on, with their
# defaults; any other is refused by name.
comparison_arguments <- function(...) {
  given <- list(...)
  defaults <- list(method = engines, route = routes, assay = NULL, layer = NULL, regulators = NULL,
                   targets = NULL, center = TRUE, scale = TRUE, transpose = FALSE)
  unknown <- setdiff(names(given), names(defaults))
  if (length(given) && (is.null(names(given)) || any(!nzchar(names(given))) || length(unknown))) {
    stop(sprintf("compareNetworks() passes on only the named arguments %s of pcNetwork(); not %s",
                 quoted_names(names(defaults)),
                 if (length(unknown)) quote_list(unknown) else "an unnamed argument"), call. = FALSE)
  }
  utils::modifyList(defaults, given, keep.null = TRUE)
}

# K chosen, where it is "auto", on the data with each group centred on its
# own means (made dense for the choice), then stacked. Each network is
# computed from one group alone, so the range of the choice stops at the
# smaller group's size (one less where the groups are centred), the
# largest K both networks take.
grouped_components <- function(front, groups) {
  labels <- groups$labels
  if (!is_auto(front$K)) {
    front$auto <- FALSE
    return(front)
  }
  X <- dense_data(front$data)
  for (g in 1:2) {
    rows <- labels == g
    X[rows, ] <- sweep(X[rows, , drop = FALSE], 2L, colMeans(X[rows, , drop = FALSE]))
  }
  colnames(X) <- front$data$names
  centred <- front
  centred$data <- dense_input(X)
  centred$data$label <- front$data$label
  smaller <- which.min(groups$sizes)
  # centred among themselves, a group's m observations span m - 1 directions
  lost <- as.integer(isTRUE(front$standard$center))
  centred$most <- list(K = max(1L, groups$sizes[smaller] - lost),
                       why = sprintf("group '%s' holds %d observations%s", groups$levels[smaller],
                                     groups$sizes[smaller], if (lost) ", centred" else ""))
  front$K <- front_components(centred, NULL)$K
  front$auto <- TRUE
  front
}

# The edges' table: every edge, or the `top` of strongest evidence.
comparison_edges <- function(observed, d, cells, tested, nt, targets, regulators, top) {
  rows <- (cells - 1L) %% nt + 1L
  columns <- (cells - 1L) %/% nt + 1L
  order <- utils::head(order(-abs(tested$z), rows, columns), top)
  at <- cells[order]
  row <- rows[order]
  column <- columns[order]
  frame <- data.frame(target = targets[row], predictor = regulators[column],
                      coefficient1 = observed$first[at], coefficient2 = observed$second[at],
                      difference = d[at], z = tested$z[order], p_value = tested$p_value[order],
                      stringsAsFactors = FALSE)
  # BH over every edge, whatever `top` keeps
  frame$q_value <- stats::p.adjust(tested$p_value, "BH")[order]
  rownames(frame) <- NULL
  frame
}

# The genes' table, ranked by decreasing statistic.
comparison_genes <- function(names, tested) {
  frame <- data.frame(gene = names, statistic = tested$gene_statistic, p_value = tested$gene_p,
                      q_value = stats::p.adjust(tested$gene_p, "BH"), stringsAsFactors = FALSE)
  frame <- frame[order(-frame$statistic, frame$gene, na.last = TRUE), , drop = FALSE]
  rownames(frame) <- NULL
  frame
}

# The number of permutations of the labels: a whole number of at least 20,
# or an error of class "quenlorit_bad_number" (with that range, least and
# most).
check_permutations <- function(permutations) {
  if (!is_whole_number(permutations) || permutations < 20) {
    stop_classed("quenlorit_bad_number",
                 sprintf("permutations must be a whole number of at least 20, not %s",
                         describe_argument(permutations)),
                 name = "permutations", value = permutations, least = 20, most = Inf)
  }
  as.integer(permutations)
}
