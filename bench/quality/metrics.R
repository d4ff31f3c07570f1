# One thread for every method of the edge-recovery benchmark, the name of
# the BLAS it ran on, and a score matrix's candidate pairs scored against the
# truth (evaluate(), by pair_metrics() of bench/lib/metrics.R).

# One thread for the BLAS and for OpenMP loops (parmigene's mutual
# information). The Makefile also sets OPENBLAS_NUM_THREADS and
# OMP_NUM_THREADS before R starts, which covers BLAS builds that read only
# the environment.
one_thread <- function() {
  if (requireNamespace("RhpcBLASctl", quietly = TRUE)) {
    RhpcBLASctl::blas_set_num_threads(1)
    RhpcBLASctl::omp_set_num_threads(1)
  }
  Sys.setenv(OMP_NUM_THREADS = "1", OPENBLAS_NUM_THREADS = "1")
}

blas_name <- function() basename(extSoftVersion()[["BLAS"]])

# The candidate pairs of a score matrix W (variables x predictors) and
# whether each is true. Without regulators: all unordered pairs, a pair
# scored by its stronger direction, where the truth is undirected; all
# ordered pairs where it is directed. With regulators: every regulator ->
# other variable pair.
candidates <- function(W, truth, regs, directed) {
  if (!is.null(regs)) {
    keep <- outer(seq_len(nrow(W)), regs, "!=")
    return(list(score = W[keep], true = truth[, regs, drop = FALSE][keep]))
  }
  if (!directed) {
    up <- upper.tri(W)
    return(list(score = pmax(W, t(W))[up], true = (truth | t(truth))[up]))
  }
  off <- row(W) != col(W)
  list(score = W[off], true = truth[off])
}

evaluate <- function(W, truth, regs, directed) {
  p <- candidates(W, truth, regs, directed)
  c(pair_metrics(p$score, p$true), pairs = length(p$true), true = sum(p$true))
}
