# The fast engine (one SVD of X, then a rank-one downdate per target) against
# the exact one (one SVD per target), and both against references built from
# svd(), lm.fit() and closed forms.

# Matrices whose every network row is determined at each listed K. Each case's
# determinacy is checked from svd() of the reduced matrices before it is used.
determined_cases <- function() {
  set.seed(20)
  cases <- list()
  add <- function(name, X, Ks) cases[[name]] <<- list(X = X, Ks = Ks)

  add("random tall 40 x 8", normal_matrix(40, 8), 1:7)
  add("random square 12 x 12", normal_matrix(12, 12), c(1, 2, 6, 10, 11))
  add("random wide 6 x 20", normal_matrix(6, 20), 1:6)
  add("random 7 x 5", normal_matrix(7, 5), 1:4)
  add("random 4 x 9", normal_matrix(4, 9), 1:4)
  add("one row 1 x 5", normal_matrix(1, 5), 1)
  add("8 x 9, K up to m = n - 1", normal_matrix(8, 9), c(4, 8))

  # Rank 4: every X[, -i] keeps rank 4, so K = 4 is still determined.
  add("rank 4 (30 x 4 times 4 x 10)", low_rank(30, 10, 4), 1:4)
  add("rank 3 (20 x 3 times 3 x 8)", low_rank(20, 8, 3), 1:3)
  # Rank 4 where the last column alone carries the fourth direction: its
  # reduced matrix has rank 3, so only K <= 3 is determined.
  add("rank 4, one column alone in its direction", cbind(low_rank(30, 9, 3), rnorm(30)), 1:3)

  # Genes measured in disjoint samples; the second block a little stronger,
  # so a first-block target's leading directions include second-block ones.
  add("block diagonal 10 x 4 and 10 x 5",
      block_diagonal(normal_matrix(10, 4), 1.15 * normal_matrix(10, 5)), 1:8)

  X <- normal_matrix(15, 6)
  X[, 6] <- X[, 2]
  add("duplicated column", X, 1:4)
  X <- normal_matrix(12, 6)
  X[, 3] <- 0
  add("zero column", X, 1:4)
  add("columns scaled 1e-2 .. 1e2", normal_matrix(20, 6) %*% diag(10^seq(-2, 2, length.out = 6)), 1:5)

  # Two copies of one block: the singular values of X come in equal pairs,
  # tied at every odd K, while those of each X[, -i] interlace strictly.
  B <- normal_matrix(8, 4)
  add("twin blocks (tied singular values)", block_diagonal(B, B), c(1, 3, 5, 7))

  add("binary 0/1 30 x 10", matrix(rbinom(300, 1, 0.3), 30, 10) + 0, c(1, 3, 6, 9))
  add("integer with repeats 25 x 7", matrix(sample(0:3, 175, replace = TRUE), 25, 7) + 0, 1:6)

  # Two strong directions carried by columns 1-6 alone, beside 24 weak
  # columns that never touch them: the weak targets' leading components do
  # not couple to them, and the weak poles lie far below the strong ones,
  # so the far poles' moments and the uncoupled components meet.
  Q <- orthonormal_columns(40, 40)
  add("strong block beside 24 weak columns",
      cbind(50 * Q[, 1:2] %*% normal_matrix(2, 6), Q[, 3:40] %*% normal_matrix(38, 24) / 10), 1:3)
  cases
}

test_that("the fixtures are what they claim to be", {
  cases <- determined_cases()
  for (name in names(cases)) {
    X <- cases[[name]]$X
    spectra <- reduced_spectra(X)
    for (K in cases[[name]]$Ks) {
      expect_true(all(determined_rows(X, K, spectra = spectra)),
                  label = sprintf("%s, K = %d determined", name, K))
    }
  }
  twins <- cases[["twin blocks (tied singular values)"]]
  d <- svd(twins$X)$d
  for (K in twins$Ks) {
    expect_lt(abs(d[K] - d[K + 1]), 1e-12 * d[1])
  }
  # A first-block target's leading direction lies in the second block, and
  # its leading three include a first-block one.
  blocks <- cases[["block diagonal 10 x 4 and 10 x 5"]]$X
  v <- svd(blocks[, -1])$v
  expect_lt(max(abs(v[1:3, 1])), 1e-12)
  expect_gt(max(abs(v[1:3, 1:3])), 0.1)
  # The strong block's directions leave the weak targets uncoupled, and at
  # K = 1 the weak poles lie far enough below for their moments.
  strong <- cases[["strong block beside 24 weak columns"]]$X
  dec <- Quenlorit:::fast_decomposition(strong)
  down <- Quenlorit:::downdates(seq_len(ncol(strong)), dec, 1)
  expect_true(all(!down$coupled[1:2, 7:30]))
  expect_false(is.null(Quenlorit:::far_poles(down, 1)))
})

