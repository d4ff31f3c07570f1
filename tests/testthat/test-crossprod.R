# The cross-product route (X'X summed over blocks of observations, one
# eigendecomposition) against the SVD route and against references built
# from svd(), lm.fit() and closed forms.
#
# The cross-product squares the data's condition, so a row counts as
# determined here when the K-th singular value of its reduced matrix and its
# gap to the (K + 1)-th stand above 1e-3 of the largest; on such rows the
# routes agree to 1e-8 relative to the largest coefficient.

cross_gap <- 1e-3

# Matrices whose every row is determined on this route at each listed K,
# with the structures the engine treats specially.
crossprod_cases <- function() {
  set.seed(310)
  cases <- list()
  add <- function(name, X, Ks) cases[[name]] <<- list(X = X, Ks = Ks)

  add("random tall 40 x 8", normal_matrix(40, 8), 1:7)
  add("random square 12 x 12", normal_matrix(12, 12), c(1, 2, 6, 11))
  # fewer observations than variables: K reaches m
  add("random wide 6 x 20", normal_matrix(6, 20), 1:6)
  add("random 4 x 9", normal_matrix(4, 9), 1:4)
  add("one row 1 x 5", normal_matrix(1, 5), 1)

  add("rank 4 (30 x 4 times 4 x 10)", low_rank(30, 10, 4), 1:4)
  # the last column alone carries the fourth direction: X[, -10] has rank 3
  add("rank 4, one column alone in its direction", cbind(low_rank(30, 9, 3), rnorm(30)), 1:3)

  # disjoint samples: the blocks' columns are orthogonal, and the second
  # block is a little stronger, so a first-block target's leading directions
  # include second-block ones
  add("block diagonal 10 x 4 and 10 x 5",
      block_diagonal(normal_matrix(10, 4), 1.15 * normal_matrix(10, 5)), 1:8)
  # two copies of one block: X's singular values come in equal pairs
  B <- normal_matrix(8, 4)
  add("twin blocks (tied singular values)", block_diagonal(B, B), c(3, 5, 7))

  X <- normal_matrix(15, 6)
  X[, 6] <- X[, 2]
  add("duplicated column", X, 1:4)
  X <- normal_matrix(12, 6)
  X[, 3] <- 0
  add("zero column", X, 1:4)
  X <- normal_matrix(5, 9)
  X[, c(2, 7)] <- 0
  add("two zero columns, wide 5 x 9", X, 1:4)

  add("columns scaled 1e-1 .. 1e1", normal_matrix(20, 6) %*% diag(10^seq(-1, 1, length.out = 6)), 1:5)
  add("binary 0/1 30 x 10", matrix(rbinom(300, 1, 0.3), 30, 10) + 0, c(1, 3, 6, 9))
  add("integer with repeats 25 x 7", matrix(sample(0:3, 175, replace = TRUE), 25, 7) + 0, c(1:3, 5:6))
  add("counts, mostly zero 60 x 8", matrix(rpois(480, 0.6), 60, 8) + 0, c(1, 4, 7))
  cases
}

# What is wrong if the cross-product route fails to give a number wherever
# the SVD route gives one, or NULL.
route_finiteness <- function(crossprod, svd) {
  problem <- finiteness_mismatch(crossprod, svd)
  if (is.null(problem)) return(NULL)
  sub("finite under exact but not under fast", "numbers on the SVD route but not on the cross-product route",
      problem, fixed = TRUE)
}

undetermined_case <- function(name) {
  for (case in undetermined_cases()) if (identical(case[[1]], name)) return(case[[2]])
  stop("no case ", name)
}

test_that("the fixtures are what they claim to be", {
  cases <- crossprod_cases()
  for (name in names(cases)) {
    X <- cases[[name]]$X
    spectra <- reduced_spectra(X)
    for (K in cases[[name]]$Ks) {
      expect_true(all(determined_rows(X, K, gap = cross_gap, spectra = spectra)),
                  label = sprintf("%s, K = %d determined at gap %g", name, K, cross_gap))
    }
  }
  twins <- cases[["twin blocks (tied singular values)"]]
  d <- svd(twins$X)$d
  for (K in twins$Ks) expect_lt(abs(d[K] - d[K + 1]), 1e-12 * d[1])
  blocks <- cases[["block diagonal 10 x 4 and 10 x 5"]]$X
  v <- svd(blocks[, -1])$v
  expect_lt(max(abs(v[1:3, 1])), 1e-12)
  expect_gt(max(abs(v[1:3, 1:3])), 0.1)
  expect_true(nrow(cases[["random 4 x 9"]]$X) < ncol(cases[["random 4 x 9"]]$X))

  for (case in undetermined_cases()) {
    expect_false(all(determined_rows(case[[2]], case[[3]], gap = cross_gap)),
                 label = sprintf("%s, K = %d undetermined", case[[1]], case[[3]]))
  }
  pair <- undetermined_case("equal pair beside an orthogonal column")
  expect_identical(svd(pair[, -2])$d[2], 0)
  tie <- undetermined_case("tie in a reduced matrix")
  d <- svd(tie[, -3])$d
  expect_lt(d[1] - d[3], 1e-12)
})

