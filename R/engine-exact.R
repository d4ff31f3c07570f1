# The exact engine: one singular value decomposition per target, in the
# compiled routine for the whole network, or in R for each target of a
# selection (exact_row(), network-rows.R, which also gives the fast engine's
# rejected targets their rows).

# The whole network by the compiled routine, as an n x n matrix, with the
# warning about reduced matrices of rank below K.
exact_network <- function(X, K) {
  A <- expand_network(pcNetCoreRcpp(X, K), colnames(X))
  warn_rank_short(exact_rank_short(X, K), ncol(X), K)
  A
}

# Which targets' reduced matrices have numerical rank below K. Removing a
# column lowers the rank by at most one, so only when K is X's own rank does
# this depend on the target: then the targets whose column lies outside the
# span of the others (leverage 1 in X's row space) are checked one by one.
exact_rank_short <- function(X, K) {
  n <- ncol(X)
  r <- numerical_rank(La.svd(X, nu = 0, nv = 0)$d, dim(X))
  if (K < r) return(integer())
  if (K > r) return(seq_len(n))
  V <- t(La.svd(X, nu = 0, nv = r)$vt[seq_len(r), , drop = FALSE])
  candidates <- which(rowSums(V^2) > 1 - leverage_slack)
  short <- vapply(candidates, function(i) {
    interrupt_point()
    Xi <- X[, -i, drop = FALSE]
    rank_short(La.svd(Xi, nu = 0, nv = 0)$d, dim(Xi), K)
  }, logical(1))
  candidates[short]
}

# The exact network for a selection of regulators and targets, on the
# centred and scaled data where asked: the compiled routine for the whole
# network, and otherwise each regulator target's row from its own reduced
# matrix and the other targets' rows from one decomposition of the
# regulators' columns.
exact_selected <- function(data, K, selection, standard) {
  X <- standardise_dense(dense_data(data), standard)
  if (!selection$given) return(exact_network(X, K))
  R <- selection$regulators
  XR <- X[, R, drop = FALSE]
  sides <- target_sides(selection)
  inside <- sides$inside
  outside <- sides$outside
  A <- matrix(0, length(selection$targets), length(R),
              dimnames = list(colnames(X)[selection$targets], colnames(X)[R]))
  short <- integer()
  for (p in inside) {
    interrupt_point()
    own_row <- exact_row(XR, selection$self[p], K)
    A[p, ] <- own_row$row
    if (own_row$rank_short) short <- c(short, p)
  }
  if (length(outside)) {
    basis <- svd_basis(XR)
    loadings <- basis$loadings(K)
    A[outside, ] <- shared_rows(basis, loadings$L, X[, selection$targets[outside], drop = FALSE])
    if (loadings$short) short <- c(short, outside)
  }
  warn_rank_short(sort(short), nrow(A), K)
  A
}
