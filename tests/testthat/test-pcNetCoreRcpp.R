test_that("the result is a bare double matrix of n rows and n - 1 columns", {
  X <- matrix(as.double(1:15) + c(0.3, -0.2, 0.9), nrow = 5, ncol = 3)
  B <- pcNetCoreRcpp(X, 1)
  expect_type(B, "double")
  expect_length(B, 6)
  expect_identical(attributes(B), list(dim = c(3L, 2L)))
})

test_that("two columns give the slopes of regressions through the origin", {
  x0 <- c(1, 2, 3, 4.5)
  x1 <- c(2, -1, 0.5, 3)
  B <- pcNetCoreRcpp(cbind(x0, x1), 1)
  expect_equal(B, rbind(sum(x0 * x1) / sum(x1^2), sum(x0 * x1) / sum(x0^2)),
               tolerance = 1e-12)
})

test_that("K = n - 1 gives least squares without intercept", {
  set.seed(11)
  X <- matrix(rnorm(30 * 5), 30, 5)
  expect_equal(pcNetCoreRcpp(X, 4), ols_reference(X), tolerance = 1e-10)
})

test_that("every K in range matches an svd() reference on tall, square and wide data", {
  set.seed(12)
  shapes <- list(tall = c(25, 6), square = c(7, 7), wide = c(4, 9))
  for (shape in names(shapes)) {
    m <- shapes[[shape]][1]
    n <- shapes[[shape]][2]
    X <- matrix(rnorm(m * n), m, n)
    for (K in seq_len(min(m, n - 1))) {
      expect_equal(pcNetCoreRcpp(X, K), pcr_reference(X, K), tolerance = 1e-9,
                   label = sprintf("%s, K = %d", shape, K))
    }
  }
})

test_that("row i lists the other columns in ascending order", {
  # Column 2 is exactly twice column 0 and orthogonal to column 1, so with
  # K = 1 the only large coefficients sit where columns 0 and 2 meet.
  X <- cbind(c(1, 2, 0, 0), c(0, 0, 1, 0.5), c(2, 4, 0, 0))
  B <- pcNetCoreRcpp(X, 1)
  expect_equal(B[1, ], c(0, 0.5), tolerance = 1e-12)   # column 0 on 1, 2
  expect_equal(B[2, ], c(0, 0), tolerance = 1e-12)     # column 1 on 0, 2
  expect_equal(B[3, ], c(2, 0), tolerance = 1e-12)     # column 2 on 0, 1
})

test_that("integer, logical and double inputs of the same values agree", {
  Xi <- matrix(c(3L, 1L, 4L, 1L, 5L, 9L, 2L, 6L, 5L, 3L, 5L, 8L), 4, 3)
  expect_identical(pcNetCoreRcpp(Xi, 2L), pcNetCoreRcpp(Xi + 0, 2L))
  Xl <- matrix(c(TRUE, FALSE, TRUE, TRUE, FALSE, TRUE, TRUE, FALSE, FALSE), 3, 3)
  expect_identical(pcNetCoreRcpp(Xl, 1L), pcNetCoreRcpp(Xl * 1, 1L))
})

test_that("K is converted like an R integer", {
  set.seed(13)
  X <- matrix(rnorm(24), 6, 4)
  expect_identical(pcNetCoreRcpp(X, 2), pcNetCoreRcpp(X, 2L))
  expect_identical(pcNetCoreRcpp(X, TRUE), pcNetCoreRcpp(X, 1L))
  expect_identical(pcNetCoreRcpp(X, 2.9), pcNetCoreRcpp(X, 2L))
  expect_identical(pcNetCoreRcpp(X, as.raw(3)), pcNetCoreRcpp(X, 3L))
})

test_that("degenerate data give the documented numbers", {
  # Every score norm is zero: 0 / 0 everywhere.
  expect_true(all(is.nan(pcNetCoreRcpp(matrix(0, 4, 3), 2))))

  # A zero target column has zero coefficients; the other rows are finite.
  set.seed(14)
  X <- matrix(rnorm(20), 5, 4)
  X[, 3] <- 0
  B <- pcNetCoreRcpp(X, 2)
  expect_identical(B[3, ], c(0, 0, 0))
  expect_true(all(is.finite(B[-3, ])))
})

test_that("a matrix with no columns gives a 0 x 0 double matrix", {
  for (m in c(0L, 3L)) {
    expect_identical(pcNetCoreRcpp(matrix(0, m, 0), 1L), matrix(numeric(0), 0, 0))
  }
})

test_that("the input matrix is left unchanged", {
  set.seed(15)
  X <- matrix(rnorm(18), 6, 3)
  Xi <- matrix(1:18, 6, 3)
  Xn <- X
  Xn[2, 2] <- NaN
  before <- unserialize(serialize(list(X, Xi, Xn), NULL))  # a deep copy
  pcNetCoreRcpp(X, 2)
  pcNetCoreRcpp(Xi, 2)
  caught(pcNetCoreRcpp(X, 9))
  caught(pcNetCoreRcpp(Xn, 1))
  expect_identical(list(X, Xi, Xn), before)
})
