# The SVD route: the decomposition that the fast engine's downdates need,
# from one singular value decomposition of the dense data.

# The part of X's decomposition that every chunk of targets needs: the leading
# r right singular vectors (as Vt, r x n), the scaled singular values, and the
# merging of nearly equal squared singular values into clusters. With
# `scores`, also the scores B = U S (m x r, the singular values unscaled), so
# that X = B V' to the rounding of the decomposition: the training folds of
# K's choice start from them (decomposition-folds.R). (La.svd() computes U
# whenever it computes V', so they cost only their copy.)
fast_decomposition <- function(X, scores = FALSE) {
  m <- nrow(X)
  n <- ncol(X)
  dec <- La.svd(X, nu = if (scores) min(m, n) else 0, nv = min(m, n))
  s <- dec$d
  raw <- s
  r <- numerical_rank(s, dim(X))
  keep <- seq_len(r)
  s <- s[keep] / if (r) s[1] else 1
  d <- s^2
  cluster <- cumsum(c(TRUE, -diff(d) > fast_tolerances$cluster))
  # (no copy of V' where every singular value is kept, nor below where no
  # column is zero)
  Vt <- if (r == nrow(dec$vt)) dec$vt else dec$vt[keep, , drop = FALSE]
  # A zero column is orthogonal to every singular vector; setting its entries
  # to exactly zero gives it a zero row, and zero coefficients in the others.
  zero <- colSums(X != 0) == 0
  if (any(zero)) Vt[, zero] <- 0
  out <- list(Vt = Vt, s = s, d = d, r = r,
              cluster = cluster, clustered = anyDuplicated(cluster) > 0)
  if (scores) out$scores <- dec$u[, keep, drop = FALSE] * rep(raw[keep], each = m)
  out
}
