# The calibration of stableEdges()'s bound on false edges, part of
# bench/quality/run.R (which defines the data sets and m). At its defaults
# (K = "auto", 50 complementary half-samples, error = 1; centred and scaled)
# the expected number of edges selected by noise is bounded by the table's
# attribute "bound" (at most error = 1). Two checks, each over replicates:
#   null   data with every column permuted on its own (no dependence left):
#          every selected edge is a noise edge, so the mean number selected
#          should be about the bound or less;
#   known  the package's linear simulation, whose true edges and whose
#          independent pairs are known: the selected edges that are not
#          true edges, and among them those between independent variables
#          (noise in the bound's sense; the rest are real but indirect or
#          reversed dependences, which the bound does not count).

calibration_size <- if (quick) 100L else 300L
calibration_replicates <- if (quick) 3L else 10L

# Every column of X permuted on its own.
permute_columns <- function(X, seed) {
  set.seed(seed)
  X[] <- apply(X, 2, sample)
  X
}

# The default stable call on X, with the predictors restricted to `regs`
# (column indices) where given; the selected edges as cells of X's columns.
stable_selected <- function(X, regs, seed) {
  e <- suppressMessages(stableEdges(X, center = TRUE, scale = TRUE, seed = seed,
                                    regulators = if (is.null(regs)) NULL else colnames(X)[regs]))
  s <- e[e$selected, ]
  list(cells = cbind(match(s$target, colnames(X)), match(s$predictor, colnames(X))),
       K = attr(e, "K"), q = attr(e, "q"), bound = attr(e, "bound"))
}

calibration_row <- function(check, data, mode, r, s, false = NA, noise = NA) {
  data.frame(check = check, data = data, mode = mode, rep = r, K = s$K, q = s$q, bound = s$bound,
             selected = nrow(s$cells), false = false, noise = noise, stringsAsFactors = FALSE)
}

null_calibration <- function() {
  sources <- list(
    list(label = "Sachs", make = function(r) sachs_data(cache), modes = "all"),
    list(label = sprintf("SeqNet %d", calibration_size),
         make = function(r) seqnet_data(calibration_size, m, 7000L + r), modes = c("all", "regulators")),
    list(label = sprintf("linear %d", calibration_size),
         make = function(r) linear_data(calibration_size, m, 7000L + r), modes = c("all", "regulators")))
  out <- list()
  for (src in sources) for (r in seq_len(calibration_replicates)) {
    d <- src$make(r)
    X <- permute_columns(d$X, 9000L + r)
    for (mode in src$modes) {
      s <- stable_selected(X, if (mode == "regulators") d$regulators, 100L + r)
      out[[length(out) + 1L]] <- calibration_row("null", src$label, mode, r, s)
    }
    cat(sprintf("calibration, null %s, replicate %d\n", src$label, r))
  }
  do.call(rbind, out)
}

known_calibration <- function() {
  out <- list()
  for (r in seq_len(calibration_replicates)) {
    d <- linear_data(calibration_size, m, 8000L + r)
    for (mode in c("all", "regulators")) {
      s <- stable_selected(d$X, if (mode == "regulators") d$regulators, 100L + r)
      false <- !d$truth[s$cells]
      out[[length(out) + 1L]] <- calibration_row("known", sprintf("linear %d", calibration_size), mode, r, s,
                                                 false = sum(false), noise = sum(false & !d$dependent[s$cells]))
    }
    cat(sprintf("calibration, known linear %d, replicate %d\n", calibration_size, r))
  }
  do.call(rbind, out)
}

run_calibration <- function(which = c("null", "known")) {
  do.call(rbind, lapply(which, function(w) switch(w, null = null_calibration(), known = known_calibration())))
}
