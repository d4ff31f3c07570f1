# The cross-product route: the decomposition that the fast engine's downdates
# need, from G = X'X = V S^2 V' instead of from X itself. G (n x n) is summed
# over blocks of observations, so X is never held whole, dense or not, and
# one symmetric eigendecomposition of G gives V and d = s^2 (scaled so that
# d_1 = 1).
#
# Squaring costs accuracy: the eigenvalues of G carry absolute errors of
# about eps * d_1 (times a modest factor growing with n and with the number
# of observations summed), where the SVD of X gives each s_j to about
# eps * s_1. A component with s_j / s_1 = 1 / kappa is therefore known to a
# relative eps * kappa^2 instead of eps * kappa, and the coefficients that
# rest on it likewise: about 1e-12 at kappa = 100, 1e-8 at kappa = 10^4.
# Eigenvalues below max(m, n) * eps * d_1 are rounding noise and count as
# zero (the numerical rank), which on this route means singular values below
# sqrt(max(m, n) * eps) * s_1. The guard's tolerances are stated in d already
# (fast_tolerances) and apply here unchanged.

# The cross-product of the data's columns, and the data's first non-finite
# value if the pass met one.
cross_product <- function(data) {
  plan <- block_plan(data)
  # A worker reads an array-backed block itself when the matrix is only a
  # reference to a file; otherwise the block is read here and sent.
  send_data <- data$kind == "delayed" && utils::object.size(data$values) < 2^24
  piece <- if (send_data) {
    function(b) list(data = data, plan = plan, b = b)
  } else {
    function(b) list(block = read_block(data, plan, b))
  }
  total <- run_blocks(plan$count, piece, cross_piece, add_crossprods)
  bad <- total$bad
  if (!is.null(bad)) {
    dims <- dimnames(data$values)
    stop_not_finite(bad$count, bad$value, bad$row, bad$col, dims)
  }
  G <- total$G
  dimnames(G) <- NULL
  G
}

cross_piece <- function(piece) {
  block <- if (is.null(piece$block)) read_block(piece$data, piece$plan, piece$b) else piece$block
  block_crossprod(block)
}

# The decomposition (as fast_decomposition() returns it) from G, for data of
# m observations.
cross_decomposition <- function(G, m) {
  n <- ncol(G)
  eig <- eigen(G, symmetric = TRUE)
  lambda <- eig$values
  r <- gram_rank(lambda, m, n)
  keep <- seq_len(r)
  d <- lambda[keep] / if (r) lambda[1] else 1
  s <- sqrt(d)
  cluster <- cumsum(c(TRUE, -diff(d) > fast_tolerances$cluster))
  Vt <- t(eig$vectors[, keep, drop = FALSE])
  rm(eig)
  # A zero column of X is a zero row and column of G.
  Vt[, diag(G) == 0] <- 0
  list(Vt = Vt, s = s, d = d, r = r,
       cluster = cluster, clustered = anyDuplicated(cluster) > 0)
}

# The numerical rank from the eigenvalues of a cross-product of data with m
# observations and n variables.
gram_rank <- function(lambda, m, n) {
  if (!length(lambda) || !(lambda[1] > 0)) return(0L)
  sum(lambda > max(m, n) * .Machine$double.eps * lambda[1])
}
