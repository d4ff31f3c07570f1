# The front door every verb shares: the arguments, the input, and K checked
# against the data.

# What both front doors do first: the data described, the regulators and
# targets chosen among their variables, and K checked against them.
network_input <- function(X, K, assay, regulators = NULL, targets = NULL, layer = NULL,
                          transpose = FALSE) {
  if (inherits(K, "chooseK")) K <- K$K
  check_transpose(transpose, X)
  bound <- "min(nrow(X), ncol(X) - 1)"
  observations <- "nrow(X)"
  if (transpose) {
    check_assay_argument(X, assay)
    check_layer_argument(X, layer)
    data <- transposed_input(X)
    bound <- "min(ncol(X), nrow(X) - 1)"
    observations <- "ncol(X)"
  } else if (holds_genes_in_rows(X)) {
    data <- genes_in_rows_object_input(X, assay, layer)
    # a container holds the variables in its rows (a Seurat layer may hold
    # fewer rows than X, and says so)
    bound <- if (is.null(data$bound)) "min(ncol(X), nrow(X) - 1)" else data$bound
    observations <- "ncol(X)"
  } else {
    check_assay_argument(X, assay)
    check_layer_argument(X, layer)
    data <- if (is_sparse_input(X)) {
      sparse_input(X)
    } else if (is_delayed_input(X)) {
      delayed_input(X)
    } else {
      dense_input(as_data_matrix(X))
    }
  }
  check_unique_names(data$names, if (transpose || holds_genes_in_rows(X)) "row" else "column")
  selection <- variable_selection(regulators, targets, data$names)
  if (is.character(K) && !is_auto(K)) {
    stop(sprintf("K must be \"auto\" or a whole number, not %s", describe_value(K)), call. = FALSE)
  }
  # "auto" is resolved by the caller, once the data are known to be good
  K <- if (is_auto(K)) {
    K
  } else if (selection$given) {
    check_selected_components(K, data$m, selection, observations)
  } else {
    check_components(K, data$m, data$n, bound)
  }
  list(data = data, K = K, selection = selection)
}

# `bound` says how the upper limit reads in terms of what the user passed.
check_components <- function(K, m, n, bound = "min(nrow(X), ncol(X) - 1)") {
  top <- min(m, n - 1)
  whole <- is.numeric(K) && length(K) == 1 && is.finite(K) && K == round(K)
  if (!whole || K < 1 || K > top) {
    range <- if (top == 1) "1" else sprintf("a whole number from 1 to %d", top)
    stop(sprintf("K must be %s for this X (%s = %d), not %s",
                 range, bound, top, describe_value(K)), call. = FALSE)
  }
  as.integer(K)
}

# K's bound for a selection: each target's regulators other than itself must
# number at least K, and so must the observations.
check_selected_components <- function(K, m, selection, bound_observations) {
  own <- any(!is.na(selection$self))
  nR <- length(selection$regulators)
  top <- min(m, nR - own)
  whole <- is.numeric(K) && length(K) == 1 && is.finite(K) && K == round(K)
  if (!whole || K < 1 || K > top) {
    if (top < 1) {
      stop(sprintf("regulators must hold at least one variable other than each target; %s",
                   "the only regulator is itself a target"), call. = FALSE)
    }
    range <- if (top == 1) "1" else sprintf("a whole number from 1 to %d", top)
    stop(sprintf("K must be %s for these regulators (min(%s, %s) = %d), not %s",
                 range, bound_observations,
                 if (own) "number of regulators - 1" else "number of regulators",
                 top, describe_value(K)), call. = FALSE)
  }
  as.integer(K)
}
