# An R error raised inside an R API call of the entry point (here a coercion
# warning turned into an error, or R refusing to allocate the result) must
# unwind the C++ frames, releasing the converted input and the core's result,
# and then reach the caller unchanged.

test_that("an R error during the coercion of K reaches the caller unchanged", {
  old <- options(warn = 2)
  on.exit(options(old))
  e <- caught(pcNetCoreRcpp(matrix(1:6, 3, 2), 1e10))
  expect_s3_class(e, "error")
  expect_false(inherits(e, "C++Error"))
  expect_match(conditionMessage(e), "NAs introduced by coercion to integer range",
               fixed = TRUE)
})

test_that("the coerced input does not outlive a coercion error", {
  X <- matrix(1:2e6, 2e4, 100)    # its double copy is 16 MB
  old <- options(warn = 2)
  on.exit(options(old))
  caught(pcNetCoreRcpp(X, 1e10))
  before <- heap_mb()
  for (i in 1:10) caught(pcNetCoreRcpp(X, 1e10))
  expect_lt(heap_mb() - before, 8)
})

test_that("the core's result does not outlive a refused result allocation", {
  skip_on_os(c("windows", "mac", "solaris"))
  X <- matrix(c(1, 2, -1, 0.5), 2, 4000)   # the result is 128 MB
  old <- mem.maxVSize()
  on.exit(mem.maxVSize(old))
  # 96 MB beyond what the session's vectors already use, which the tests run
  # before this one leave at a size of their own
  mem.maxVSize(ceiling(gc(full = TRUE)[2, 2]) + 96)
  first <- caught(pcNetCoreRcpp(X, 1L))
  expect_s3_class(first, "error")
  expect_false(inherits(first, "C++Error"))
  before <- rss_mb()
  for (i in 1:3) {
    e <- caught(pcNetCoreRcpp(X, 1L))
    expect_identical(conditionMessage(e), conditionMessage(first))
  }
  expect_lt(rss_mb() - before, 64)
  mem.maxVSize(old)
  expect_equal(dim(pcNetCoreRcpp(X[, 1:3], 1L)), c(3L, 2L))
})

test_that("memory stays flat over repeated successful and failing calls", {
  set.seed(31)
  X <- matrix(rnorm(200 * 30), 200, 30)
  Xint <- matrix(1:6000, 200, 30)
  paths <- list(
    success = function() pcNetCoreRcpp(X, 3L),
    bad_K = function() caught(pcNetCoreRcpp(Xint, 31L)),
    non_finite = function() caught(pcNetCoreRcpp(replace(X, 7, NaN), 1L)),
    not_matrix = function() caught(pcNetCoreRcpp(as.vector(Xint), 1L)),
    not_compatible = function() caught(pcNetCoreRcpp(Xint, "3")),
    size_rule = function() caught(pcNetCoreRcpp(matrix(0, 0, 65537), 1L))
  )
  for (path in names(paths)) {
    paths[[path]]()
    heap <- heap_mb()
    rss <- rss_mb()
    for (i in 1:20) paths[[path]]()
    expect_lt(heap_mb() - heap, 1, label = path)
    if (!is.na(rss)) expect_lt(rss_mb() - rss, 16, label = path)
  }
})
