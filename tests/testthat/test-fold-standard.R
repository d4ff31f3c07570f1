# A training fold's means and spreads from sums over the data less its
# held-out rows, against those of its training rows computed directly, with
# columns the difference cannot resolve: constant or zero on the training
# rows, seen in held-out rows alone, far from zero.

test_that("a fold's statistics and zero columns are those of its own training rows", {
  set.seed(31)
  X <- normal_matrix(40, 8)
  test <- (seq_len(40) - 1L) %% 5L == 0L
  X[!test, 2] <- 3.25                  # constant on the training rows
  X[!test, 3] <- 0                     # zero on them, seen in held-out rows alone
  X[, 4] <- 1e5 + 1e-3 * X[, 4]        # far from zero, little spread
  X[, 5] <- 0                          # zero everywhere
  X[test, 6] <- X[test, 6] + 1e4       # held-out rows hold nearly all its square
  for (center in c(FALSE, TRUE)) for (scale in c(FALSE, TRUE)) {
    label <- sprintf("center = %s, scale = %s", center, scale)
    standard <- list(center = center, scale = scale)
    sums <- Quenlorit:::data_sums(X, center)
    got <- Quenlorit:::fold_statistics(X, test, sums, standard)
    train <- X[!test, , drop = FALSE]
    mu <- if (center) colMeans(train)
    spread <- if (scale) {
      ss <- colSums((if (center) sweep(train, 2, mu) else train)^2)
      ifelse(ss == 0, 1, sqrt(ss / (nrow(train) - 1)))
    }
    expect_equal(got$stats$mu, mu, tolerance = 1e-12, label = label)
    expect_equal(got$stats$spread, spread, tolerance = 1e-12, label = label)
    standardised <- Quenlorit:::apply_standard(train, got$stats)
    expect_identical(got$zero, colSums(standardised != 0) == 0, label = label)
    expect_identical(which(got$zero), if (center) c(2L, 3L, 5L) else c(3L, 5L), label = label)
  }
})
