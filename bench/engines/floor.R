# The fast engine and its floor, as bench/engines/ times them.

# The floor of the fast engine: one thin SVD of X and one n x r x n product
# with r the numerical rank, which any method returning the n x n matrix from
# one decomposition must pay for.
# The product is written as a plain (S V')' times V' product, the fastest of
# its forms on the reference BLAS, as the engine itself computes its rows.
floor_fn <- function(X) {
  s <- La.svd(X)
  r <- Quenlorit:::numerical_rank(s$d, dim(X))
  Vt <- s$vt[seq_len(r), , drop = FALSE]
  t(Vt * s$d[seq_len(r)]) %*% Vt
}

# the data as they are, as the floor takes them
fast_fn <- function(X) pcNetwork(X, K, method = "fast", center = FALSE, scale = FALSE)

# One run: the fast engine and its floor timed once each, back to back in
# random order; c(fast = seconds, floor = seconds).
fast_and_floor <- function(X) {
  times <- c(fast = NA, floor = NA)
  for (what in sample(names(times))) {
    times[[what]] <- if (what == "fast") elapsed(function() suppressWarnings(fast_fn(X))) else
      elapsed(function() floor_fn(X))
  }
  times
}

# Multiply-adds of the floor of an m x n matrix (vectors of shapes too),
# m n min(m, n) + n^2 min(m, n): what the time of one call scales with.
floor_work <- function(m, n) as.numeric(m) * n * pmin(m, n) + as.numeric(n)^2 * pmin(m, n)
