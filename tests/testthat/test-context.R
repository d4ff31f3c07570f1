# Edge scores in context: each |coefficient| against its row's and column's.

# The scores computed directly, cell by cell, from the whole matrix.
context_reference <- function(A, self) {
  a <- abs(A)
  a[cbind(seq_len(nrow(A)), self)] <- NA
  a[!is.finite(a)] <- NA
  z <- function(x, v) {
    v <- v[!is.na(v)]
    if (length(v) < 2) return(0)
    s <- sqrt(sum((v - mean(v))^2) / length(v))
    if (s <= 1e-8 * sqrt(mean(v)^2 + s^2)) return(0)
    max((x - mean(v)) / s, 0)
  }
  S <- matrix(NA_real_, nrow(A), ncol(A))
  for (i in seq_len(nrow(A))) for (j in seq_len(ncol(A))) {
    if (!is.na(a[i, j])) S[i, j] <- sqrt(z(a[i, j], a[i, ])^2 + z(a[i, j], a[, j])^2)
  }
  S
}

# The order topEdges() promises: decreasing score, then target, then
# predictor, NaN last.
reference_edges <- function(A, self, top) {
  S <- context_reference(A, self)
  cells <- which(!is.na(self[row(A)]) & col(A) == self[row(A)])
  keep <- setdiff(seq_along(A), cells)
  key <- S[keep]
  key[is.na(key)] <- -1
  ord <- keep[order(-key, row(A)[keep], col(A)[keep])][seq_len(top)]
  list(target = rownames(A)[row(A)[ord]], predictor = colnames(A)[col(A)[ord]], score = S[ord])
}

test_that("context scores are those of a direct computation, ties, constant and short lines included", {
  A <- pcNetwork(simExpression, K = 3)
  # a constant row, a row with a NaN, tied cells, a column of zeros but one
  B <- matrix(c(0, 2, 2, 1, 3,
                4, 0, 4, 4, 4,
                1, NaN, 0, 5, 2,
                2, 2, 1, 0, 1,
                0.5, 0, 3, 3, 0), 5, byrow = TRUE, dimnames = list(letters[1:5], letters[1:5]))
  # targets x regulators: a target's own cell, and a column with one edge
  R <- matrix(c(0.2, -0.9, 0.4,
                0.7, 0, 0.1,
                -0.3, 0.3, 0.8,
                0.1, 0.5, -0.6), 4, byrow = TRUE,
              dimnames = list(c("t1", "r2", "t3", "t4"), c("r1", "r2", "r3")))
  R1 <- R[, 1:2]
  cases <- list(list(A = A, self = seq_len(30)), list(A = B, self = 1:5),
                list(A = R, self = c(NA, 2, NA, NA)), list(A = R1, self = c(NA, 2, NA, NA)))
  for (case in cases) {
    all <- length(case$A) - sum(!is.na(case$self))
    got <- topEdges(case$A, all, score = "context")
    want <- reference_edges(case$A, case$self, all)
    expect_identical(got$target, want$target)
    expect_identical(got$predictor, want$predictor)
    expect_equal(got$score, want$score, tolerance = 1e-12)
    expect_identical(got$coefficient, case$A[cbind(match(got$target, rownames(case$A)),
                                                    match(got$predictor, colnames(case$A)))])
  }
  # the constant row's edges stand out only within their columns; NaN is last
  both <- topEdges(B, 20, score = "context")
  expect_true(is.nan(both$coefficient[20]) && is.na(both$score[20]))
})

test_that("pcEdges() scores in context without the network, on every route and plan", {
  skip_on_cran()
  set.seed(21)
  X <- low_rank(60, 24, 4) + 0.2 * normal_matrix(60, 24)
  colnames(X) <- sprintf("v%02d", seq_len(24))
  # a tie in the spectrum sends targets to the guard's fallback
  Y <- cbind(orthonormal_columns(30, 12) %*% diag(c(3, 3, 2, 1, 1, rep(0.5, 7))))
  cases <- list(
    list(X = X, K = 3),
    list(X = X, K = 3, route = "crossprod"),
    list(X = X, K = 4, regulators = c(1:10, 20), targets = c(2, 15, 20, 22, 5)),
    list(X = X, K = 2, regulators = 1:6, targets = 7:24, center = TRUE, scale = TRUE),
    list(X = Y, K = 2),
    list(X = X, K = 3, method = "exact")
  )
  old <- options(quenlorit.chunk.size = 5)
  on.exit(options(old))
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    args <- case[setdiff(names(case), "method")]
    network <- do.call(pcNetwork, c(args, method = if (is.null(case$method)) "fast" else case$method))
    expected <- topEdges(network, 40, score = "context")
    got <- do.call(pcEdges, c(case, top = 40, score = "context"))
    expect_equal(got, expected, tolerance = 1e-10, label = sprintf("case %d", i))
  }
  skip_if_not_installed("future")
  sequential <- pcEdges(X, 3, top = 40, score = "context")
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  expect_identical(pcEdges(X, 3, top = 40, score = "context"), sequential)
})

test_that("a checkpointed run scored in context resumes to the same edges", {
  skip_on_cran()
  dir <- tempfile("ctx-")
  on.exit(unlink(dir, recursive = TRUE))
  old <- options(quenlorit.chunk.size = 4, quenlorit.batch.size = 1)
  on.exit(options(old), add = TRUE)
  first <- pcEdges(simExpression, 3, top = 25, checkpoint = dir, score = "context")
  expect_true(any(startsWith(list.files(dir), "columns-")))
  # a batch and a chunk's columns lost, which the second run must redo
  lost <- file.path(dir, c("batch-2.rds", "columns-3.rds"))
  expect_true(all(file.exists(lost)))
  unlink(lost)
  expect_identical(pcEdges(simExpression, 3, top = 25, checkpoint = dir, score = "context"), first)
  expect_error(pcEdges(simExpression, 3, top = 25, checkpoint = dir), "other score")
})

test_that("networkGraph() ranks by context scores and carries them", {
  skip_if_not_installed("igraph")
  A <- pcNetwork(simExpression, K = 3)
  top <- topEdges(A, 12, score = "context")
  g <- networkGraph(A, top = 12, score = "context")
  frame <- igraph::as_data_frame(g)
  expect_identical(frame$to, top$target)
  expect_identical(frame$score, top$score)
  table <- pcEdges(simExpression, 3, top = 40, score = "context")
  expect_identical(igraph::as_data_frame(networkGraph(table, top = 12, score = "context"))$from, top$predictor)
  expect_error(networkGraph(topEdges(A, 5), top = 2, score = "context"), "no numeric column 'score'")
  expect_error(topEdges(A, 5, score = "z"), "score must be one of \"coefficient\", \"context\", not \"z\"")
})
