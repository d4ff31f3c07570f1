# The fast engine's chunk runner: neither the chunk size nor the future plan
# may change a result, a worker receives X's decomposition but never X, and a
# call leaves the plan and the options as it found them.

# Data for the chunked runs: plain random data, exact zeros, and a target the
# guard must send to its own decomposition (target 3 of `tie`, whose reduced
# matrix has three equal singular values).
chunk_cases <- function() {
  set.seed(41)
  zeros <- normal_matrix(12, 13)
  zeros[, c(2, 9)] <- 0
  q <- orthonormal_columns(12, 9)
  tie <- cbind(q[, 1], q[, 2], q[, 1] + q[, 2] + q[, 4], q[, 3], q[, 5:9] %*% normal_matrix(5, 5) / 10)
  list(
    list(name = "random 20 x 13", X = normal_matrix(20, 13), K = 3, top = 40),
    list(name = "zero columns 12 x 13", X = zeros, K = 4, top = 150),
    list(name = "tie 12 x 9", X = tie, K = 1, top = 20)
  )
}

with_names <- function(X) {
  colnames(X) <- paste0("V", seq_len(ncol(X)))
  X
}

test_that("the fixtures are what they claim to be", {
  tie <- chunk_cases()[[3]]
  expect_identical(which(!determined_rows(tie$X, tie$K)), 3L)
  d <- svd(tie$X[, -3])$d
  expect_lt(d[1] - d[3], 1e-12)
})

test_that("the chunk size changes neither the network nor the edges", {
  for (case in chunk_cases()) {
    n <- ncol(case$X)
    network <- pcNetwork(case$X, case$K, center = FALSE, scale = FALSE)
    edges <- pcEdges(case$X, case$K, top = case$top, center = FALSE, scale = FALSE)
    fast <- Quenlorit:::pc_fast(with_names(case$X), case$K)
    for (size in c(1, 2, 3, 7, n)) {
      op <- options(quenlorit.chunk.size = size)
      on.exit(options(op))
      label <- sprintf("%s, chunk size %d", case$name, size)
      expect_identical(pcNetwork(case$X, case$K, center = FALSE, scale = FALSE), network, label = label)
      expect_identical(pcEdges(case$X, case$K, top = case$top, center = FALSE, scale = FALSE), edges, label = label)
      chunked <- Quenlorit:::pc_fast(with_names(case$X), case$K)
      expect_identical(chunked$chunks, as.integer(ceiling(n / size)), label = label)
      expect_identical(chunked$fallback, fast$fallback, label = label)
      options(op)
    }
  }
})

test_that("pc_fast() reports the targets its guard sent to their own decomposition", {
  cases <- chunk_cases()
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op))

  random <- with_names(cases[[1]]$X)
  fast <- Quenlorit:::pc_fast(random, 3)
  expect_identical(fast$fallback, integer())
  expect_identical(fast$rank, 13L)
  expect_identical(fast$chunks, 7L)
  expect_null(fast$edges)

  # a tie at the K-th singular value of X[, -3]: its row is the exact engine's
  tie <- with_names(cases[[3]]$X)
  fast <- Quenlorit:::pc_fast(tie, 1)
  expect_identical(fast$fallback, 3L)
  expect_identical(fast$network[3, ], pcNetwork(tie, 1, method = "exact", center = FALSE, scale = FALSE)[3, ])
  expect_identical(Quenlorit:::pc_fast(tie, 1, top = 20)$fallback, 3L)
  expect_null(Quenlorit:::pc_fast(tie, 1, top = 20)$network)

  # K above the rank of X[, -10] only (rank 4, the last column alone in its
  # direction), then above the rank of every reduced matrix
  set.seed(42)
  lone <- with_names(cbind(low_rank(30, 9, 3), rnorm(30)))
  expect_identical(which(short_rows(lone, 4)), 10L)
  fast <- suppressWarnings(Quenlorit:::pc_fast(lone, 4))
  expect_identical(fast$fallback, 10L)
  expect_identical(fast$rank, 4L)
  expect_network_equal(fast$network,
                       suppressWarnings(pcNetwork(lone, 4, method = "exact", center = FALSE,
                                                  scale = FALSE)), rows = 1:9)
  fast <- suppressWarnings(Quenlorit:::pc_fast(lone, 5))
  expect_identical(fast$fallback, 1:10)
})

test_that("a bad chunk size option is a clear error", {
  set.seed(43)
  X <- normal_matrix(10, 5)
  for (bad in list(0, -1, "a", NA, Inf, c(2, 3), TRUE, 2.5)) {
    op <- options(quenlorit.chunk.size = bad)
    on.exit(options(op))
    for (call in list(quote(pcNetwork(X, 2)), quote(pcEdges(X, 2, top = 5)))) {
      expect_error(eval(call), "^option quenlorit.chunk.size must be a whole number of at least 1, not ",
                   label = sprintf("%s with chunk size %s", deparse(call), deparse(bad)))
    }
    options(op)
  }
})

test_that("chunked runs print no progress when not interactive", {
  set.seed(44)
  X <- normal_matrix(20, 13)
  op <- options(quenlorit.chunk.size = 1)
  on.exit(options(op))
  expect_silent(pcNetwork(X, 3))
  expect_silent(pcEdges(X, 3, top = 10))
})