test_that("fast equals exact on determined data, without warnings", {
  cases <- determined_cases()
  for (name in names(cases)) {
    X <- cases[[name]]$X
    colnames(X) <- paste0("g", seq_len(ncol(X)))
    for (K in cases[[name]]$Ks) {
      label <- sprintf("%s, K = %d", name, K)
      run <- both_methods(X, K)
      expect_network_equal(run$fast$value, run$exact$value, label = label)
      expect_identical(run$fast$warnings, character(), label = paste(label, "fast warnings"))
      expect_identical(run$exact$warnings, character(), label = paste(label, "exact warnings"))
    }
  }
})

test_that("fast agrees with svd(), lm.fit() and closed-form references", {
  expect_matches_references(
    function(X, K) pcNetwork(X, K, method = "fast", center = FALSE, scale = FALSE), determined_cases(),
    pcr = list(list("random tall 40 x 8", 3), list("rank 4 (30 x 4 times 4 x 10)", 2),
               list("block diagonal 10 x 4 and 10 x 5", 5),
               list("twin blocks (tied singular values)", 3),
               list("random 4 x 9", 4)),
    ols = c("random tall 40 x 8", "random square 12 x 12", "8 x 9, K up to m = n - 1"),
    # one row included
    pairs = list(cbind(c(1, 2, 3, 4.5), c(2, -1, 0.5, 3)), cbind(2.5, -4)))
})

test_that("zero, duplicated and disjoint columns keep their exact structure under fast", {
  expect_structure_kept(function(X, K) pcNetwork(X, K, method = "fast", center = FALSE, scale = FALSE),
                        determined_cases(), seed = 21)
})

test_that("integer, logical, data frame and sparse inputs go through fast like dense doubles", {
  set.seed(22)
  X <- matrix(sample(-3:3, 15 * 6, replace = TRUE), 15, 6, dimnames = list(NULL, letters[1:6]))
  X01 <- matrix(rbinom(30 * 8, 1, 0.3), 30, 8, dimnames = list(NULL, LETTERS[1:8]))
  inputs <- list(
    list("integer", X, X + 0, 1:5),
    list("logical", X01 == 1, X01 + 0, c(1, 4, 7)),
    list("data frame", as.data.frame(X), X + 0, c(2, 5)),
    list("data frame of logicals", as.data.frame(X01 == 1), X01 + 0, 3)
  )
  if (requireNamespace("Matrix", quietly = TRUE)) {
    inputs <- c(inputs, list(
      list("sparse 0/1", Matrix::Matrix(X01 + 0, sparse = TRUE), X01 + 0, c(1, 4, 7)),
      list("sparse integer-valued", Matrix::Matrix(replace(X, abs(X) < 2, 0L) + 0, sparse = TRUE),
           replace(X, abs(X) < 2, 0L) + 0, c(1, 3, 5))
    ))
  }
  for (input in inputs) {
    for (K in input[[4]]) {
      label <- sprintf("%s, K = %d", input[[1]], K)
      expect_true(all(determined_rows(input[[3]], K)), label = paste(label, "determined"))
      fast <- pcNetwork(input[[2]], K, method = "fast", route = "svd")
      expect_identical(fast, pcNetwork(input[[3]], K, method = "fast"), label = label)
      expect_network_equal(fast, pcNetwork(input[[2]], K, method = "exact"), label = label)
    }
  }
})

