# A training fold's decomposition from the decomposition of the whole data,
# for the curve of K (chooseK(), K = "auto"), instead of an SVD of each fold.
#
# The data's columns, standardised as the network standardises them, are
# X = B V' with B = U S (m x r) and V' (fast_decomposition() with its
# scores). Let X0 = X D + 1 mu' be the data as given (D the data's spreads,
# mu its means; D = I, mu = 0 where they are not asked for). A fold's
# training rows T, centred by their own means mu_T, are
#   X0_T - 1 mu_T' = (B_T - 1 b') V' D,   b = colMeans(B_T),
# since the data's own centring cancels (without centring, b = 0), and its
# held-out rows H, centred by the same means, are (B_H - 1 b') V' D: every
# row stays in the row space of V'. Scaled by the fold's own spreads D_T,
# the training matrix is
#   A = B_c V' E,   B_c = B_T - 1 b',   E = D D_T^-1 (E = I unscaled).
# With E V = Q R (R the Cholesky factor of V' E^2 V, r x r), A = (B_c R') Q',
# and the SVD of the small matrix B_c R' = W Sigma P' (m_T x r) gives A's
# singular values Sigma and right singular vectors Q P = E V F, F = R^-1 P:
# the fold's row of variable j is e_j V[j, ] F, formed only for the
# variables the curve needs (r_f r numbers each, where the fold's own SVD
# costs m_T n min(m_T, n)). Unscaled, R = I and F = P. A held-out block
# H = B_h V' E (B_h = B_H - 1 b') has H Q P = B_h R' P, so its products with
# the fold's singular vectors, T = H V_f S_f (the downdates' held-out form),
# come from the small matrices too.
#
# Accuracy. B V' is X to the rounding of its SVD (the singular values dropped
# below the numerical rank are rounding noise), so the fold's singular values
# and vectors are those of its own SVD to rounding: the same numerical rank
# rule applies to Sigma, with the fold's shape. The Cholesky factor carries
# E's condition squared, (max e / min e)^2; where the fold's spreads differ
# from the data's by more than fold_spread_ratio the fold is decomposed on
# its own instead (cv-errors.R).

# The fold of training rows `train` (logical, over the data's observations)
# from the data's decomposition `whole` (with its scores): centred by its own
# means where `center`, and scaled by `ratio` = e (the data's spread over the
# fold's, one per column of V'; NULL unscaled). `shape` is the fold's
# training matrix's dimensions. Returns the fold's decomposition without
# V' (as fast_decomposition() gives it otherwise), with what fold_columns()
# and fold_projections() need.
fold_decomposition <- function(whole, train, center, ratio, shape) {
  B <- whole$scores[train, , drop = FALSE]
  b <- if (center) colMeans(B)
  if (center) B <- B - rep(b, each = nrow(B))
  R <- if (!is.null(ratio) && whole$r) chol(tcrossprod(whole$Vt * rep(ratio, each = whole$r)))
  small <- if (is.null(R)) B else B %*% t(R)
  svd_small <- La.svd(small, nu = 0, nv = min(dim(small)))
  sigma <- svd_small$d
  r <- numerical_rank(sigma, shape)
  keep <- seq_len(r)
  P <- t(svd_small$vt[keep, , drop = FALSE])
  s <- sigma[keep] / if (r) sigma[1] else 1
  d <- s^2
  cluster <- cumsum(c(TRUE, -diff(d) > fast_tolerances$cluster))
  list(s = s, d = d, r = r, cluster = cluster, clustered = anyDuplicated(cluster) > 0,
       P = P, F = if (is.null(R)) P else backsolve(R, P), R = R, center = b, ratio = ratio)
}

# The fold's V' (r_f x length(columns)) at the data's columns `columns`, or
# only its leading `rows`; `zero` flags the columns that are zero in the
# fold's training matrix, whose entries are set to exactly zero (as
# fast_decomposition() sets them).
fold_columns <- function(fold, whole, columns, zero, rows = seq_len(fold$r)) {
  Vt <- whole$Vt[, columns, drop = FALSE]
  if (!is.null(fold$ratio)) Vt <- Vt * rep(fold$ratio[columns], each = nrow(Vt))
  Vt <- crossprod(fold$F[, rows, drop = FALSE], Vt)
  if (any(zero)) Vt[, zero] <- 0
  Vt
}

# T = H V_f S_f for the held-out rows `held` (logical, over the data's
# observations), with the fold's scaled singular values.
fold_projections <- function(fold, whole, held) {
  B <- whole$scores[held, , drop = FALSE]
  if (!is.null(fold$center)) B <- B - rep(fold$center, each = nrow(B))
  if (!is.null(fold$R)) B <- B %*% t(fold$R)
  (B %*% fold$P) * rep(fold$s, each = nrow(B))
}
