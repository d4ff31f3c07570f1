# A held-out error at K is the residual sum of squares, on the held-out rows,
# of the least-squares fit on the training rows' first K scores: lm.fit() on
# the scores is the oracle, written apart from the moments and forms used.
heldout_reference <- function(train, held, L, Y, Yheld) {
  vapply(seq_len(ncol(L)), function(K) {
    fit <- lm.fit(train %*% L[, seq_len(K), drop = FALSE], Y)
    coef <- as.matrix(fit$coefficients)
    coef[is.na(coef)] <- 0
    sum((Yheld - held %*% L[, seq_len(K), drop = FALSE] %*% coef)^2)
  }, numeric(1))
}

test_that("a fit's held-out errors are the held-out residuals of its training fit on either route", {
  ns <- asNamespace("Quenlorit")
  set.seed(12)
  X <- matrix(rnorm(30 * 3), 30) %*% matrix(rnorm(3 * 9), 3) + 0.2 * matrix(rnorm(30 * 9), 30)
  cases <- list(
    centred = list(X = X, Kmax = 5),
    # far from centred, as an uncentred fit sees the data: the quadratic form
    # subtracts from held-out sums of squares large next to the errors
    offset = list(X = X + rep(seq(5, 45, length.out = 9), each = 30), Kmax = 4))
  for (name in names(cases)) {
    A <- cases[[name]]$X
    Kmax <- cases[[name]]$Kmax
    test <- seq_len(nrow(A)) %% 4 == 0
    train <- A[!test, ]
    held <- A[test, ]
    R <- 1:5
    out <- 6:ncol(A)
    L <- svd(train[, R])$v[, seq_len(Kmax)]
    ref <- heldout_reference(train[, R], held[, R], L, train[, out], held[, out])
    expect_equal(ns$residual_errors(ns$svd_moments(train[, R], L, train[, out]), held[, R] %*% L, held[, out]),
                 ref, tolerance = 1e-10, info = name)
    G <- crossprod(train)
    H <- crossprod(held)
    expect_equal(ns$quadratic_errors(ns$gram_moments(G[R, R], L, G[R, out]), crossprod(L, H[R, R] %*% L),
                                     crossprod(L, H[R, out]), diag(H)[out]),
                 ref, tolerance = 1e-10, info = name)
    # a target among the regulators, from its own reduced matrix
    i <- 2
    Li <- svd(train[, -i])$v[, seq_len(Kmax)]
    own <- heldout_reference(train[, -i], held[, -i], Li, train[, i], held[, i])
    expect_equal(ns$exact_errors(train, held, i, Kmax), own, tolerance = 1e-10, info = name)
    expect_equal(ns$gram_errors(G, H, i, Kmax), own, tolerance = 1e-10, info = name)
  }
})
