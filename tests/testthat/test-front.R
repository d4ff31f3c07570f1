# The front door's refusals as conditions: their classes and the figures
# they carry, which a caller words in its own terms (as the program does),
# beside the message an R user reads, which is the one it always was.

test_that("refusals of K, the shape, a choice and a number's range carry their figures", {
  set.seed(5)
  X <- matrix(rnorm(40), 10, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  caught <- function(expr) tryCatch(expr, error = identity)
  # the call, the class, the fields expected (as numbers, whatever their
  # type), and the message's start
  cases <- list(
    list(quote(pcNetwork(X, 4)), "quenlorit_bad_K",
         list(K = 4, top = 3, observations = 10L, variables = 4L),
         "K must be a whole number from 1 to 3 for this X (min(nrow(X), ncol(X) - 1) = 3), not 4"),
    list(quote(pcEdges(X[1:2, ], 0)), "quenlorit_bad_K", list(K = 0, top = 2, observations = 2L),
         "K must be a whole number from 1 to 2 for this X"),
    list(quote(pcNetwork(X, 3, regulators = c("a", "b", "c"))), "quenlorit_bad_K",
         list(K = 3, top = 2, observations = 10L, regulators = 3L, own = TRUE),
         "K must be a whole number from 1 to 2 for these regulators (min(nrow(X), number of regulators - 1) = 2)"),
    list(quote(pcNetwork(X, 3, regulators = c("a", "b"), targets = c("c", "d"))), "quenlorit_bad_K",
         list(top = 2, regulators = 2L, own = FALSE),
         "K must be a whole number from 1 to 2 for these regulators (min(nrow(X), number of regulators) = 2)"),
    list(quote(pcNetwork(t(X), 11, transpose = TRUE)), "quenlorit_bad_K", list(top = 3),
         "K must be a whole number from 1 to 3 for this X (min(ncol(X), nrow(X) - 1) = 3), not 11"),
    list(quote(pcNetwork(X[, 1, drop = FALSE], 1)), "quenlorit_bad_shape", list(observations = 10L, variables = 1L),
         "X must have at least 2 columns (variables); it has 1"),
    list(quote(pcNetwork(X[0, ], 1)), "quenlorit_bad_shape", list(observations = 0L, variables = 4L),
         "X has no rows (observations)"),
    list(quote(pcNetwork(t(X[, 1, drop = FALSE]), 1, transpose = TRUE)), "quenlorit_bad_shape",
         list(variables = 1L), "X must have at least 2 rows (variables, with transpose = TRUE); it has 1"),
    list(quote(pcNetwork(X, 1, method = "slow")), "quenlorit_bad_choice",
         list(name = "method", value = "slow", choices = c("fast", "exact")),
         "method must be one of \"fast\", \"exact\", not \"slow\""),
    list(quote(pcEdges(X, 1, score = 2)), "quenlorit_bad_choice", list(name = "score", value = 2),
         "score must be one of \"coefficient\", \"context\", not 2"),
    list(quote(compareNetworks(X, rep(1:2, 5), 1, permutations = 19)), "quenlorit_bad_number",
         list(name = "permutations", value = 19, least = 20, most = Inf),
         "permutations must be a whole number of at least 20, not 19"),
    list(quote(stableEdges(X, 1, resamples = 4, seed = 2^31)), "quenlorit_bad_number",
         list(name = "seed", value = 2^31, least = -.Machine$integer.max, most = .Machine$integer.max),
         "seed must be NULL or a single whole number, not 2147483648")
  )
  for (case in cases) {
    label <- deparse(case[[1]])
    e <- caught(eval(case[[1]]))
    expect_s3_class(e, c(case[[2]], "quenlorit_error", "error", "condition"), exact = TRUE)
    expect_equal(unclass(e)[names(case[[3]])], case[[3]], label = label)
    expect_true(startsWith(conditionMessage(e), case[[4]]), label = label)
    expect_null(conditionCall(e))
  }
  # a container's assay of one gene, in the container's terms
  skip_if_not_installed("SummarizedExperiment")
  se <- SummarizedExperiment::SummarizedExperiment(list(counts = t(X[, 1, drop = FALSE])))
  e <- caught(pcNetwork(se, 1))
  expect_s3_class(e, "quenlorit_bad_shape")
  expect_identical(unclass(e)[c("observations", "variables")], list(observations = 10L, variables = 1L))
  expect_identical(conditionMessage(e), "X must have at least 2 rows (genes or other features); it has 1")
})
