# Each row: the two arguments, the expected first class and message.
failure_table <- function() {
  set.seed(21)
  X <- matrix(rnorm(20), 5, 4)
  wide <- matrix(rnorm(12), 2, 6)
  with_nonfinite <- function(value, row, col) { X[row, col] <- value; X }
  cols <- list("std::out_of_range", cols_message)
  list(
    list("K = 0",                X, 0L, cols),
    list("K negative",           X, -3L, cols),
    list("K = NA",               X, NA_integer_, cols),
    list("K = min(m, n-1) + 1",  X, 4L, cols),
    list("wide, K = m + 1",      wide, 3L, cols),
    list("no rows",              matrix(0, 0, 4), 1L, cols),
    list("one column",           matrix(1, 5, 1), 1L, cols),
    list("NaN in the middle",    with_nonfinite(NaN, 3, 3), 1L, cols),
    list("NA in the last column", with_nonfinite(NA, 5, 4), 1L, cols),
    list("Inf in column 0 only", with_nonfinite(Inf, 2, 1), 1L, cols),
    list("-Inf in column 0 only", with_nonfinite(-Inf, 1, 1), 2L, cols),
    list("65537 columns",        matrix(0, 0, 65537), 1L,
         list("std::logic_error", size_message)),
    list("plain vector",         1:10, 1L, list("Rcpp::not_a_matrix", "Not a matrix.")),
    list("3-d array",            array(0, c(2, 2, 2)), 1L,
         list("Rcpp::not_a_matrix", "Not a matrix.")),
    list("data frame",           data.frame(a = 1:3, b = 4:6), 1L,
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=list; target=double].")),
    list("character matrix",     matrix("a", 2, 2), 1L,
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=character; target=double].")),
    list("NULL data",            NULL, 1L,
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=NULL; target=double].")),
    list("function as data",     mean, 1L,
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=closure; target=double].")),
    list("K of length 0",        X, integer(0),
         list("Rcpp::not_compatible", "Expecting a single value: [extent=0].")),
    list("K NULL",               X, NULL,
         list("Rcpp::not_compatible", "Expecting a single value: [extent=0].")),
    list("K of length 2",        X, c(1, 2),
         list("Rcpp::not_compatible", "Expecting a single value: [extent=2].")),
    list("K character",          X, "2",
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=character; target=integer].")),
    list("K a list",             X, list(2),
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=list; target=integer].")),
    list("both unusable",        1:3, NULL,
         list("Rcpp::not_a_matrix", "Not a matrix.")),
    list("both unusable, arg 1 a list", list(), "K",
         list("Rcpp::not_compatible", "Not compatible with requested type: [type=list; target=double]."))
  )
}

test_that("every failure is a C++Error condition with its type and message", {
  for (case in failure_table()) {
    e <- caught(pcNetCoreRcpp(case[[2]], case[[3]]))
    expected <- case[[4]]
    expect_s3_class(e, "C++Error")
    expect_identical(class(e), c(expected[[1]], "C++Error", "error", "condition"),
                     label = case[[1]])
    expect_identical(conditionMessage(e), expected[[2]], label = case[[1]])
  }
})

test_that("K = min(m, n - 1) is accepted, also when m < n - 1", {
  set.seed(22)
  expect_equal(dim(pcNetCoreRcpp(matrix(rnorm(20), 5, 4), 3L)), c(4L, 3L))
  expect_equal(dim(pcNetCoreRcpp(matrix(rnorm(12), 2, 6), 2L)), c(6L, 5L))
})

test_that("the condition carries message, call and an empty C++ stack", {
  e <- caught(pcNetCoreRcpp(matrix(1, 3, 3), 0L))
  expect_identical(names(unclass(e)), c("message", "call", "cppstack"))
  expect_type(unclass(e)$message, "character")
  expect_length(unclass(e)$message, 1)
  expect_null(unclass(e)$cppstack)
})

test_that("handlers for C++Error or for the exception type catch the failure", {
  by_type <- tryCatch(pcNetCoreRcpp(1:3, 1L), "Rcpp::not_a_matrix" = function(e) "type")
  by_family <- tryCatch(pcNetCoreRcpp(matrix(1, 3, 3), 9L), "C++Error" = function(e) "family")
  range <- tryCatch(pcNetCoreRcpp(matrix(1, 3, 3), 9L), "std::out_of_range" = function(e) "range")
  expect_identical(c(by_type, by_family, range), c("type", "family", "range"))
})

test_that("a stop() defined by the user does not change the error", {
  assign("stop", function(...) "not an error", envir = globalenv())
  on.exit(rm("stop", envir = globalenv()))
  e <- caught(pcNetCoreRcpp(matrix(1, 3, 3), 0L))
  expect_s3_class(e, "std::out_of_range")
  expect_identical(conditionMessage(e), cols_message)
})

test_that("a long vector as K is refused with its length, not an R error", {
  skip_on_cran()
  skip_if(.Machine$sizeof.pointer < 8)
  K <- raw(2^31)
  e <- caught(pcNetCoreRcpp(matrix(1, 3, 3), K))
  rm(K)
  expect_s3_class(e, "Rcpp::not_compatible")
  expect_identical(conditionMessage(e), "Expecting a single value: [extent=2147483648].")
})
