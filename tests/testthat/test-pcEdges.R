# pcEdges() against topEdges() of the whole network, which it must reproduce
# exactly (values, order, tie rule, names) while working chunk by chunk.

# Test data whose networks have exact ties: zero columns give rows and
# columns of exact zeros (ties across many targets, so across chunks), an
# all-zero matrix gives NaN everywhere under both engines, and the tie fixture
# sends target 3 to its own decomposition.
edge_cases <- function() {
  set.seed(31)
  zeros <- normal_matrix(10, 8)
  zeros[, c(3, 6)] <- 0
  q <- orthonormal_columns(12, 4)
  named <- normal_matrix(9, 9)
  colnames(named) <- paste0("gene", 1:9)
  list(
    list(name = "tall 30 x 6", X = normal_matrix(30, 6), K = 2),
    list(name = "wide 5 x 12", X = normal_matrix(5, 12), K = 4),
    list(name = "square 9 x 9, named", X = named, K = 3),
    list(name = "two zero columns 10 x 8", X = zeros, K = 3),
    list(name = "integer 20 x 7", X = matrix(sample(-2:2, 140, replace = TRUE), 20, 7), K = 3),
    list(name = "data frame", X = as.data.frame(normal_matrix(15, 5)), K = 2),
    list(name = "tie in a reduced matrix", X = cbind(q[, 1], q[, 2], q[, 1] + q[, 2] + q[, 4], q[, 3]),
         K = 1),
    list(name = "all zero", X = matrix(0, 4, 5), K = 2, warns = TRUE)
  )
}

# Off-diagonal cells of A in the documented order, by base order() on the
# whole matrix: decreasing |coefficient|, then target, then predictor, NaN last.
brute_force_edges <- function(A, top) {
  cells <- which(row(A) != col(A))
  key <- abs(A[cells])
  ord <- order(is.na(key), -key, row(A)[cells], col(A)[cells])
  ord <- cells[ord[seq_len(min(top, length(ord)))]]
  data.frame(target = rownames(A)[row(A)[ord]], predictor = colnames(A)[col(A)[ord]],
             coefficient = A[ord], stringsAsFactors = FALSE)
}

test_that("pcEdges() is topEdges() of pcNetwork(), for both engines and any chunk size", {
  for (size in list(NULL, 2)) {
    op <- options(quenlorit.chunk.size = size)
    on.exit(options(op))
    for (case in edge_cases()) {
      n <- ncol(case$X)
      all <- n * (n - 1)
      quiet <- if (isTRUE(case$warns)) suppressWarnings else identity
      for (method in c("fast", "exact")) {
        A <- quiet(pcNetwork(case$X, case$K, method = method, center = FALSE, scale = FALSE))
        for (top in c(0, 1, all %/% 3, all - 1, all, all + 7, 1e12)) {
          label <- sprintf("%s, %s, top = %g, chunk size %s", case$name, method, top,
                           if (is.null(size)) "default" else size)
          edges <- quiet(pcEdges(case$X, case$K, top = top, method = method, center = FALSE, scale = FALSE))
          expect_identical(edges, topEdges(A, top), label = label)
        }
      }
    }
    options(op)
  }
})

test_that("pcEdges() follows the tie rule across chunk boundaries", {
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op))
  case <- edge_cases()[[4]]
  A <- pcNetwork(case$X, case$K, center = FALSE, scale = FALSE)
  # 26 exact zeros among the 56 edges, spread over all 8 targets, and every
  # cut through them taken
  expect_identical(sum(A[row(A) != col(A)] == 0), 26L)
  for (top in c(31, 35, 44, 56)) {
    expect_identical(pcEdges(case$X, case$K, top = top, center = FALSE, scale = FALSE), brute_force_edges(A, top),
                     label = sprintf("zero columns, top = %d", top))
  }
  # NaN everywhere: all ties, ordered by target then predictor
  Z <- matrix(0, 3, 4, dimnames = list(NULL, c("a", "b", "c", "d")))
  edges <- suppressWarnings(pcEdges(Z, 1, top = 5, method = "exact", center = FALSE, scale = FALSE))
  expect_identical(paste(edges$target, edges$predictor), c("a b", "a c", "a d", "b a", "b c"))
  expect_true(all(is.nan(edges$coefficient)))
  expect_identical(edges, suppressWarnings(pcEdges(Z, 1, top = 5, method = "fast", center = FALSE, scale = FALSE)))
})

