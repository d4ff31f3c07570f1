# Pieces of the edge-recovery benchmark: one thread for every method, and the
# scores of a ranking of candidate pairs against the true ones.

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

# Scores of a ranking of candidate pairs: `score` (higher is stronger) and
# `true` (logical), one element per candidate pair. Tied scores are taken as
# one block: the ranking's precision and recall are read only at the end of
# each block of ties, so that no order within a tie is favoured.
#   aupr   average precision: the sum over blocks of (recall gained) x
#          (precision at the block's end), the area under the step
#          precision-recall curve; a random ranking scores the share of
#          true pairs.
#   auroc  the probability that a true pair outscores a false one, ties
#          counted one half (the Mann-Whitney statistic on mid-ranks).
#   epr    the early precision ratio: precision among the top E pairs (E the
#          number of true pairs), over E / pairs, the precision of a random
#          ranking; a block of ties that straddles E counts its true pairs
#          in proportion to the share of it inside the top E.
pair_metrics <- function(score, true) {
  score[!is.finite(score)] <- -Inf
  E <- sum(true)
  N <- length(true)
  ord <- order(score, decreasing = TRUE)
  s <- score[ord]
  hits <- true[ord]
  ends <- c(which(diff(s) != 0), N)            # the last position of each block
  tp <- cumsum(hits)[ends]
  precision <- tp / ends
  aupr <- sum(diff(c(0, tp)) / E * precision)
  r <- rank(score)
  auroc <- (sum(r[true]) - E * (E + 1) / 2) / (E * (N - E))
  block <- findInterval(E, c(0, ends), left.open = TRUE)   # the block holding rank E
  before <- if (block > 1) ends[block - 1] else 0
  in_block <- ends[block] - before
  tp_before <- if (block > 1) tp[block - 1] else 0
  hits_E <- tp_before + (tp[block] - tp_before) * (E - before) / in_block
  c(aupr = aupr, auroc = auroc, epr = (hits_E / E) / (E / N))
}

fmt <- function(x, d = 3) ifelse(is.na(x), "", formatC(x, format = "f", digits = d))

# Seconds in a short form for tables: three significant figures.
fmt_time <- function(x) ifelse(is.na(x), "", trimws(formatC(signif(x, 3), format = "fg", digits = 3)))
