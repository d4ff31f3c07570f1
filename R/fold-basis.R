# A training fold as the curve of K reads it, one object per route, built
# once per fold so that the fold's errors are computed without asking which
# route it took: on the SVD route from the fold's standardised rows
# (svd_fold()), on the cross-product route from its training and held-out
# cross-products (gram_fold()).
#
# For the regulators' training columns X (G = X'X) and held-out ones H
# (H'H), a target y fitted on the loadings L has coefficients
# c = (L'X'y) / diag(L'X'X L) on the scores X L, and its held-out error at K
# is |y_h - H L_K c_K|^2 (y_h its held-out column), which the SVD route forms
# as the residuals themselves and the cross-product route expands as
#   y_h'y_h - 2 c_K'(L_K'H'y_h) + c_K'(L_K'H'H L_K) c_K
# (residual_errors(), quadratic_errors(); coefficients from the training
# moments, moment_coefficients()).
# Each object holds
#   dec           the fold's decomposition of the regulators (NULL where
#                 none is made: the exact method);
#   targets       the targets among the regulators as `dec` numbers them;
#   leave         whether a sampled curve may leave out the targets the
#                 downdates reject (leaves_rejected());
#   heldout()     the held-out products the downdates' errors read
#                 (curve_part()): T = H V S and the targets' held-out columns
#                 on the SVD route, M = S V'H'H and Q = M V S on the other;
#   own_errors(i) the Kmax errors of target i (numbered as in `targets`)
#                 from its own reduced training matrix;
#   loadings()    the regulators' Kmax leading loadings, which the targets
#                 outside the regulators share;
#   outside_errors()  those targets' Kmax errors, summed.

# Fold `test` (logical, over the rows of X) on the SVD route: its statistics
# from the data's sums `sums`, its decomposition from the data's `whole`
# (NULL for the exact method) or kept in `cache$folds[[f]]`.
svd_fold <- function(X, test, sums, standard, whole, layout, Kmax, cache, f) {
  R <- seq_len(layout$nR)
  own <- layout$own
  others <- layout$others
  part <- fold_statistics(X, test, sums, standard)
  stats <- part$stats
  rows <- fold_rows(X, test, stats, if (length(others)) R)
  held_own <- apply_standard(X[test, own, drop = FALSE], column_statistics(stats, own))
  shape <- c(sum(!test), length(R))
  # (a fold's decomposition does not depend on Kmax, its leading loadings
  # for the other targets do: kept for a wider range without them)
  fold <- if (!is.null(cache$folds[[f]])) cache$folds[[f]] else if (!is.null(whole)) {
    training_decomposition(whole, rows$XR, rows$HR, test, standard, stats$spread[R], own,
                           if (length(others)) Kmax, zero = part$zero[R], shape = shape)
  }
  if (!is.null(cache) && !is.null(fold) && !length(others)) cache$folds[[f]] <- fold
  dec <- fold$dec
  leave <- !is.null(dec) && leaves_rejected(layout, dec$r)
  loadings <- function() if (!is.null(fold$L)) fold$L else svd_loadings(rows$XR, Kmax)$L
  list(
    dec = dec,
    targets = seq_along(own),
    leave = leave,
    heldout = function() list(T = fold$T, X = held_own, shape = shape, leave_rejected = leave),
    own_errors = function(i) exact_errors(rows$XR, rows$HR, own[i], Kmax),
    loadings = loadings,
    outside_errors = function() {
      L <- loadings()
      residual_errors(svd_moments(rows$XR, L, rows$train[, others, drop = FALSE]), rows$HR %*% L,
                      rows$held[, others, drop = FALSE])
    })
}

# Fold f on the cross-product route, of `size` observations: fitted from the
# others' cross-products, the data's `total` (and column sums `sums`) less
# its own `parts$G[[f]]`, and tested on its own. Its decomposition and
# held-out products are kept in `cache`.
gram_fold <- function(parts, total, sums, f, size, data, layout, standard, Kmax, cache) {
  R <- seq_len(layout$nR)
  others <- layout$others
  m <- data$m - size
  both <- standardise_gram(total - parts$G[[f]], sums - parts$sums[[f]], m, part_standard(standard), data$names,
                           held = list(G = parts$G[[f]], sums = parts$sums[[f]], m = size))
  Gtrain <- both$G
  Gtest <- both$held
  GR <- Gtrain[R, R, drop = FALSE]
  HR <- Gtest[R, R, drop = FALSE]
  dec <- if (!is.null(cache)) cache$decompositions[[f]]
  if (is.null(dec)) {
    dec <- cross_decomposition(GR, m)
    if (!is.null(cache)) cache$decompositions[[f]] <- dec
  }
  # (kept for a wider range: they cost two n x n x r products; M only at
  # the targets' columns, `column` their place in it)
  heldout <- function() {
    if (!is.null(cache$held[[f]])) return(cache$held[[f]])
    M <- (dec$Vt %*% HR) * dec$s
    column <- integer(length(R))
    column[layout$own] <- seq_along(layout$own)
    held <- list(M = M[, layout$own, drop = FALSE], column = column,
                 Q = (M %*% t(dec$Vt)) * rep(dec$s, each = nrow(M)), g = diag(HR), shape = c(m, length(R)))
    if (!is.null(cache)) cache$held[[f]] <- held
    held
  }
  loadings <- function() shared_loadings(gram_basis(GR, m), dec, Kmax)$L
  list(
    dec = dec,
    targets = layout$own,
    leave = leaves_rejected(layout, length(R)),
    heldout = heldout,
    own_errors = function(i) gram_errors(GR, HR, i, Kmax),
    loadings = loadings,
    outside_errors = function() {
      L <- loadings()
      quadratic_errors(gram_moments(GR, L, Gtrain[R, others, drop = FALSE]), crossprod(L, HR %*% L),
                       crossprod(L, Gtest[R, others, drop = FALSE]), diag(Gtest)[others])
    })
}

