# The network's rows from a target's components. Target i's row holds the
# principal-component coefficients of y = X[, i] on its reduced matrix's K
# leading components: with loadings L and scores S = X_i L, the
# coefficients L c with c_k = S_k'y / |S_k|^2. They come from the downdates'
# roots (fast_rows(), as h S, downdate.R), from the SVD of the reduced
# matrix's middle factor (reduced_rows(), reduced-svd.R), or, for targets
# that are not regulators, from the regulators' own K leading loadings
# (shared_rows()); a target the guard rejects, and each target of the exact
# engine's selections, from its own reduced matrix: X[, -i] or the
# cross-product's G[-i, -i] (fallback_row()). What a route's columns give
# for the regression, |S_k|^2 and S_k'y, is theirs to compute (basis.R:
# svd_moments(), gram_moments()); the coefficients from them are
# component_rows()'s.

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
  fit <- gram_loadings(Gi, m, K)
  full <- numeric(ncol(G))
  full[-i] <- component_rows(fit$L, gram_moments(Gi, fit$L, G[-i, i]))
  list(row = full, rank_short = fit$short)
}

# Row i of the network from its own reduced matrix, taken from what the
# route has (basis.R). A decomposition per target takes seconds on large
# data, so loops over targets are interrupted here.
fallback_row <- function(basis, i, K) {
  interrupt_point()
  note_count("own")
  basis$own_row(i, K)
}

# The rows of the targets `own` from their own reduced matrices, as a
# length(own) x n matrix.
fallback_rows <- function(basis, own, K) {
  do.call(rbind, lapply(own, function(i) fallback_row(basis, i, K)$row))
}

# The n x (n - 1) coefficients of the compiled routine as an n x n matrix with
# a zero diagonal: row i of B lists the columns j != i in ascending order, so
# column j of A holds B[i, j - 1] above the diagonal (i < j) and B[i, j]
# below it. Filled column by column, which takes no n x n temporaries.
expand_network <- function(B, variables) {
  n <- length(variables)
  A <- matrix(0, n, n)
  for (j in seq_len(n)) {
    if (j > 1) A[seq_len(j - 1), j] <- B[seq_len(j - 1), j - 1]
    if (j < n) A[seq.int(j + 1, n), j] <- B[seq.int(j + 1, n), j]
    interrupt_point()
  }
  dimnames(A) <- list(variables, variables)
  A
}

# Rows of the network for the targets `targets`, as a length(targets) x n
# matrix, and which of them the guard rejected (their rows are left zero).
# With product = FALSE, `rows` holds instead their factor F (length(targets)
# x r), rows = F %*% dec$Vt before the targets' own cells are set to zero.
# `shape`, the data's dimensions, is given on the SVD route only: there the
# guard also passes narrow gaps that the roots' residuals resolve, and the
# targets it rejects take their rows from their reduced matrix's middle
# factor where that is accurate (reduced_rows()).
fast_rows <- function(targets, dec, K, product = TRUE, shape = NULL, ...) {
  nt <- length(targets)
  resolve <- !is.null(shape)
  down <- downdates(targets, dec, K)
  far <- far_poles(down, K)
  if (is.null(far) || length(far$cols) == nt) {
    part <- downdate_coefficients(down, dec, K, far, resolve = resolve)
    H <- part$H
    ok <- part$ok
  } else {
    # the targets whose poles the split does not fit take the plain sums
    rest <- seq_len(nt)[-far$cols]
    H <- matrix(0, nrow(dec$Vt), nt)
    ok <- logical(nt)
    part <- downdate_coefficients(downdate_columns(down, far$cols), dec, K, far, resolve = resolve)
    H[, far$cols] <- part$H
    ok[far$cols] <- part$ok
    part <- downdate_coefficients(downdate_columns(down, rest), dec, K, resolve = resolve)
    H[, rest] <- part$H
    ok[rest] <- part$ok
  }
  rm(down, part)
  if (resolve && !all(ok)) {
    rejected <- which(!ok)
    reduced <- reduced_rows(targets[rejected], dec, K, shape)
    taken <- rejected[reduced$ok]
    H[, taken] <- reduced$H[, reduced$ok, drop = FALSE]
    ok[taken] <- TRUE
  }
  # (H holds h S; the plain product of t(H S) and V' runs markedly faster
  # than crossprod() on the reference BLAS)
  rows <- t(H)
  if (product) {
    rows <- rows %*% dec$Vt
    rows[cbind(seq_len(nt), targets)] <- 0
  }
  list(targets = targets, rows = rows, fallback = targets[!ok])
}

