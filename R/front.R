# The front door every verb that computes a network shares (pcNetwork(),
# pcEdges(), chooseK()): the arguments they have in common, checked in one
# order; the data described (input.R); the regulators and targets chosen
# among its variables (select.R); and K checked against them by one rule,
# for the whole network and for a selection alike.

engines <- c("fast", "exact")

# The checked arguments and input of a call: data, selection, K and rows (as
# network_input() returns them), method, route, score (NULL for a verb
# without one) and standard (centring and scaling).
front_door <- function(X, K, method, route, center, scale, assay, regulators, targets, layer,
                       transpose, score = NULL) {
  method <- match_choice(method, engines, "method")
  route <- match_choice(route, routes, "route")
  if (!is.null(score)) score <- match_choice(score, scores, "score")
  standard <- check_standardisation(center, scale)
  input <- network_input(X, K, assay, regulators, targets, layer = layer, transpose = transpose)
  c(input, list(method = method, route = route, score = score, standard = standard))
}

# K = "auto" chosen (autoK.R), once the checkpoint is known to suit the
# engine; `auto` says whether it was, so that the result can carry it, and
# `shared` holds what the engine can take over from the choice (the data's
# decomposition or cross-product; NULL where K was given).
front_components <- function(front, checkpoint) {
  check_checkpoint_method(checkpoint, front$method)
  front$auto <- is_auto(front$K)
  if (front$auto) {
    choice <- auto_components(front, front$method, front$route, front$standard, front$rows)
    front$K <- choice$K
    front$shared <- choice$shared
  }
  front
}

# The engine's phase, as progress bars name it after a choice of K: "network",
# or for stableEdges() "resamples".
network_phase <- function(front, expr, phase = "network") if (front$auto) with_phase(phase, expr) else expr

# The result of a call whose K was chosen carries that K as attr(, "K").
with_chosen_K <- function(result, front) {
  if (front$auto) attr(result, "K") <- front$K
  result
}

# The data described, the regulators and targets chosen among their
# variables, and K checked against them ("auto" is left for the caller).
# `rows` says whether X holds its variables in its rows (transposed, or a
# container), which is how messages count its observations.
network_input <- function(X, K, assay, regulators = NULL, targets = NULL, layer = NULL,
                          transpose = FALSE) {
  if (inherits(K, "chooseK")) K <- K$K
  genes_in_rows <- holds_genes_in_rows(X)
  data <- data_input(X, assay, layer, transpose, genes_in_rows)
  rows <- transpose || genes_in_rows
  selection <- variable_selection(regulators, targets, data$names)
  K <- checked_components(K, data, selection, rows)
  list(data = data, K = K, selection = selection, rows = rows)
}

# K as given: "auto" (resolved by the caller, once the data are known to be
# good) or a whole number within the bound of the data and the selection.
# The bound reads in terms of what the user passed: rows are the variables
# when X was transposed or is a container (a Seurat layer may hold fewer rows
# than X, and says so in data$bound).
checked_components <- function(K, data, selection, rows) {
  if (is.character(K) && !is_auto(K)) {
    stop(sprintf("K must be \"auto\" or a whole number, not %s", describe_value(K)), call. = FALSE)
  }
  if (is_auto(K)) return(K)
  if (selection$given) {
    return(check_selected_components(K, data$m, selection, if (rows) "ncol(X)" else "nrow(X)", data$n))
  }
  bound <- if (!is.null(data$bound)) {
    data$bound
  } else if (rows) {
    "min(ncol(X), nrow(X) - 1)"
  } else {
    "min(nrow(X), ncol(X) - 1)"
  }
  check_components(K, data$m, data$n, bound)
}

# The one check of K against the most components the data allow, `top`;
# `against` says what sets the bound and how it reads ("this X
# (min(nrow(X), ncol(X) - 1) = 5)"). The error, of class "quenlorit_bad_K",
# carries K and top, and `...`: what the bound was taken from (the numbers
# of observations and variables, and for a selection its number of
# regulators and whether a target is among them, `own`).
check_K_bound <- function(K, top, against, ...) {
  if (!is_whole_number(K) || K < 1 || K > top) {
    range <- if (top == 1) "1" else sprintf("a whole number from 1 to %.0f", top)
    stop_classed("quenlorit_bad_K", sprintf("K must be %s for %s, not %s", range, against, describe_value(K)),
                 K = K, top = top, ...)
  }
  as.integer(K)
}

# K's bound for the whole network: the observations, and the variables other
# than the target. `bound` says how it reads in terms of what the user passed.
check_components <- function(K, m, n, bound = "min(nrow(X), ncol(X) - 1)") {
  top <- min(m, n - 1)
  check_K_bound(K, top, sprintf("this X (%s = %d)", bound, top), observations = m, variables = n)
}

# K's bound for a selection: each target's regulators other than itself must
# number at least K, and so must the observations (m of them, of n
# variables).
check_selected_components <- function(K, m, selection, bound_observations, n) {
  own <- any(!is.na(selection$self))
  top <- components_bound(m, selection)
  if (top < 1) {
    stop(sprintf("regulators must hold at least one variable other than each target; %s",
                 "the only regulator is itself a target"), call. = FALSE)
  }
  check_K_bound(K, top, sprintf("these regulators (min(%s, %s) = %d)", bound_observations,
                                if (own) "number of regulators - 1" else "number of regulators", top),
                observations = m, variables = n, regulators = length(selection$regulators), own = own)
}
