# K = "auto": the K of smallest cross-validated error, from chooseK()'s curve.

# (a long choice's note of its progress, which a busy machine can bring on,
# is left out)
auto_K <- function(expr) {
  said <- NULL
  value <- withCallingHandlers(expr, message = function(m) {
    if (!inherits(m, "quenlorit_progress")) said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  list(value = value, K = attr(value, "K"), message = said)
}

test_that("with few targets the choice is chooseK()'s over every target, on every route", {
  skip_on_cran()
  set.seed(11)
  # five hidden factors, so the curve has a clear minimum
  X <- low_rank(120, 40, 5) + 0.3 * normal_matrix(120, 40)
  colnames(X) <- sprintf("g%02d", seq_len(40))
  sparse <- if (requireNamespace("Matrix", quietly = TRUE)) Matrix::Matrix(X, sparse = TRUE)
  cases <- list(
    list(label = "dense", args = list(X = X)),
    list(label = "exact", args = list(X = X, method = "exact")),
    list(label = "crossprod", args = list(X = X, route = "crossprod")),
    list(label = "centred and scaled", args = list(X = X, center = TRUE, scale = TRUE)),
    list(label = "regulators and targets",
         args = list(X = X, regulators = 1:25, targets = c(3, 30, 8, 39))),
    list(label = "sparse", args = list(X = sparse, scale = TRUE))
  )
  for (case in cases) {
    if (is.null(case$args$X)) next
    expected <- suppressMessages(do.call(chooseK, case$args))$K
    got <- auto_K(do.call(pcNetwork, case$args))
    expect_identical(got$K, expected, label = case$label)
    expect_match(got$message, sprintf("^K = %d, chosen by 5-fold cross-validation over K = 1 \\.\\.\\. \\d+; give K = %d to skip",
                                      expected, expected), label = case$label)
    # The network takes over the choice's decomposition (the SVD route: the
    # same network to the bit) or its one pass's cross-product (summed fold
    # by fold: the same to rounding)
    same <- if (case$label %in% c("crossprod", "sparse")) {
      function(a, b, label) expect_equal(a, b, tolerance = 1e-12, label = label)
    } else {
      expect_identical
    }
    fixed <- do.call(pcNetwork, c(case$args, list(K = expected)))
    same(unclass(got$value)[, ], fixed[, ], label = case$label)
    edges <- auto_K(do.call(pcEdges, c(case$args, list(top = 30))))
    expect_identical(edges$K, expected, label = case$label)
    same(`attr<-`(edges$value, "K", NULL), do.call(pcEdges, c(case$args, list(K = expected, top = 30))),
         label = case$label)
  }
})

test_that("a whole-number K or a chooseK() result gives the network without a choice", {
  X <- simExpression
  expect_silent(A <- pcNetwork(X, K = 3))
  expect_null(attr(A, "K"))
  expect_silent(e <- pcEdges(X, 3, top = 5))
  expect_null(attr(e, "K"))
  expect_error(pcNetwork(X, K = "Auto"), "K must be \"auto\" or a whole number, not \"Auto\"")
  expect_error(pcNetwork(X, K = NA), "K must be a whole number from 1 to 29")
})

test_that("the choice leaves the random-number state as it was", {
  X <- simExpression
  set.seed(5)
  before <- .Random.seed
  suppressMessages(pcNetwork(X))
  expect_identical(.Random.seed, before)
  # nor does it make one where there was none
  rm(".Random.seed", envir = globalenv())
  suppressMessages(pcEdges(X, top = 3))
  expect_false(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  set.seed(5)
})

test_that("many targets are sampled, and the choice agrees with the full curve", {
  skip_on_cran()
  set.seed(3)
  # six hidden factors
  X <- low_rank(150, 420, 6) + 0.5 * normal_matrix(150, 420)
  got <- auto_K(pcNetwork(X))
  expect_match(got$message, "over K = 1 \\.\\.\\. \\d+ \\(on 100 of the 420 targets\\); give K")
  expect_identical(got$K, suppressMessages(chooseK(X))$K)
  expect_identical(got$K, 6L)
})

test_that("where the smallest error is at Kmax the range widens up to the bound", {
  skip_on_cran()
  set.seed(8)
  # 130 variables mixing 129 factors of equal strength: each target needs
  # all of them, so the error falls until K = n - 1 = 129, beyond the first
  # range of 100
  X <- normal_matrix(600, 129) %*% normal_matrix(129, 130) + 0.05 * normal_matrix(600, 130)
  got <- auto_K(pcEdges(X, top = 5))
  expect_identical(got$K, 129L)
  expect_match(got$message, "over K = 1 \\.\\.\\. 129 \\(on 100 of the 130 targets\\);")
  # chooseK() says when its range stopped short of the best K (on a few
  # targets, which need all 129 factors as much)
  expect_warning(cv <- chooseK(X, Kmax = 40, targets = 1:10), "the smallest error is at K = Kmax = 40")
  expect_identical(cv$K, 40L)
  expect_silent(cv <- chooseK(X, Kmax = 129, targets = 1:10))
  expect_identical(cv$K, 129L)
})

test_that("where only K = 1 is possible it is chosen, on both routes", {
  set.seed(9)
  X <- cbind(a = rnorm(40), b = rnorm(40))
  # each variable regressed through the origin on the other, its one component
  closed <- matrix(c(0, sum(X[, 1] * X[, 2]) / sum(X[, 1]^2),
                     sum(X[, 1] * X[, 2]) / sum(X[, 2]^2), 0), 2, dimnames = list(colnames(X), colnames(X)))
  for (route in c("svd", "crossprod")) {
    got <- auto_K(pcNetwork(X, route = route, center = FALSE, scale = FALSE))
    expect_equal(got$value, closed, tolerance = 1e-12, ignore_attr = "K", label = route)
    expect_identical(got$K, 1L, label = route)
    cv <- chooseK(X, Kmax = 1, route = route, center = FALSE, scale = FALSE)
    expect_identical(c(cv$K, nrow(cv$curve), dim(cv$fold_errors)), c(1L, 1L, 1L, 5L), label = route)
  }
})

test_that("the choice is the same under a multisession plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  expected <- auto_K(pcEdges(simExpression, top = 10))
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan))
  old <- options(quenlorit.chunk.size = 7)
  on.exit(options(old), add = TRUE)
  got <- auto_K(pcEdges(simExpression, top = 10))
  expect_identical(got$K, expected$K)
  expect_identical(got$value, expected$value)
})