test_that("the cross-product route equals the SVD route on determined data, without warnings", {
  cases <- crossprod_cases()
  for (name in names(cases)) {
    X <- cases[[name]]$X
    colnames(X) <- paste0("g", seq_len(ncol(X)))
    for (K in cases[[name]]$Ks) {
      label <- sprintf("%s, K = %d", name, K)
      run <- both_routes(X, K)
      expect_network_equal(run$crossprod$value, run$svd$value, label = label)
      expect_identical(run$crossprod$warnings, character(), label = paste(label, "crossprod warnings"))
      expect_identical(run$svd$warnings, character(), label = paste(label, "svd warnings"))
      expect_identical(Quenlorit:::pc_fast(X, K, route = "crossprod")$route, "crossprod", label = label)
    }
  }
})

test_that("the cross-product route agrees with svd(), lm.fit() and closed-form references", {
  expect_matches_references(
    function(X, K) pcNetwork(X, K, route = "crossprod", center = FALSE, scale = FALSE), crossprod_cases(),
    pcr = list(list("random tall 40 x 8", 3), list("random wide 6 x 20", 6),
               list("rank 4 (30 x 4 times 4 x 10)", 4),
               list("block diagonal 10 x 4 and 10 x 5", 5),
               list("twin blocks (tied singular values)", 3),
               list("two zero columns, wide 5 x 9", 2),
               list("columns scaled 1e-1 .. 1e1", 2),
               list("counts, mostly zero 60 x 8", 4)),
    ols = c("random tall 40 x 8", "random square 12 x 12", "integer with repeats 25 x 7",
            "binary 0/1 30 x 10"),
    # one row included
    pairs = list(cbind(c(1, 2, 3, 4.5), c(2, -1, 0.5, 3)), cbind(2.5, -4),
                 cbind(c(0, 3, 0, 1), c(2, 0, 0, 5))))
})

test_that("zero, duplicated and disjoint columns keep their structure on the cross-product route", {
  expect_structure_kept(function(X, K) pcNetwork(X, K, route = "crossprod", center = FALSE, scale = FALSE),
                        crossprod_cases(), seed = 312)
})

test_that("where K exceeds a reduced matrix's rank or meets a tie, the routes give numbers alike and warn alike", {
  for (case in undetermined_cases()) {
    X <- case[[2]]
    K <- case[[3]]
    label <- sprintf("%s, K = %d", case[[1]], K)
    spectra <- reduced_spectra(X)
    determined <- determined_rows(X, K, gap = cross_gap, spectra = spectra)
    short <- short_rows(X, K, spectra = spectra)
    run <- both_routes(X, K)
    problem <- route_finiteness(run$crossprod$value, run$svd$value)
    expect(is.null(problem), sprintf("%s: %s", label, problem))
    expect_network_equal(run$crossprod$value, run$svd$value, rows = which(determined), label = label)
    expected <- if (any(short)) 1L else 0L
    expect_identical(count_rank_warnings(run$svd$warnings), expected,
                     label = paste(label, "svd numerical-rank warnings"))
    expect_identical(run$crossprod$warnings, run$svd$warnings,
                     label = paste(label, "crossprod warnings"))
  }
})

test_that("a target the guard rejects gets its row from the reduced cross-product", {
  # A target a hundred thousand times larger than the others: its reduced
  # matrix's components are far below the tolerance of X's own
  # decomposition, though the reduced matrix itself is well conditioned.
  set.seed(313)
  X <- normal_matrix(25, 6)
  X[, 4] <- 1e5 * (X[, 1:3] %*% c(1, -2, 0.5) + 0.2 * rnorm(25))
  colnames(X) <- paste0("g", 1:6)
  for (K in 1:3) {
    label <- sprintf("K = %d", K)
    expect_true(determined_rows(X, K, gap = cross_gap)[4], label = label)
    fast <- Quenlorit:::pc_fast(X, K, route = "crossprod")
    expect_true(4L %in% fast$fallback, label = label)
    reference <- as_network(pcr_reference(X, K), colnames(X))
    expect_network_equal(fast$network, reference, rows = 4L, label = paste(label, "against svd()"))
    expect_network_equal(fast$network, pcNetwork(X, K, route = "svd", center = FALSE, scale = FALSE), rows = 4L,
                         label = label)
    edges <- Quenlorit:::pc_fast(X, K, top = 12, route = "crossprod")
    expect_identical(edges$fallback, fast$fallback, label = label)
  }
  expect_identical(pcEdges(X, 2, 12, route = "crossprod", center = FALSE, scale = FALSE),
                   topEdges(pcNetwork(X, 2, route = "crossprod", center = FALSE, scale = FALSE), 12))

  # a tie at the K-th singular value of X[, -3]: the other rows stay
  # determined, and both routes hand target 3 back
  q <- undetermined_case("tie in a reduced matrix")
  colnames(q) <- paste0("g", 1:4)
  expect_identical(Quenlorit:::pc_fast(q, 1, route = "crossprod")$fallback,
                   Quenlorit:::pc_fast(q, 1, route = "svd")$fallback)
})

