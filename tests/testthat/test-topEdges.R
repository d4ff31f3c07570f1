test_that("topEdges() orders by absolute coefficient, ties by target then predictor", {
  A <- matrix(c( 0,   -3,  1,
                 2,    0, -2,
                 3,  0.5,  0), 3, 3, byrow = TRUE,
              dimnames = list(c("x", "y", "z"), c("x", "y", "z")))
  edges <- topEdges(A, 6)
  expect_identical(names(edges), c("target", "predictor", "coefficient"))
  expect_identical(paste(edges$target, edges$predictor),
                   c("x y", "z x", "y x", "y z", "x z", "z y"))
  expect_identical(edges$coefficient, c(-3, 3, 2, -2, 1, 0.5))
  expect_identical(nrow(topEdges(A, 2)), 2L)
  expect_identical(nrow(topEdges(A, 100)), 6L)
  expect_identical(nrow(topEdges(A, 0)), 0L)
})

test_that("topEdges() names unnamed networks, puts NaN last and checks its arguments", {
  A <- matrix(c(0, NaN, 0.1, 0), 2, 2)
  edges <- topEdges(A)
  expect_identical(edges$target, c("V1", "V2"))
  expect_identical(edges$coefficient, c(0.1, NaN))
  expect_error(topEdges(matrix(1, 2, 3)), "square,.*or targets x regulators with row and column names")
  expect_error(topEdges(A, -1), "n must be a single whole number")
  expect_error(topEdges(A, 1.5), "not 1.5")
})

test_that("the example's true edges are recovered", {
  A <- pcNetwork(simExpression, K = 3)
  strongest <- colnames(A)[apply(abs(A), 1, which.max)]
  names(strongest) <- rownames(A)
  expect_identical(unname(strongest[simEdges$target]), simEdges$predictor)
  # with the true sign, and all of them among the strongest 100 of 870 edges
  recovered <- A[cbind(simEdges$target, simEdges$predictor)]
  expect_identical(sign(recovered), sign(simEdges$coefficient))
  top <- topEdges(A, 100)
  expect_true(all(paste(simEdges$target, simEdges$predictor) %in%
                    paste(top$target, top$predictor)))
})

test_that("the strongest keys of many are every key at least the top-th largest", {
  strongest <- Quenlorit:::strongest
  # an oracle by a full ordering
  oracle <- function(key, top) {
    if (top == 0) return(integer())
    sort(which(key >= sort(key, decreasing = TRUE)[min(top, length(key))]))
  }
  set.seed(3)
  n <- 2e5
  cases <- list(
    list(name = "distinct", key = abs(rnorm(n)), top = 150),
    list(name = "ties at the bound", key = round(abs(rnorm(n)), 1), top = 150),
    list(name = "non-edges below", key = c(rep(-2, n - 100), abs(rnorm(100))), top = 150),
    list(name = "increasing, where a sample of every step-th key misleads", key = sort(abs(rnorm(n))), top = 150),
    list(name = "large at the sampled positions only", key = replace(rep(0, n), seq(1, n, by = 4), 1:(n / 4)), top = 2000),
    list(name = "one", key = abs(rnorm(n)), top = 1))
  for (case in cases) {
    expect_identical(strongest(case$key, case$top), oracle(case$key, case$top), label = case$name)
  }
})
