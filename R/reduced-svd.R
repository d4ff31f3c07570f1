# The leading components of a target's reduced matrix from the decomposition
# of the whole matrix, without squaring it and without touching the data
# again: for chooseK()'s targets that the downdates' guard rejects on a
# training fold, and for the fast engine's on the SVD route.
#
# With the (fold's training) matrix X = U S V' (rank r, s scaled so that
# s_1 = 1) and v = V[i, ] (r entries), the reduced matrix is
# X_i = U S V_{-i}', and V_{-i}'V_{-i} = I - v v' = M^2 for the symmetric
#   M = I - c u u',  u = v / |v|,  c = 1 - sqrt(1 - |v|^2),
# (M has the eigenvalue sqrt(1 - |v|^2) along u and 1 across it), so that
#   S M = S - z v' / (1 + sqrt(1 - |v|^2)),  z = S v,
# with no division by |v| and no cancellation in c. Where M is invertible,
# Q = V_{-i} M^{-1} has orthonormal columns and X_i = U (S M) Q'; the SVD
# S M = P Sigma W' gives X_i's left vectors U P, its singular values Sigma
# and its loadings Q W = V_{-i} S P Sigma^{-1} (since W = M S P Sigma^{-1}).
# Its scores are U P Sigma, and the target y = U z has the coefficients
# p_k'z / sigma_k on them. A held-out block H has H_{-i} V_{-i} =
# H V - h v' (h = H[, i]), so with T = H V S its prediction at K is
#   (T - h z') c_K,  c_K = sum_{k <= K} p_k (p_k'z) / sigma_k^2,
# the form in which the downdates give theirs (h_K there): the residual is
# h (1 + z'c_K) - T c_K. The cost is one r x r SVD per target, whatever the
# number of variables. (Where |v| = 1, X_i loses the direction u; then
# S M = S (I - u u') is still X_i's middle factor with Q = V_{-i} on the
# complement of u, and the lost direction is a zero singular value.)
#
# Accuracy. P and Sigma are those of the computed S M, to the SVD's
# accuracy (absolute eps, as for X_i's own SVD); the closed-form root
# adds nothing to it, since (S M)(S M)' = S (I - v v') S = D - z z'
# whatever |v| is. What the fold's decomposition adds is its own rounding:
# a perturbation e of v of size eps changes D - z z' by S (e z' + z e') S,
# of norm at most 2 eps |z|, which moves mu_k = sigma_k^2 by at most
# 2 eps |S p_k| |z'p_k| and turns the leading K-dimensional subspace by at
# most 2 eps |z| / (mu_K - mu_{K+1}). A target is taken here where these
# errors stay within what the guard allows the downdates (absolute eps at a
# root of at least guard_floor, a subspace with a gap of at least guard_gap):
#   mu_k >= 2 guard_floor |S p_k| |z'p_k|  for k <= Kmax  (this also bounds
#     the own coefficient z'c_K, whose cancellation in the residual it sets),
#   mu_K - mu_{K+1} >= 2 guard_gap |z|     for K in `gaps`,
# and where sigma_Kmax is above the numerical rank's threshold
# (max(shape) eps); targets that fail go to their own SVD. Near the loss of
# rank (|v| near 1) the component along u has mu of order 1 - |v|^2, known
# from the fold's decomposition only to about eps, and it is that component
# which the first test catches once it ranks among the leading Kmax.
#
# The gaps that matter are those of the K the caller needs: chooseK() needs
# every K <= Kmax (the default), the network only K = Kmax. c_K = g(A) z
# for A = D - z z' and g(mu) = 1 / mu on A's K leading eigenvalues, 0 on
# the others; to first order a perturbation E of A changes g(A) by the
# divided differences of g times E's entries p_k'E p_l (Daleckii and
# Krein). Between two leading components that difference is
# -1 / (mu_k mu_l), bounded whatever their gap, which is the size the first
# test bounds already; only between a leading and a trailing one,
# 1 / (mu_k (mu_k - mu_l)), does a gap enter, and the smallest of those is
# the gap at K.

# The increments of c_K for the targets `targets` (columns of the fold's
# regulators): C, r x Kmax x length(targets), holding p_k (p_k'z) / mu_k;
# b, Kmax x length(targets), the increments (p_k'z)^2 / mu_k of z'c_K; and
# ok, whether the target passes the tests above, with the gap tested at each
# K of `gaps`. `shape` is the (training) matrix's dimensions. Targets that
# fail have zero increments.
reduced_svd_components <- function(targets, dec, Kmax, shape, gaps = seq_len(Kmax)) {
  tol <- fast_tolerances
  r <- dec$r
  s <- dec$s
  nt <- length(targets)
  top <- seq_len(Kmax)
  C <- array(0, c(r, Kmax, nt))
  b <- matrix(0, Kmax, nt)
  ok <- logical(nt)
  rank_floor <- rank_tolerance(shape)
  S <- diag(s, r)
  for (col_t in seq_len(nt)) {
    interrupt_point()
    v <- dec$Vt[, targets[col_t]]
    z <- s * v
    SM <- S - tcrossprod(z, v) / (1 + sqrt(max(0, 1 - sum(v^2))))
    dec_t <- La.svd(SM, nu = Kmax, nv = 0)
    sigma <- dec_t$d
    mu <- sigma^2
    following <- c(mu, 0)[top + 1]
    P <- dec_t$u
    pz <- drop(crossprod(P, z))
    Sp <- sqrt(colSums((P * s)^2))
    passes <- sigma[Kmax] > rank_floor &&
      all(mu[top] >= 2 * tol$guard_floor * Sp * abs(pz)) &&
      all(mu[gaps] - following[gaps] >= 2 * tol$guard_gap * sqrt(sum(z^2)) |
            2 * sqrt(sum(z^2)) <= sigma[gaps] + c(sigma, 0)[gaps + 1])
    if (!passes) next
    ok[col_t] <- TRUE
    coef <- pz / mu[top]
    C[, , col_t] <- P * rep(coef, each = r)
    b[, col_t] <- coef * pz
  }
  note_count("reduced", sum(ok))
  list(C = C, b = b, ok = ok)
}
