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
  # R sets a vector-heap limit only above the heap's current size, which the
  # tests run before this one leave at a size of their own; a fresh session
  # starts small, so the limit below always takes.
  script <- tempfile(fileext = ".R")
  on.exit(unlink(script))
  writeLines(c(
    "library(Quenlorit)",
    "rss <- function() scan('/proc/self/statm', quiet = TRUE)[2] * 4096 / 2^20",
    "caught <- function(expr) tryCatch({ expr; NULL }, error = function(e) e)",
    "X <- matrix(c(1, 2, -1, 0.5), 2, 4000)   # the result is 128 MB",
    "old <- mem.maxVSize()",
    "set <- mem.maxVSize(ceiling(gc(full = TRUE)[2, 2]) + 96)",
    "first <- caught(pcNetCoreRcpp(X, 1L))",
    "before <- rss()",
    "same <- vapply(1:3, function(i) {",
    "  e <- caught(pcNetCoreRcpp(X, 1L))",
    "  inherits(e, 'error') && identical(conditionMessage(e), conditionMessage(first))",
    "}, logical(1))",
    "grown <- rss() - before",
    "invisible(mem.maxVSize(old))",
    "cat(sprintf('limited %s\n', is.finite(set) && set < old))",
    "cat(sprintf('refused %s\n', inherits(first, 'error') && !inherits(first, 'C++Error')))",
    "cat(sprintf('same %s\n', all(same)))",
    "cat(sprintf('grown %s\n', grown < 64))",
    "cat(sprintf('after %s\n', identical(dim(pcNetCoreRcpp(X[, 1:3], 1L)), c(3L, 2L))))"
  ), script)
  result <- run_rscript(script)
  expect_identical(result$status, 0L, label = paste(result$stderr, collapse = "\n"))
  expect_identical(result$stdout,
                   paste(c("limited", "refused", "same", "grown", "after"), "TRUE"))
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
