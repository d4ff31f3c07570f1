# The exact engine: one singular value decomposition per target, in the
# compiled routine for the whole network, or in R for single targets that the
# fast engine hands back.

# Row i of the network (length n, zero at i) from the SVD of X[, -i], computed
# the way the compiled routine computes it: loadings L = V_K, scores S = Xi L,
# W = S / colSums(S^2), b = L W' y. Also says whether K exceeds the numerical
# rank of the reduced matrix.
exact_row <- function(X, i, K) {
  Xi <- X[, -i, drop = FALSE]
  dec <- La.svd(Xi, nu = 0, nv = K)
  L <- t(dec$vt[seq_len(K), , drop = FALSE])
  S <- Xi %*% L
  W <- S / rep(colSums(S^2), each = nrow(S))
  b <- L %*% crossprod(W, X[, i])
  full <- numeric(ncol(X))
  full[-i] <- b
  list(row = full, rank_short = rank_short(dec$d, dim(Xi), K))
}

# Row i of the network from the cross-product G = X'X alone, for the
# cross-product route: the reduced matrix's loadings L are the K leading
# eigenvectors of G[-i, -i] = X_i'X_i, the scores' squared norms are
# diag(L' G[-i, -i] L) and their products with y are L' G[-i, i], so the row
# is computed as the compiled routine computes it from X_i, without X_i.
gram_row <- function(G, i, K, m) {
  Gi <- G[-i, -i, drop = FALSE]
  eig <- eigen(Gi, symmetric = TRUE)
  L <- eig$vectors[, seq_len(K), drop = FALSE]
  norms <- colSums(L * (Gi %*% L))
  coef <- score_coefficients(crossprod(L, G[-i, i]), norms)
  b <- L %*% coef
  full <- numeric(ncol(G))
  full[-i] <- b
  list(row = full, rank_short = K > gram_rank(eig$values, m, ncol(G) - 1L))
}

# Row i of the network from its own reduced matrix, taken from what the route
# has: X itself (basis$X) or its cross-product (basis$G).
fallback_row <- function(basis, i, K) {
  if (!is.null(basis$X)) exact_row(basis$X, i, K) else gram_row(basis$G, i, K, basis$m)
}

# The n x (n - 1) coefficients of the compiled routine as an n x n matrix with
# a zero diagonal: row i of B lists the columns j != i in ascending order, which
# is the column-major order of the off-diagonal cells of t(A).
expand_network <- function(B, variables) {
  n <- length(variables)
  At <- matrix(0, n, n)
  At[row(At) != col(At)] <- t(B)
  A <- t(At)
  dimnames(A) <- list(variables, variables)
  A
}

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
    Xi <- X[, -i, drop = FALSE]
    rank_short(La.svd(Xi, nu = 0, nv = 0)$d, dim(Xi), K)
  }, logical(1))
  candidates[short]
}

warn_rank_short <- function(short, n, K) {
  if (!length(short)) return(invisible())
  warning(sprintf(paste("K = %d exceeds the numerical rank of the other variables for %d of %d",
                        "targets; their coefficients are set by rounding errors"),
                  K, length(short), n), call. = FALSE)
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
  inside <- which(!is.na(selection$self))
  outside <- which(is.na(selection$self))
  A <- matrix(0, length(selection$targets), length(R),
              dimnames = list(colnames(X)[selection$targets], colnames(X)[R]))
  short <- integer()
  for (p in inside) {
    own_row <- exact_row(XR, selection$self[p], K)
    A[p, ] <- own_row$row
    if (own_row$rank_short) short <- c(short, p)
  }
  if (length(outside)) {
    loadings <- shared_loadings(list(X = XR), NULL, K)
    A[outside, ] <- shared_rows(list(X = XR), loadings$L, X[, selection$targets[outside], drop = FALSE])
    if (loadings$short) short <- c(short, outside)
  }
  warn_rank_short(sort(short), nrow(A), K)
  A
}