test_that("results are the same under multisession and cluster plans", {
  skip_on_cran()
  cases <- chunk_cases()
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op))
  sequential <- lapply(cases, function(case) list(
    network = pcNetwork(case$X, case$K, center = FALSE, scale = FALSE),
    edges = pcEdges(case$X, case$K, top = case$top, center = FALSE, scale = FALSE),
    fast = Quenlorit:::pc_fast(with_names(case$X), case$K),
    fast_edges = Quenlorit:::pc_fast(with_names(case$X), case$K, top = case$top)))

  check_plan <- function(plan) {
    expect_equal(future::nbrOfWorkers(), 2)
    for (i in seq_along(cases)) {
      case <- cases[[i]]
      label <- sprintf("%s under %s", case$name, plan)
      expect_identical(pcNetwork(case$X, case$K, center = FALSE, scale = FALSE), sequential[[i]]$network,
                       label = label)
      expect_identical(pcEdges(case$X, case$K, top = case$top, center = FALSE, scale = FALSE),
                       sequential[[i]]$edges, label = label)
      expect_identical(Quenlorit:::pc_fast(with_names(case$X), case$K), sequential[[i]]$fast,
                       label = label)
      expect_identical(Quenlorit:::pc_fast(with_names(case$X), case$K, top = case$top),
                       sequential[[i]]$fast_edges, label = label)
    }
    expect_silent(pcNetwork(cases[[1]]$X, 3, center = FALSE, scale = FALSE))
  }

  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  check_plan("multisession")
  # workers started by Rscript find the package only through rscript_libs
  future::plan(future::cluster, workers = rep("localhost", 2), rscript_libs = .libPaths())
  check_plan("cluster")
})

test_that("a batch scheduler's plan gives the same edges", {
  skip_on_cran()
  skip_if_not_installed("future.batchtools")
  expected <- pcEdges(simExpression, 3, top = 40)
  S <- Matrix::Matrix(round(pmax(simExpression, 0)), sparse = TRUE)
  expected_sparse <- pcEdges(S, 3, top = 20, route = "crossprod")
  # two chunks of the 30 targets, each a job of its own R process
  op <- options(quenlorit.chunk.size = 15, quenlorit.batch.size = 1)
  on.exit(options(op))
  # the jobs' own R processes find the package through R_LIBS
  libs <- Sys.getenv("R_LIBS", unset = NA)
  Sys.setenv(R_LIBS = child_libs())
  on.exit(if (is.na(libs)) Sys.unsetenv("R_LIBS") else Sys.setenv(R_LIBS = libs), add = TRUE)
  # the jobs' registries go to .future/ in the working directory
  work <- tempfile("batchtools-")
  dir.create(work)
  old_wd <- setwd(work)
  on.exit({
    setwd(old_wd)
    unlink(work, recursive = TRUE)
  }, add = TRUE)
  oplan <- future::plan(future.batchtools::batchtools_local)
  on.exit(future::plan(oplan), add = TRUE, after = FALSE)
  expect_identical(pcEdges(simExpression, 3, top = 40), expected)
  expect_identical(pcEdges(S, 3, top = 20, route = "crossprod"), expected_sparse)
})

test_that("workers receive the decomposition, not X", {
  skip_on_cran()
  set.seed(45)
  # 3.7 MB of data whose factors take a few kB
  X <- with_names(normal_matrix(40000, 12))
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op))
  network <- Quenlorit:::pc_fast(X, 3)
  edges <- Quenlorit:::pc_fast(X, 3, top = 20)

  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  olimit <- options(future.globals.maxSize = 1e6)
  on.exit(options(olimit), add = TRUE)
  # the limit does stop a future that takes X along
  expect_error(future::value(future::future(nrow(X))), "future.globals.maxSize")
  expect_identical(Quenlorit:::pc_fast(X, 3), network)
  expect_identical(pcNetwork(X, 3, center = FALSE, scale = FALSE), network$network)
  parallel <- Quenlorit:::pc_fast(X, 3, top = 20)
  fields <- c("target", "predictor", "coefficient")
  expect_identical(parallel$edges[fields], edges$edges[fields])
  expect_identical(parallel[c("fallback", "rank", "chunks")], edges[c("fallback", "rank", "chunks")])
})

test_that("a call leaves the future plan and the options as it found them", {
  skip_on_cran()
  set.seed(46)
  X <- normal_matrix(15, 9)
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan))
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op), add = TRUE)
  check_call <- function() {
    plan_before <- future::plan()
    options_before <- options()
    pcNetwork(X, 2, center = FALSE, scale = FALSE)
    pcEdges(X, 2, top = 10, center = FALSE, scale = FALSE)
    suppressWarnings(pcEdges(cbind(X, 0), 9, top = 10, center = FALSE, scale = FALSE))
    options(quenlorit.chunk.size = 0)
    expect_error(pcEdges(X, 2, top = 10, center = FALSE, scale = FALSE), "quenlorit.chunk.size")
    options(quenlorit.chunk.size = 2)
    expect_identical(future::plan(), plan_before)
    expect_identical(options(), options_before)
  }
  # a first call, which may load packages and start the workers
  pcNetwork(X, 2, center = FALSE, scale = FALSE)
  check_call()
  future::plan(future::sequential)
  check_call()
})