test_that("where K exceeds a reduced matrix's rank or meets a tie, fast stays finite and both warn alike", {
  cases <- undetermined_cases()
  for (case in cases) {
    X <- case[[2]]
    K <- case[[3]]
    label <- sprintf("%s, K = %d", case[[1]], K)
    spectra <- reduced_spectra(X)
    determined <- determined_rows(X, K, spectra = spectra)
    short <- short_rows(X, K, spectra = spectra)
    expect_false(all(determined), label = paste(label, "determined"))
    run <- both_methods(X, K)
    expect_finite_where_exact(run$fast$value, run$exact$value, label = label)
    expect_network_equal(run$fast$value, run$exact$value, rows = which(determined), label = label)
    expected <- if (any(short)) 1L else 0L
    expect_identical(count_rank_warnings(run$fast$warnings), expected,
                     label = paste(label, "fast numerical-rank warnings"))
    expect_identical(count_rank_warnings(run$exact$warnings), expected,
                     label = paste(label, "exact numerical-rank warnings"))
  }
})

test_that("fast equals exact on a few hundred small structured matrices", {
  skip_on_cran()
  seed <- 5150L
  cases <- 300L
  problems <- character()
  for (index in seq_len(cases)) {
    made <- random_case(seed + index)
    X <- made$X
    K <- made$K
    spectra <- reduced_spectra(X)
    determined <- determined_rows(X, K, spectra = spectra)
    short <- short_rows(X, K, spectra = spectra)
    clearly_full <- vapply(spectra, function(d) d[1] > 0 && d[K] > 1e-6 * d[1], logical(1))
    run <- both_methods(X, K)
    found <- c(
      # A network that vanishes (a target untouched by its leading
      # directions) is compared against the size its coefficients could have.
      network_mismatch(run$fast$value, run$exact$value, rows = which(determined),
                       floor = 1e-6 * coefficient_bound(X, K, which(determined), spectra)),
      finiteness_mismatch(run$fast$value, run$exact$value),
      if (all(clearly_full) && length(c(run$fast$warnings, run$exact$warnings)) > 0)
        sprintf("warned on data of rank >= K: %s",
                paste(unique(c(run$fast$warnings, run$exact$warnings)), collapse = " | ")),
      if (any(short) && (count_rank_warnings(run$fast$warnings) != 1 ||
                         count_rank_warnings(run$exact$warnings) != 1))
        sprintf("numerical-rank warnings: %d under fast, %d under exact (1 each expected)",
                count_rank_warnings(run$fast$warnings), count_rank_warnings(run$exact$warnings))
    )
    if (length(found) > 0) {
      problems <- c(problems, sprintf("case %d, random_case(%d): %d x %d, K = %d, %s: %s",
                                      index, seed + index, nrow(X), ncol(X), K, made$what,
                                      paste(found, collapse = "; ")))
    }
  }
  expect(length(problems) == 0,
         sprintf("seed %d: %d of %d cases differ (random_case() in helper-structured.R rebuilds each):\n%s",
                 seed, length(problems), cases, paste(head(problems, 15), collapse = "\n")))
})

# Data whose spectra strain the guard (helper-structured.R), at a K where the
# SVD route's targets take the paths named: "resolved", a gap below
# guard_gap passed on the roots' residuals; "reduced", a rejected target
# taken from its reduced matrix's middle factor; "own", one still sent to its
# own reduced matrix. With `far`, the far poles' moments carry the roots;
# `undetermined` rows are set by rounding, and must be left to their own
# reduced matrix.
strained_cases <- function() list(
  list(name = "uncentred wide, near-tied trailing values", X = uncentred_wide(), K = 15, path = "resolved"),
  list(name = "near ties above a far bulk", X = near_ties(), K = 5, path = "resolved", far = TRUE),
  list(name = "tied uncentred blocks", X = uncentred_twins(), K = 5, path = c("reduced", "own")),
  list(name = "tied blocks of rank 4", X = tied_low_rank(), K = 7, path = "reduced"),
  list(name = "near rank loss", X = rank_loss(1e-2), K = 13, path = "reduced"),
  list(name = "a tie in one reduced matrix", X = tie_in_one_reduced(), K = 3, path = "own", undetermined = 1)
)