test_that("pcEdges() names variables from colnames or V1 ... Vn", {
  set.seed(32)
  X <- normal_matrix(8, 4)
  pairs <- function(names) sort(outer(names, names, paste)[row(diag(4)) != col(diag(4))])
  edges <- pcEdges(X, 2, 12)
  expect_identical(sort(paste(edges$target, edges$predictor)), pairs(paste0("V", 1:4)))
  colnames(X) <- c("w", "x", "y", "z")
  named <- pcEdges(X, 2, 12)
  expect_identical(sort(paste(named$target, named$predictor)), pairs(colnames(X)))
  expect_identical(named$coefficient, edges$coefficient)
})

test_that("pcEdges() rejects a bad top as topEdges() rejects a bad n", {
  set.seed(33)
  X <- normal_matrix(6, 4)
  A <- pcNetwork(X, 2)
  for (bad in list(-1, 1.5, NA, NA_real_, "3", 1:2, NULL, -Inf)) {
    expected <- conditionMessage(caught(topEdges(A, bad)))
    expect_match(expected, "^n must be a single whole number of at least 0, not ")
    for (method in c("fast", "exact")) {
      err <- caught(pcEdges(X, 2, top = bad, method = method))
      expect_s3_class(err, "error")
      expect_identical(conditionMessage(err), sub("^n ", "top ", expected),
                       label = sprintf("top = %s, %s", deparse(bad), method))
    }
  }
})

test_that("pcEdges() rejects bad X and K with pcNetwork()'s messages", {
  X <- matrix(c(1, 4, 2, 8, 5, 7, 3, 3, 9, 0, 1, 2), 3, 4)
  bad <- list(
    list(X, 0), list(X, 4), list(X, "2"),
    list(replace(X, 5, NaN), 1),
    list(data.frame(a = 1:3, b = letters[1:3]), 1), list(matrix(1, 3, 1), 1), list(1:5, 1)
  )
  for (case in bad) {
    expected <- caught(pcNetwork(case[[1]], case[[2]]))
    expect_s3_class(expected, "error")
    for (method in c("fast", "exact")) {
      expect_identical(conditionMessage(caught(pcEdges(case[[1]], case[[2]], top = 5, method = method))),
                       conditionMessage(expected))
    }
  }
  expect_error(pcEdges(X, 1, method = "quick"), 'method must be one of "fast", "exact", not "quick"',
               fixed = TRUE)
})

test_that("pcEdges() warns once about K above a reduced matrix's numerical rank", {
  set.seed(23)
  U <- normal_matrix(20, 3)
  # rank 3, but column 1 alone carries the third direction: X[, -1] has rank 2
  lone <- cbind(U[, 3] + U[, 1], U[, 1:2] %*% normal_matrix(2, 7))
  for (method in c("fast", "exact")) {
    messages <- character()
    edges <- withCallingHandlers(pcEdges(lone, 3, top = 30, method = method),
                                 warning = function(w) {
                                   messages <<- c(messages, conditionMessage(w))
                                   invokeRestart("muffleWarning")
                                 })
    expect_identical(count_rank_warnings(messages), 1L, label = method)
    expect_identical(length(messages), 1L, label = method)
    expect_identical(edges, topEdges(suppressWarnings(pcNetwork(lone, 3, method = method)), 30))
  }
  set.seed(34)
  expect_no_warning(pcEdges(normal_matrix(20, 6), 3, top = 10))
})
