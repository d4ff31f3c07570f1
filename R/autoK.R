# K = "auto": the K of smallest cross-validated error, as chooseK() finds it
# (5 folds assigned in turn, over the range that chooseK() takes when no
# Kmax is given: folds.R), estimated from an evenly spaced sample of the
# targets when there are many. The sample cuts the per-target work of the
# folds to that of a hundred targets, and the folds' decompositions come
# from the data's own (decomposition-folds.R), which the network after the
# choice takes over, and their means and spreads from sums over the data
# (fold-standard.R). Its cost is still that of one to two more networks on
# dense data (the folds' own small decompositions, the scaled folds'
# factors, and the curve's roots: a hundred targets at 31 roots in each of
# five folds, where the network finds K + 1 for every variable), and more on the
# cross-product route, where each fold's training cross-product needs its
# own n x n eigendecomposition and the held-out errors of the sampled
# targets an r x r product at every K (a group of roots at a time).
# It needs no random numbers: the user's random-number state is untouched.

auto_sample <- 100L
auto_folds <- 5L

is_auto <- function(K) identical(K, "auto")

# The sample of `count` targets: all of them, or `auto_sample` evenly spaced.
target_sample <- function(count) {
  if (count <= auto_sample) return(seq_len(count))
  unique(as.integer(round(seq(1, count, length.out = auto_sample))))
}

# The choice for the validated input `input` (whose K is "auto"; where
# `input$most` is list(K, why), the range stops at that K), with a
# message that says how to skip it: the chosen K, and what the network
# after it can take over from the folds (`shared`, for pc_fast(): the data's
# decomposition on the SVD route, its cross-product on the other).
auto_components <- function(input, method, route, standard, container) {
  data <- input$data
  selection <- input$selection
  picked <- target_sample(length(selection$targets))
  sampled <- selection
  sampled$targets <- selection$targets[picked]
  sampled$self <- selection$self[picked]
  sampled$given <- TRUE
  if (data$m < 2) stop("K = \"auto\" needs at least 2 observations; give K as a number", call. = FALSE)
  labels <- fold_labels(min(auto_folds, data$m), data$m, container)
  limits <- kmax_limits(labels, sampled, input$most)
  if (limits$bound < 1) {
    stop("K = \"auto\" needs at least one predictor and one observation to fit in every fold; give K as a number",
         call. = FALSE)
  }
  # a wider range reuses the folds' cross-products (one pass over the data)
  # and their decompositions, and the data's decomposition
  cache <- new.env(parent = emptyenv())
  cv <- widening_curve(function(Kmax) {
    curve_result(fold_errors(data, sampled, labels, Kmax, method, route, standard, sample = TRUE,
                             cache = cache), labels$fold, Kmax)
  }, limits$bound)
  Kmax <- nrow(cv$curve)
  targets <- if (length(picked) < length(selection$targets)) {
    sprintf(" (on %d of the %d targets)", length(picked), length(selection$targets))
  } else ""
  # a message of its own class, which the program, whose summary says the
  # K, leaves out without hiding any other
  said <- sprintf("K = %d, chosen by %d-fold cross-validation over K = 1 ... %d%s; give K = %d to skip the choice\n",
                  cv$K, labels$count, Kmax, targets, cv$K)
  message(structure(class = c("quenlorit_K_chosen", "message", "condition"),
                    list(message = said, call = NULL)))
  warn_range_edge(cv, limits, widened = TRUE)
  # (an environment, so that the engine, taking them, frees them)
  shared <- new.env(parent = emptyenv())
  if (!is.null(cache$whole)) {
    shared$route <- "svd"
    shared$dec <- cache$whole[c("Vt", "s", "d", "r", "cluster", "clustered")]
  } else if (!is.null(cache$cross) && sum(is.na(sampled$self)) == sum(is.na(selection$self))) {
    # (the folds' cross-product holds the other targets of the sample alone)
    shared$route <- "crossprod"
    shared$cross <- cache$cross
  }
  list(K = cv$K, shared = shared)
}