# svd_fold() and gram_fold() as fold_runner() builds them, here or on a
# worker: a closure over what every fold shares, taking the fold's number, a
# cache and, on the cross-product route, the fold's own cross-product and
# column sums (`piece`).
svd_fold_builder <- function(X, fold, sums, standard, whole, layout, Kmax) {
  force(X)
  force(fold)
  force(sums)
  force(standard)
  force(whole)
  force(layout)
  force(Kmax)
  function(f, cache, piece) svd_fold(X, fold == f, sums, standard, whole, layout, Kmax, cache, f)
}

gram_fold_builder <- function(total, sums, sizes, data, layout, standard, Kmax, count) {
  force(total)
  force(sums)
  force(sizes)
  force(data)
  force(layout)
  force(standard)
  force(Kmax)
  force(count)
  function(f, cache, piece) {
    parts <- list(G = vector("list", count), sums = vector("list", count))
    parts$G[[f]] <- piece$G
    parts$sums[[f]] <- piece$sums
    gram_fold(parts, total, sums, f, sizes[f], data, layout, standard, Kmax, cache)
  }
}

# Held-out errors at K = 1 ... Kmax of target i from its own reduced training
# matrix, train[, -i], computed as the compiled routine computes a row.
exact_errors <- function(train, held, i, Kmax) {
  Xi <- train[, -i, drop = FALSE]
  L <- svd_loadings(Xi, Kmax)$L
  residual_errors(svd_moments(Xi, L, train[, i, drop = FALSE]), held[, -i, drop = FALSE] %*% L,
                  held[, i, drop = FALSE])
}

# The same from the training and held-out cross-products alone, with the
# loadings of the eigendecomposition of Gtrain[-i, -i]: the quadratic form
# of one target, its terms c_j c_l (L'H'H L)_jl summed over the K x K block
# at each K. (Summed in the order of quadratic_errors() instead, the errors
# of data far from centred, whose held-out sums of squares are large next to
# them, move by a few 1e-12.)
gram_errors <- function(Gtrain, Gtest, i, Kmax) {
  Gi <- Gtrain[-i, -i, drop = FALSE]
  L <- eigen(Gi, symmetric = TRUE)$vectors[, seq_len(Kmax), drop = FALSE]
  coef <- drop(moment_coefficients(gram_moments(Gi, L, Gtrain[-i, i])))
  cross <- drop(crossprod(L, Gtest[-i, i])) * coef
  B <- crossprod(L, Gtest[-i, -i, drop = FALSE] %*% L) * outer(coef, coef)
  quadratic <- vapply(seq_len(Kmax), function(K) sum(B[seq_len(K), seq_len(K)]), numeric(1))
  Gtest[i, i] - 2 * cumsum(cross) + quadratic
}

# The held-out errors, summed over the targets, at K = 1 ... ncol(P) of the
# fit whose training `moments` (the scores' squared norms and their products
# with the targets: svd_moments(), gram_moments()) give the coefficients:
# from the residuals of the targets' held-out columns Y on the held-out
# scores P = H L, each K's from the one before.
residual_errors <- function(moments, P, Y) {
  coef <- moment_coefficients(moments)
  residual <- Y
  vapply(seq_len(ncol(P)), function(k) {
    residual <<- residual - outer(P[, k], coef[k, ])
    sum(residual^2)
  }, numeric(1))
}

# The same as the quadratic form in the held-out cross-products: B = L'H'H L,
# b = L'H'Y and h the targets' held-out sums of squares diag(Y'Y); each K's
# cross and quadratic terms are the one before's and those of component K.
quadratic_errors <- function(moments, B, b, h) {
  coef <- moment_coefficients(moments)
  cross <- 0
  quadratic <- 0
  vapply(seq_len(ncol(B)), function(k) {
    earlier <- seq_len(k - 1)
    cross <<- cross + coef[k, ] * b[k, ]
    quadratic <<- quadratic + B[k, k] * coef[k, ]^2 +
      2 * coef[k, ] * colSums(B[earlier, k] * coef[earlier, , drop = FALSE])
    sum(h - 2 * cross + quadratic)
  }, numeric(1))
}

# The coefficients (components x targets) that the training `moments` give.
moment_coefficients <- function(moments) score_coefficients(moments$products, moments$norms)
