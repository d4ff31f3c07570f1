test_that("pcNetwork() explains what is wrong with X and K", {
  X <- matrix(c(1, 4, 2, 8, 5, 7, 3, 3, 9, 0, 1, 2), 3, 4,
              dimnames = list(c("s1", "s2", "s3"), c("a", "b", "c", "d")))
  cases <- list(
    list(1:5, 1, "X must be a matrix or a data frame .*not an integer vector"),
    list(NULL, 1, "not NULL"),
    list(matrix("a", 2, 2), 1, "X must be numeric, integer or logical; it is a character matrix"),
    list(matrix(1i, 2, 2), 1, "it is a complex matrix"),
    list(data.frame(x = 1:3, y = c("u", "v", "w")), 1,
         "X must have numeric columns only; column 'y' is a character vector"),
    list(data.frame(x = 1:3, f = factor(1:3)), 1, "column 'f' is a factor"),
    list(matrix(1, 3, 1), 1, "X must have at least 2 columns \\(variables\\); it has 1"),
    list(data.frame(), 1, "at least 2 columns .*it has 0"),
    list(matrix(1, 0, 3), 1, "X has no rows \\(observations\\)"),
    list(replace(X, c(5, 9), c(NaN, Inf)), 1,
         "it has 2 NA, NaN or infinite values, the first \\(NaN\\) at row 2 \\('s2'\\), column 2 \\('b'\\)"),
    list(unname(replace(X, 12, NA)), 1,
         "it has 1 NA, NaN or infinite value, the first \\(NA\\) at row 3, column 4$"),
    list(X, 0, "K must be a whole number from 1 to 3 for this X \\(min\\(nrow\\(X\\), ncol\\(X\\) - 1\\) = 3\\), not 0"),
    list(X, 4, "from 1 to 3 .*not 4"),
    list(X, 1.5, "not 1.5"),
    list(X, NA, "not NA"),
    list(X, "2", "not \"2\""),
    list(X, 1:2, "not a value of length 2"),
    list(X[1, , drop = FALSE], 2, "K must be 1 for this X .*not 2")
  )
  for (case in cases) {
    expect_error(pcNetwork(case[[1]], case[[2]]), case[[3]],
                 label = paste(deparse(case[[3]]), collapse = ""))
  }
})

test_that("the exact network holds the core's coefficients cell by cell", {
  set.seed(41)
  X <- matrix(rnorm(12 * 5), 12, 5)
  A <- pcNetwork(X, 2, method = "exact", center = FALSE, scale = FALSE)
  B <- pcNetCoreRcpp(X, 2L)
  expect_identical(dim(A), c(5L, 5L))
  for (i in 1:5) {
    for (j in 1:5) {
      expected <- if (i == j) 0 else B[i, if (j < i) j else j - 1]
      expect_identical(A[i, j], expected, label = sprintf("A[%d, %d]", i, j))
    }
  }
})

test_that("names come from the columns of X, or are V1 ... Vn", {
  set.seed(42)
  X <- matrix(rnorm(30), 10, 3)
  expect_identical(dimnames(pcNetwork(X, 1)), list(c("V1", "V2", "V3"), c("V1", "V2", "V3")))
  colnames(X) <- c("TP53", "MYC", "EGFR")
  expect_identical(dimnames(pcNetwork(X, 1)), list(colnames(X), colnames(X)))
})

test_that("data frames, integer, logical and sparse inputs give the dense result", {
  set.seed(43)
  # (+ 0 turns the -0 that round() leaves into 0, as integer storage would)
  X <- matrix(round(rnorm(40) * 3) + 0, 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  dense <- pcNetwork(X, 2)
  expect_identical(pcNetwork(as.data.frame(X), 2), dense)
  storage.mode(X) <- "integer"
  expect_identical(pcNetwork(X, 2L), dense)
  expect_identical(pcNetwork(X > 0, 1), pcNetwork((X > 0) + 0, 1))

  skip_if_not_installed("Matrix")
  X[abs(X) < 2] <- 0L
  sparse <- Matrix::Matrix(X + 0, sparse = TRUE)
  expect_s4_class(sparse, "sparseMatrix")
  # sparse data take the cross-product route; through the SVD route they are
  # the dense matrix exactly
  expect_network_equal(pcNetwork(sparse, 2), pcNetwork(X + 0, 2), tol = 1e-12)
  expect_identical(pcNetwork(sparse, 2, route = "svd"), pcNetwork(X + 0, 2))
})

test_that("transpose = TRUE reads matrices laid out variables x observations", {
  X <- simExpression[1:60, 1:12]
  G <- t(X)
  expect_identical(pcNetwork(G, 3, transpose = TRUE), pcNetwork(X, 3))
  expect_identical(pcEdges(as.data.frame(G), 3, top = 10, transpose = TRUE), pcEdges(X, 3, top = 10))
  # (a range this short ends at its edge, which each call warns of)
  expect_identical(suppressWarnings(chooseK(G, Kmax = 6, transpose = TRUE))$curve,
                   suppressWarnings(chooseK(X, Kmax = 6))$curve)
  if (requireNamespace("Matrix", quietly = TRUE)) {
    S <- Matrix::Matrix(round(pmax(G, 0), 1), sparse = TRUE)
    expect_equal(pcNetwork(S, 3, transpose = TRUE, route = "crossprod"),
                 pcNetwork(t(as.matrix(S)), 3, route = "crossprod"), tolerance = 1e-10)
  }
  unnamed <- unname(G)
  expect_identical(colnames(pcNetwork(unnamed, 2, transpose = TRUE)), sprintf("V%d", 1:12))
  cases <- list(
    list(quote(pcNetwork(G, 3, transpose = NA)), "transpose must be TRUE or FALSE, not NA"),
    list(quote(pcNetwork(G[1, , drop = FALSE], 1, transpose = TRUE)),
         "X must have at least 2 rows \\(variables, with transpose = TRUE\\); it has 1"),
    list(quote(pcNetwork(G, 60, transpose = TRUE)),
         "K must be a whole number from 1 to 11 for this X \\(min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 11\\)"),
    list(quote(chooseK(G, folds = 100, transpose = TRUE)), "the number of columns \\(samples or cells\\)")
  )
  for (case in cases) expect_error(eval(case[[1]]), case[[2]])
})
