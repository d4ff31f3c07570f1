# The bound of stability selection on the expected number V of noise edges
# among those selected: with each resample selecting its q strongest of p
# candidate edges, and an edge selected when its frequency over the
# resamples is at least pi in (1/2, 1],
#
#   E[V] <= q^2 / ((2 pi - 1) p)
#
# (Meinshausen and Buehlmann 2010, Theorem 1, under exchangeable noise
# edges and a selection no worse than random guessing; Shah and Samworth
# 2013 show it for complementary pairs of halves without those assumptions
# for the edges whose chance of selection in a half is at most q / p). The
# threshold is fixed at pi = stable_threshold, and q is the largest whole
# number that keeps the bound at most `error`:
#
#   q = floor(sqrt(error (2 pi - 1) p)),
#
# at most p.

stable_threshold <- 0.9

# q, the threshold and the bound's value for p candidate edges and the
# expected number of noise edges `error`; an error where not even one edge
# per resample keeps the bound.
stable_bound <- function(candidates, error) {
  slack <- 2 * stable_threshold - 1
  q <- min(candidates, floor(sqrt(error * slack * candidates)))
  # (against rounding in the square root)
  while (q >= 1 && q^2 > error * slack * candidates) q <- q - 1
  if (q < 1) {
    stop(sprintf(paste("error = %g is too small for %.0f candidate edges: even one edge per resample",
                       "bounds the expected number of noise edges only at %.3g or more"),
                 error, candidates, 1 / (slack * candidates)), call. = FALSE)
  }
  list(q = q, threshold = stable_threshold, bound = q^2 / (slack * candidates), error = error,
       candidates = candidates)
}