test_that("a wider range and the network reuse the folds' one pass", {
  skip_on_cran()
  skip_if_not_installed("Matrix")
  set.seed(8)
  X <- normal_matrix(1500, 129) %*% normal_matrix(129, 130) + 0.05 * normal_matrix(1500, 130)
  S <- Matrix::Matrix(X * (abs(X) > 0.5), sparse = TRUE)
  run <- Quenlorit:::counted(auto_K(pcEdges(S, top = 5, route = "crossprod")))
  got <- run$value
  # Kmax 30, 120 and 129 from one pass, and the network at K = 129 from its sum
  expect_match(got$message, "over K = 1 \\.\\.\\. 129 ")
  expect_identical(run$counts$cross_product_passes, 1L)
})

test_that("folds run on the workers give the same choice and reuse their pieces for a wider range", {
  skip_on_cran()
  skip_if_not_installed("Matrix")
  skip_if_not_installed("future")
  set.seed(8)
  X <- normal_matrix(600, 69) %*% normal_matrix(69, 70) + 0.05 * normal_matrix(600, 70)
  S <- Matrix::Matrix(X * (abs(X) > 0.5), sparse = TRUE)
  # the range widens (30, then 69) on both routes
  calls <- list(svd = function() pcEdges(X, top = 20), crossprod = function() pcEdges(S, top = 20, route = "crossprod"))
  expected <- lapply(calls, function(call) auto_K(call()))
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan))
  for (route in names(calls)) {
    got <- auto_K(calls[[route]]())
    expect_match(got$message, "over K = 1 \\.\\.\\. 69;", label = route)
    expect_identical(got$K, expected[[route]]$K, label = route)
    expect_equal(got$value, expected[[route]]$value, tolerance = 1e-12, label = route)
  }
})