# h S (r x length(targets), as downdate_coefficients() gives it) for targets
# of the SVD route from the SVD of their reduced matrix's middle factor
# (reduced_svd_components(), with the gap tested at K alone): h = c_K, the
# sum of its K increments p_k (p_k'z) / mu_k. `ok` says which targets its
# tests accept (the others' columns are zero). Its increments are
# r x K x targets, so the targets go through it in blocks of about 2^22
# numbers.
reduced_rows <- function(targets, dec, K, shape) {
  r <- nrow(dec$Vt)
  H <- matrix(0, r, length(targets))
  ok <- logical(length(targets))
  block <- max(1L, floor(2^22 / (r * K)))
  for (b in split(seq_along(targets), (seq_along(targets) - 1L) %/% block)) {
    part <- reduced_svd_components(targets[b], dec, K, shape, gaps = K)
    taken <- which(part$ok)
    if (!length(taken)) next
    h <- matrix(0, r, length(taken))
    for (k in seq_len(K)) h <- h + part$C[, k, taken]
    H[, b[taken]] <- h * dec$s
    ok[b[taken]] <- TRUE
  }
  list(H = H, ok = ok)
}

# The regulators' K leading loadings: those of the decomposition `dec` where
# it has K of them, and otherwise from a decomposition of their own (K above
# the regulators' numerical rank, which `short` reports). `basis` is the
# regulators' columns as basis.R makes them.
shared_loadings <- function(basis, dec, K) {
  if (!is.null(dec) && K <= dec$r) return(list(L = t(dec$Vt[seq_len(K), , drop = FALSE]), short = FALSE))
  basis$loadings(K)
}

# The K leading loadings of the columns X from their SVD, and whether K
# exceeds their numerical rank.
svd_loadings <- function(X, K) {
  own <- La.svd(X, nu = 0, nv = K)
  list(L = t(own$vt[seq_len(K), , drop = FALSE]), short = rank_short(own$d, dim(X), K))
}

# The same from the cross-product G of data with m observations, from its
# eigendecomposition.
gram_loadings <- function(G, m, K) {
  eig <- eigen(G, symmetric = TRUE)
  list(L = eig$vectors[, seq_len(K), drop = FALSE], short = K > gram_rank(eig$values, m, ncol(G)))
}

# The scores' squared norms and their products with the targets, from the
# columns X and the targets' columns `others` (scores S = X L), or from the
# cross-product G and the targets' cross-products with the columns.
svd_moments <- function(X, L, others) {
  S <- X %*% L
  list(norms = colSums(S^2), products = crossprod(S, others))
}

gram_moments <- function(G, L, others) {
  list(norms = colSums(L * (G %*% L)), products = crossprod(L, others))
}

# The rows of targets that are not among the regulators, which share the
# regulators' K leading components (loadings L), computed as the compiled
# routine computes a row from the loadings: coefficients L (S'y /
# colSums(S^2)), with `others` the targets' columns or cross-products as
# the route has them (basis.R).
shared_rows <- function(basis, L, others) component_rows(L, basis$moments(L, others))

# The rows (targets x loadings' rows) of the coefficients L c on the
# components, c their coefficients from `moments` (norms and products).
component_rows <- function(L, moments) t(L %*% score_coefficients(moments$products, moments$norms))

# The coefficients of targets on components: their products with the
# components' scores (components x targets, or a vector for one target)
# over the scores' squared norms `norms`. A direction that the other
# variables do not span at all (K above the rank of the reduced matrix, with
# exactly zero scores) contributes nothing, where X's own rounding gives a
# finite coefficient.
score_coefficients <- function(products, norms) {
  coef <- products / norms
  coef[rep_len(norms == 0, length(coef))] <- 0
  coef
}
