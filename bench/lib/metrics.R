# Scoring a ranking of variable pairs against the true ones: the pairs of a
# network or a symmetric score matrix, and the ranking's scores (AUPR, AUROC,
# the early precision ratio). Used by the edge-recovery benchmarks
# (bench/recovery/, bench/choosek/, bench/quality/).

# The scores of the unordered pairs {i < j} of a square matrix S: a
# symmetric score as it is, a network's two directions by the stronger one,
# both in absolute value.
undirected_pairs <- function(S) {
  S <- abs(S)
  pmax(S, t(S))[upper.tri(S)]
}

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

