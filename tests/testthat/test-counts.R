test_that("counted() gives the paths a network's targets took and leaves no counting behind", {
  set.seed(52)
  X <- matrix(rnorm(30 * 8), 30, 8, dimnames = list(NULL, paste0("g", 1:8)))
  # rank 7: at K = 7 the targets outside the span of the others go to their
  # own reduced matrices
  X[, 3] <- X[, 1] + X[, 2]
  state <- Quenlorit:::count_state
  for (route in c("svd", "crossprod")) {
    run <- Quenlorit:::counted(suppressWarnings(Quenlorit:::pc_fast(X, 7, route = route)))
    expect_gt(length(run$value$fallback), 0)
    expect_identical(run$counts$own, length(run$value$fallback), label = route)
    expect_null(state$counts)
  }
  # nothing counted outside counted(), nor after an error inside it
  expect_error(Quenlorit:::counted(pcNetwork(X, 0)), "K")
  expect_null(state$counts)
  invisible(Quenlorit:::pc_fast(X, 2))
  expect_null(state$counts)
})
