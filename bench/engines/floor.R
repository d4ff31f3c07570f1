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

fast_fn <- function(X) pcNetwork(X, K, method = "fast")
