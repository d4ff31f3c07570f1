# K = "auto": the K of smallest cross-validated error, as chooseK() finds it
# (5 folds assigned in turn), estimated from an evenly spaced sample of the
# targets when there are many. The sample cuts the per-target work of the
# folds to that of a hundred targets, so that the choice costs about one
# more network (the folds' decompositions), and needs no random numbers: the
# user's random-number state is untouched.
#
# The curve's cost grows with Kmax (a root per K and target), so it starts
# at Kmax = 30; where the smallest error lies at the top of the range (its
# last twentieth, at least the last K) and the data allow more, Kmax is
# multiplied by four (up to the bound) and the curve computed again.

auto_sample <- 100L
auto_folds <- 5L
auto_kmax <- 30L
auto_edge <- 0.05

is_auto <- function(K) identical(K, "auto")

# The sample of `count` targets: all of them, or `auto_sample` evenly spaced.
target_sample <- function(count) {
  if (count <= auto_sample) return(seq_len(count))
  unique(as.integer(round(seq(1, count, length.out = auto_sample))))
}

# The chosen K for the validated input `input` (whose K is "auto"), with a
# message that says how to skip the choice.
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
  bound <- kmax_bound(labels, sampled)
  if (bound < 1) {
    stop("K = \"auto\" needs at least one predictor and one observation to fit in every fold; give K as a number",
         call. = FALSE)
  }
  Kmax <- as.integer(min(bound, auto_kmax))
  # a wider range reuses the folds' cross-products (one pass over the data)
  # and, on the cross-product route, their decompositions
  cache <- new.env(parent = emptyenv())
  repeat {
    errors <- fold_errors(data, sampled, labels, Kmax, method, route, standard, sample = TRUE,
                          cache = cache)
    cv <- curve_result(errors, labels$fold, Kmax)
    if (cv$K <= Kmax - max(1, round(auto_edge * Kmax)) || Kmax >= bound) break
    Kmax <- as.integer(min(bound, 4 * Kmax))
  }
  targets <- if (length(picked) < length(selection$targets)) {
    sprintf(" (on %d of the %d targets)", length(picked), length(selection$targets))
  } else ""
  # a message of its own class, which the program, whose summary says the
  # K, leaves out without hiding any other
  said <- sprintf("K = %d, chosen by %d-fold cross-validation over K = 1 ... %d%s; give K = %d to skip the choice\n",
                  cv$K, labels$count, Kmax, targets, cv$K)
  message(structure(class = c("quenlorit_K_chosen", "message", "condition"),
                    list(message = said, call = NULL)))
  cv$K
}