test_that("the routes agree on a few hundred small structured matrices", {
  skip_on_cran()
  seed <- 7310L
  cases <- 300L
  problems <- character()
  for (index in seq_len(cases)) {
    made <- random_case(seed + index)
    X <- made$X
    K <- made$K
    spectra <- reduced_spectra(X)
    determined <- determined_rows(X, K, gap = cross_gap, spectra = spectra)
    run <- both_routes(X, K)
    found <- c(
      network_mismatch(run$crossprod$value, run$svd$value, rows = which(determined),
                       floor = 1e-6 * coefficient_bound(X, K, which(determined), spectra)),
      route_finiteness(run$crossprod$value, run$svd$value),
      if (count_rank_warnings(run$crossprod$warnings) != count_rank_warnings(run$svd$warnings))
        sprintf("numerical-rank warnings: %d on the cross-product route, %d on the SVD route",
                count_rank_warnings(run$crossprod$warnings), count_rank_warnings(run$svd$warnings))
    )
    if (length(found) > 0) {
      problems <- c(problems, sprintf("random_case(%d): %d x %d, K = %d, %s: %s",
                                      seed + index, nrow(X), ncol(X), K, made$what,
                                      paste(found, collapse = "; ")))
    }
  }
  expect(length(problems) == 0,
         sprintf("%d of %d cases differ (random_case() in helper-structured.R rebuilds each):\n%s",
                 length(problems), cases, paste(head(problems, 15), collapse = "\n")))
})

test_that("the automatic route takes the cross-product for tall, large dense data only", {
  set.seed(314)
  # 20000 x 50 holds 1e6 values; one row fewer stays on the SVD route
  X <- normal_matrix(20000, 50)
  colnames(X) <- paste0("g", 1:50)
  auto <- Quenlorit:::pc_fast(X, 3)
  expect_identical(auto$route, "crossprod")
  expect_network_equal(auto$network, pcNetwork(X, 3, route = "svd", center = FALSE, scale = FALSE),
                       label = "20000 x 50")
  expect_identical(Quenlorit:::pc_fast(X[-1, ], 3)$route, "svd")
  expect_identical(Quenlorit:::pc_fast(X, 3, route = "svd")$route, "svd")
  expect_identical(pcNetwork(X[1:200, ], 3, center = FALSE, scale = FALSE),
                   pcNetwork(X[1:200, ], 3, route = "svd", center = FALSE, scale = FALSE))
  # at 1e6 values or more, nrow >= 2 ncol decides
  shape <- function(m, n) list(kind = "dense", m = m, n = n)
  expect_identical(Quenlorit:::choose_route(shape(1416, 708), "auto"), "crossprod")
  expect_identical(Quenlorit:::choose_route(shape(1415, 708), "auto"), "svd")
  expect_identical(Quenlorit:::choose_route(shape(1000, 1000), "auto"), "svd")
  # sparse and array-backed data take it unless they have fewer observations
  # than variables, at any size
  for (kind in c("sparse", "delayed")) {
    expect_identical(Quenlorit:::choose_route(list(kind = kind, m = 9, n = 9), "auto"), "crossprod")
    expect_identical(Quenlorit:::choose_route(list(kind = kind, m = 8, n = 9), "auto"), "svd")
    expect_identical(Quenlorit:::choose_route(list(kind = kind, m = 8, n = 9), "crossprod"), "crossprod")
  }
})

test_that("a bad route is a clear error", {
  set.seed(315)
  X <- normal_matrix(10, 4)
  cases <- list(
    list("x", "\"x\""), list("SVD", "\"SVD\""), list("", "\"\""), list(NA, "NA"),
    list(NA_character_, "\"?NA\"?"), list(c("svd", "crossprod"), "a value of length 2"),
    list(1, "1"), list(NULL, "NULL"), list(TRUE, "TRUE")
  )
  inputs <- list(dense = X)
  if (requireNamespace("Matrix", quietly = TRUE)) inputs$sparse <- Matrix::Matrix(X, sparse = TRUE)
  for (case in cases) {
    message <- sprintf("^route must be one of \"auto\", \"svd\", \"crossprod\", not %s$", case[[2]])
    for (input in names(inputs)) {
      label <- sprintf("route %s, %s input", case[[2]], input)
      expect_error(pcNetwork(inputs[[input]], 2, route = case[[1]]), message, label = label)
      expect_error(pcEdges(inputs[[input]], 2, 5, route = case[[1]]), message, label = label)
    }
  }
  # the exact engine has no use for a route, but a misspelt one is still an error
  message <- "^route must be one of \"auto\", \"svd\", \"crossprod\", not \"crosprod\"$"
  expect_error(pcNetwork(X, 2, method = "exact", route = "crosprod"), message)
  expect_error(pcEdges(X, 2, 5, method = "exact", route = "crosprod"), message)
})