test_that("where the guard's gaps are narrow or its targets' spectra tied, fast gives the svd() reference", {
  for (case in strained_cases()) {
    X <- case$X
    colnames(X) <- paste0("V", seq_len(ncol(X)))
    K <- case$K
    if (isTRUE(case$far)) {
      down <- Quenlorit:::downdates(seq_len(ncol(X)), Quenlorit:::fast_decomposition(X), K)
      expect_false(is.null(Quenlorit:::far_poles(down, K)), label = sprintf("%s: far poles", case$name))
    }
    run <- paths_taken(Quenlorit:::pc_fast(X, K))
    for (path in case$path) expect_true(run[[path]], label = sprintf("%s: %s reached", case$name, path))
    expect_true(all(case$undetermined %in% run$value$fallback), label = sprintf("%s: left to their own", case$name))
    A <- pcNetwork(X, K, center = FALSE, scale = FALSE)
    expect_identical(A, run$value$network, label = sprintf("%s: pcNetwork()", case$name))
    rows <- setdiff(seq_len(ncol(X)), case$undetermined)
    reference <- as_network(pcr_reference(X, K), colnames(A))
    expect_network_equal(A, reference, tol = 1e-10, rows = rows, label = case$name)
    # the edges from the rows computed chunk by chunk, as from the network
    expect_equal(pcEdges(X, K, top = 50, center = FALSE, scale = FALSE), topEdges(A, 50), tolerance = 1e-12,
                 label = sprintf("%s: strongest edges", case$name))
  }
})

test_that("on the SVD route the rows of targets that pass the plain guard are its rows, bit for bit", {
  for (case in strained_cases()) {
    X <- case$X
    dec <- Quenlorit:::fast_decomposition(X)
    targets <- seq_len(ncol(X))
    for (product in c(FALSE, TRUE)) {
      label <- sprintf("%s, %s", case$name, if (product) "rows" else "factors")
      # without the data's shape, the guard and fallback of the cross-product route
      plain <- Quenlorit:::fast_rows(targets, dec, case$K, product = product)
      rows <- Quenlorit:::fast_rows(targets, dec, case$K, product = product, shape = dim(X))
      passed <- setdiff(targets, plain$fallback)
      expect_identical(rows$rows[passed, ], plain$rows[passed, ], label = label)
      expect_true(all(rows$fallback %in% plain$fallback), label = paste(label, "fallback"))
    }
  }
})

test_that("both methods reject bad input with the same message", {
  X <- matrix(c(1, 4, 2, 8, 5, 7, 3, 3, 9, 0, 1, 2), 3, 4)
  bad <- list(
    list(X, 0), list(X, 4), list(X, 2.5), list(X, NA), list(X, "2"),
    list(replace(X, 5, NaN), 1), list(replace(X, 7, Inf), 2),
    list(data.frame(a = 1:3, b = letters[1:3]), 1), list(matrix(1, 3, 1), 1)
  )
  for (case in bad) {
    fast <- caught(pcNetwork(case[[1]], case[[2]], method = "fast"))
    exact <- caught(pcNetwork(case[[1]], case[[2]], method = "exact"))
    expect_s3_class(fast, "error")
    expect_identical(conditionMessage(fast), conditionMessage(exact))
  }
  # a bad method is named, with the value given and the allowed ones
  for (case in list(list("quick", "\"quick\""), list("Fast", "\"Fast\""), list(NA, "NA"),
                    list(2, "2"), list(c("exact", "fast"), "a value of length 2"))) {
    expect_error(pcNetwork(X, 1, method = case[[1]]),
                 sprintf('method must be one of "fast", "exact", not %s', case[[2]]), fixed = TRUE)
  }
})

test_that("fast is the default and exact is the compiled routine, bit for bit", {
  set.seed(24)
  X <- normal_matrix(9, 5)
  expect_identical(pcNetwork(X, 2, center = FALSE, scale = FALSE),
                   pcNetwork(X, 2, method = "fast", center = FALSE, scale = FALSE))
  expect_identical(pcNetwork(X, 2, method = "exact", center = FALSE, scale = FALSE),
                   as_network(pcNetCoreRcpp(X, 2L), paste0("V", 1:5)))
})
