# stableEdges() against an independent reconstruction of its resamples (the
# documented streams, pcNetwork() on each subset), its bound's formula, its
# sameness over plans, chunk sizes, routes and inputs, and its calibration on
# null data and on the simulation with known edges.

# The resamples as the help describes them, drawn here without the package:
# L'Ecuyer-CMRG from set.seed(seed), one nextRNGStream() per pair (a
# permutation cut into halves) or per subsample.
reference_resamples <- function(m, resamples, fraction, seed) {
  old_kind <- RNGkind()
  old_seed <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit({
    RNGkind(old_kind[1], old_kind[2], old_kind[3])
    if (!is.null(old_seed)) assign(".Random.seed", old_seed, globalenv())
  })
  RNGkind("L'Ecuyer-CMRG", "Inversion", "Rejection")
  set.seed(seed)
  stream <- .Random.seed
  pairs <- fraction == 0.5
  subsets <- list()
  for (j in seq_len(if (pairs) resamples / 2 else resamples)) {
    stream <- parallel::nextRNGStream(stream)
    assign(".Random.seed", stream, globalenv())
    if (pairs) {
      half <- m %/% 2
      p <- sample.int(m)
      subsets <- c(subsets, list(sort(p[1:half]), sort(p[(half + 1):m])))
    } else {
      subsets <- c(subsets, list(sort(sample.int(m, floor(fraction * m)))))
    }
  }
  subsets
}

# The table from pcNetwork() on each reconstructed subset, topEdges() of it
# for the selected edges, and pcNetwork() on the whole data, in the
# documented order; `top` NULL for the edges any resample selected.
reference_table <- function(X, K, resamples, fraction, error, seed, regulators = NULL, targets = NULL,
                            score = "coefficient", route = "auto", top = NULL) {
  subsets <- reference_resamples(nrow(X), resamples, fraction, seed)
  nR <- if (is.null(regulators)) ncol(X) else length(regulators)
  nT <- if (is.null(targets)) ncol(X) else length(targets)
  tnames <- if (is.null(targets)) colnames(X) else targets
  rnames <- if (is.null(regulators)) colnames(X) else regulators
  p <- nT * nR - length(intersect(tnames, rnames))
  q <- floor(sqrt(error * 0.8 * p))
  networks <- lapply(subsets, function(rows) {
    pcNetwork(X[rows, , drop = FALSE], K, regulators = regulators, targets = targets, route = route)
  })
  chosen <- do.call(rbind, lapply(networks, topEdges, n = q, score = score))
  A <- pcNetwork(X, K, regulators = regulators, targets = targets)
  pairs <- expand.grid(target = tnames, predictor = rnames, stringsAsFactors = FALSE)
  pairs <- pairs[pairs$target != pairs$predictor, ]
  cell <- cbind(pairs$target, pairs$predictor)
  values <- vapply(networks, function(N) N[cell], numeric(nrow(pairs)))
  whole <- A[cell]
  table <- data.frame(target = pairs$target, predictor = pairs$predictor,
                      frequency = as.vector(table(factor(paste(chosen$target, chosen$predictor),
                                                         paste(pairs$target, pairs$predictor)))) / resamples,
                      coefficient = whole, mean_coefficient = rowMeans(values),
                      sd_coefficient = apply(values, 1, sd), sign_agreement = rowMeans(sign(values) == sign(whole)),
                      stringsAsFactors = FALSE)
  strength <- abs(table$mean_coefficient)
  if (score == "context") {
    scores <- lapply(networks, function(N) {
      e <- topEdges(N, n = Inf, score = "context")
      S <- N * NA
      S[cbind(e$target, e$predictor)] <- e$score
      S[cell]
    })
    table$mean_score <- strength <- Reduce(`+`, scores) / resamples
  }
  table$selected <- table$frequency >= 0.9
  ord <- order(-table$frequency, -strength, match(table$target, tnames), match(table$predictor, rnames))
  if (is.null(top)) ord <- ord[table$frequency[ord] > 0] else ord <- head(ord, top)
  table <- table[ord, ]
  rownames(table) <- NULL
  list(table = table, q = q, p = p)
}

expect_stable_equal <- function(object, expected, label) {
  expect_identical(object[c("target", "predictor", "frequency", "selected")],
                   expected[c("target", "predictor", "frequency", "selected")], label = label)
  expect_equal(as.list(object[-(1:3)]), as.list(expected[-(1:3)]), tolerance = 1e-8, label = label)
}

test_that("the table is that of each resample's network, for pairs, subsamples and selections", {
  set.seed(11)
  X <- matrix(rnorm(41 * 9), 41, 9, dimnames = list(NULL, paste0("g", 1:9)))
  X[, 2] <- X[, 1] + 0.5 * X[, 2]
  X[, 5] <- X[, 4] - 0.7 * X[, 5]
  cases <- list(
    list(name = "complementary pairs", resamples = 6, fraction = 0.5, error = 1),
    list(name = "subsamples", resamples = 5, fraction = 0.7, error = 2),
    list(name = "regulators and targets", resamples = 4, fraction = 0.5, error = 1.5,
         regulators = paste0("g", c(1, 4, 6, 8)), targets = paste0("g", c(2, 4, 5, 9))),
    list(name = "context scores", resamples = 4, fraction = 0.5, error = 1, score = "context"),
    # one pass over the data sums the first halves of 30 pairs at most
    list(name = "cross-product route, two passes", resamples = 62, fraction = 0.5, error = 1,
         route = "crossprod", regulators = paste0("g", 1:7)),
    list(name = "cross-product route, subsamples", resamples = 3, fraction = 0.8, error = 1,
         route = "crossprod"))
  for (case in cases) {
    score <- if (is.null(case$score)) "coefficient" else case$score
    route <- if (is.null(case$route)) "auto" else case$route
    reference <- reference_table(X, 2, case$resamples, case$fraction, case$error, seed = 7,
                                 case$regulators, case$targets, score, route)
    got <- stableEdges(X, 2, resamples = case$resamples, fraction = case$fraction, error = case$error,
                       seed = 7, regulators = case$regulators, targets = case$targets, score = score,
                       route = route)
    expect_stable_equal(got, reference$table, case$name)
    expect_identical(attr(got, "q"), reference$q, label = case$name)
    expect_equal(attr(got, "bound"), reference$q^2 / (0.8 * reference$p), label = case$name)
    expect_lte(attr(got, "bound"), case$error)
    expect_identical(attr(got, "resamples"), as.integer(case$resamples))
    # top keeps the first rows and the attributes
    first <- stableEdges(X, 2, resamples = case$resamples, fraction = case$fraction, error = case$error,
                         seed = 7, regulators = case$regulators, targets = case$targets, score = score,
                         route = route, top = 3)
    whole <- got[1:3, ]
    expect_identical(first, whole, label = paste(case$name, "top = 3"))
    # top = Inf ranks every candidate, those no resample selected by their mean
    if (case$name %in% c("regulators and targets", "context scores")) {
      all <- stableEdges(X, 2, resamples = case$resamples, fraction = case$fraction, error = case$error,
                         seed = 7, regulators = case$regulators, targets = case$targets, score = score,
                         route = route, top = Inf)
      expected <- reference_table(X, 2, case$resamples, case$fraction, case$error, seed = 7,
                                  case$regulators, case$targets, score, route, top = Inf)$table
      expect_stable_equal(all, expected, paste(case$name, "top = Inf"))
      expect_identical(nrow(all), as.integer(reference$p))
    }
  }
})

test_that("q and the threshold follow the bound's formula, and an error too small is refused", {
  X <- simExpression[, 1:12]
  for (error in c(0.2, 1, 5, 1e4)) {
    got <- stableEdges(X, K = 2, resamples = 4, error = error, seed = 3)
    p <- 12 * 11
    q <- min(p, floor(sqrt(error * 0.8 * p)))
    expect_identical(attr(got, "q"), q)
    expect_identical(attr(got, "threshold"), 0.9)
    expect_equal(attr(got, "bound"), q^2 / (0.8 * p))
    expect_lte(attr(got, "bound"), error)
    expect_identical(got$selected, got$frequency >= 0.9)
    # every resample keeps q edges, so the frequencies sum to q
    expect_equal(sum(got$frequency), q)
  }
  expect_error(stableEdges(X, K = 2, resamples = 4, error = 0.001, seed = 1),
               "error = 0.001 is too small for 132 candidate edges")
})

test_that("the seed gives the identical table under every plan and chunk size, and the RNG is left alone", {
  skip_if_not_installed("future")
  X <- simExpression[, 1:14]
  op <- options(quenlorit.chunk.size = NULL)
  on.exit(options(op), add = TRUE)
  reference <- stableEdges(X, K = 3, resamples = 6, seed = 42)
  options(quenlorit.chunk.size = 3)
  expect_identical(stableEdges(X, K = 3, resamples = 6, seed = 42), reference)
  options(quenlorit.chunk.size = NULL)
  # (on the cross-product route the tasks receive the resamples' cross-products)
  crossed <- stableEdges(X, K = 3, resamples = 6, seed = 42, route = "crossprod")
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(stableEdges(X, K = 3, resamples = 6, seed = 42), reference)
  expect_identical(stableEdges(X, K = 3, resamples = 6, seed = 42, route = "crossprod"), crossed)
  # one group of resamples, its targets shared by the two workers in blocks
  one_group <- function(...) stableEdges(X, K = 3, resamples = 4, seed = 42, ...)
  picked <- list(regulators = colnames(X)[c(1:6, 9)], targets = colnames(X)[c(2, 5, 7:12)])
  sequential <- list(plain = local({
    future::plan("sequential")
    list(one_group(), do.call(one_group, picked))
  }))
  future::plan("multisession", workers = 2)
  expect_identical(list(one_group(), do.call(one_group, picked)), sequential$plain)
  # K above a half's rank warns once for each resample, whatever the blocks
  set.seed(2)
  low <- matrix(rnorm(12 * 8), 12, 8)
  expect_warning(stableEdges(low, K = 6, resamples = 4, seed = 1, center = TRUE),
                 "for some targets in 4 of the 4 resamples")
  future::plan(old)
  expect_false(identical(stableEdges(X, K = 3, resamples = 6, seed = 43), reference))

  # the session's state, of another kind, and its absence
  kinds <- RNGkind()
  on.exit(RNGkind(kinds[1], kinds[2], kinds[3]), add = TRUE)
  suppressWarnings(RNGkind("Mersenne-Twister", "Box-Muller", "Rounding"))
  set.seed(9)
  state <- .Random.seed
  stableEdges(X, K = 3, resamples = 2, seed = 1)
  expect_identical(.Random.seed, state)
  expect_identical(RNGkind(), c("Mersenne-Twister", "Box-Muller", "Rounding"))
  RNGkind(kinds[1], kinds[2], kinds[3])
  rm(".Random.seed", envir = globalenv())
  stableEdges(X, K = 3, resamples = 2, seed = 1)
  expect_false(exists(".Random.seed", envir = globalenv()))
  expect_identical(RNGkind(), kinds)
  # without a seed, one is drawn from the session, so set.seed() fixes it
  set.seed(5)
  a <- stableEdges(X, K = 3, resamples = 2)
  set.seed(5)
  expect_identical(stableEdges(X, K = 3, resamples = 2), a)
  # an error part-way leaves the state too
  set.seed(6)
  state <- .Random.seed
  expect_error(stableEdges(X, K = 8, resamples = 2, fraction = 0.02, seed = 1), "K = 8 needs at least 8")
  expect_identical(.Random.seed, state)
})

test_that("the tasks' blocks of targets are runs of whole chunks, the groups fixed by the resamples", {
  layout <- Quenlorit:::stable_layout
  for (case in list(list(count = 50, rows = 2000, size = 136, workers = 14),
                    list(count = 6, rows = 37, size = 20, workers = 8),
                    list(count = 100, rows = 10000, size = 1000, workers = 3),
                    list(count = 8, rows = 5, size = 40, workers = 15))) {
    got <- layout(case$count, case$rows, case$size, "svd", "fast", "coefficient", case$workers)
    expect_identical(unlist(got$groups), seq_len(case$count))
    expect_true(all(lengths(got$groups)[-length(got$groups)] == 4L))
    expect_identical(unlist(got$blocks), seq_len(case$rows))
    starts <- vapply(got$blocks, `[`, 1L, 1L)
    expect_true(all((starts - 1L) %% got$chunk == 0L))
    expect_lte(length(got$blocks), case$workers)
    # the same groups and chunks on one worker, in one block
    one <- layout(case$count, case$rows, case$size, "svd", "fast", "coefficient", 1L)
    expect_identical(one$groups, got$groups)
    expect_identical(one$chunk, got$chunk)
    expect_length(one$blocks, 1L)
  }
  # where a block's network needs every row, every task covers all targets
  for (kind in list(c("crossprod", "fast", "coefficient"), c("svd", "exact", "coefficient"), c("svd", "fast", "context"))) {
    got <- layout(50, 300, 100, kind[1], kind[2], kind[3], 14)
    expect_identical(lengths(got$groups), c(rep(4L, 12), 2L))
    expect_identical(got$blocks, list(seq_len(300)))
  }
  # blocks where the workers outnumber the groups' tasks, none where they do not
  count <- Quenlorit:::block_count
  expect_gt(count(c(4L, 2L), 8L, 0.05), 3L)
  expect_identical(count(rep(4L, 8), 8L, 0.05), 1L)
  # nor where each block repeats a decomposition dearer than its share
  expect_identical(count(rep(4L, 16), 8L, 5), 1L)
  expect_identical(count(c(4L, 2L), 8L, 0.05, most = 2L), 2L)
})

test_that("routes, engines, a container and sparse input give the same table", {
  set.seed(4)
  X <- simExpression[seq(1, 300, by = 3), c(1:8, 14, 20)]
  reference <- stableEdges(X, K = 3, resamples = 4, seed = 8, route = "svd")
  for (case in list(list(name = "crossprod", route = "crossprod"), list(name = "exact", method = "exact"))) {
    got <- stableEdges(X, K = 3, resamples = 4, seed = 8, route = if (is.null(case$route)) "auto" else case$route,
                       method = if (is.null(case$method)) "fast" else case$method)
    expect_stable_equal(got, reference, case$name)
  }
  skip_if_not_installed("Matrix")
  sparse <- Matrix::Matrix(X * (abs(X) > 1), sparse = TRUE)
  dense <- as.matrix(sparse)
  expect_stable_equal(stableEdges(sparse, K = 2, resamples = 4, seed = 8, center = TRUE),
                      stableEdges(dense, K = 2, resamples = 4, seed = 8, center = TRUE, route = "crossprod"),
                      "sparse")
  if (requireNamespace("DelayedArray", quietly = TRUE)) {
    expect_stable_equal(stableEdges(DelayedArray::DelayedArray(X), K = 3, resamples = 4, seed = 8),
                        reference, "DelayedArray")
  }
  skip_if_not_installed("SummarizedExperiment")
  se <- SummarizedExperiment::SummarizedExperiment(assays = list(expr = t(X)))
  expect_stable_equal(stableEdges(se, K = 3, resamples = 4, seed = 8), reference, "SummarizedExperiment")
})

test_that("a gene seen in one observation takes no part in the resamples without it", {
  set.seed(21)
  X <- matrix(rnorm(40 * 6), 40, 6, dimnames = list(NULL, paste0("g", 1:6)))
  X[, 6] <- 0
  X[3, 6] <- 2
  got <- stableEdges(X, K = 2, resamples = 4, seed = 2, center = TRUE, scale = TRUE, top = Inf)
  subsets <- reference_resamples(40, 4, 0.5, 2)
  networks <- lapply(subsets, function(rows) {
    if (3 %in% rows) pcNetwork(X[rows, ], 2, center = TRUE, scale = TRUE) else matrix(0, 6, 6, dimnames = list(colnames(X), colnames(X)))
  })
  # each pair has the observation in one half: its coefficients are 0 in the other
  expect_identical(sum(vapply(subsets, function(rows) 3 %in% rows, TRUE)), 2L)
  own <- got$target == "g6" | got$predictor == "g6"
  cells <- cbind(got$target[own], got$predictor[own])
  expect_equal(got$mean_coefficient[own], Reduce(`+`, lapply(networks, function(N) N[cells])) / 4, tolerance = 1e-10)
  expect_true(all(got$sign_agreement[own] <= 0.5))
  # constant in the whole data, it is refused as before
  X[3, 6] <- 0
  expect_error(stableEdges(X, K = 2, resamples = 4, seed = 2, center = TRUE, scale = TRUE),
               "cannot scale variable 'g6' to unit variance: it is constant")
})

test_that("K above a resample's rank is one warning, not one per resample", {
  set.seed(2)
  X <- matrix(rnorm(12 * 8), 12, 8)
  # halves of 6 observations, centred: rank 5
  warned <- character()
  withCallingHandlers(stableEdges(X, K = 6, resamples = 4, seed = 1, center = TRUE),
                      warning = function(w) {
                        warned <<- c(warned, conditionMessage(w))
                        invokeRestart("muffleWarning")
                      })
  expect_length(warned, 1)
  expect_match(warned, "K = 6 exceeds the numerical rank of the other variables for some targets in 4 of the 4 resamples")
  # data of rank 3: the whole data's network warns for itself, apart from
  # the resamples' count, whether it is computed after the resamples or
  # while workers compute them
  skip_on_cran()
  low <- matrix(rnorm(12 * 3), 12, 3) %*% matrix(rnorm(3 * 8), 3, 8)
  warnings_of <- function() {
    warned <- character()
    withCallingHandlers(stableEdges(low, K = 5, resamples = 4, seed = 1, center = FALSE, scale = FALSE),
                        warning = function(w) {
                          warned <<- c(warned, conditionMessage(w))
                          invokeRestart("muffleWarning")
                        })
    warned
  }
  sequential <- warnings_of()
  expect_length(sequential, 2)
  expect_match(sequential[1], "K = 5 exceeds .* for some targets in 4 of the 4 resamples")
  expect_match(sequential[2], "^K = 5 exceeds the numerical rank of the other variables for 8 of 8 targets")
  old <- future::plan("multisession", workers = 2)
  on.exit(future::plan(old), add = TRUE)
  expect_identical(warnings_of(), sequential)
})

test_that("K = \"auto\" is chosen once and reported", {
  X <- simExpression[, 1:10]
  chosen <- 0
  got <- withCallingHandlers(stableEdges(X, resamples = 2, seed = 1),
                             quenlorit_K_chosen = function(m) {
                               chosen <<- chosen + 1
                               invokeRestart("muffleMessage")
                             })
  expect_identical(chosen, 1)
  expect_identical(attr(got, "K"), suppressMessages(attr(pcEdges(X, top = 1), "K")))
})

test_that("on null data few edges are selected; on the simulation the true edges lead", {
  # every column permuted on its own: no edge is more than noise, and scaled
  # the noise edges are alike, as the bound assumes
  selected <- vapply(1:4, function(r) {
    set.seed(100 + r)
    null <- apply(simExpression, 2, sample)
    sum(stableEdges(null, K = 3, resamples = 10, error = 1, seed = r, center = TRUE, scale = TRUE)$selected)
  }, numeric(1))
  expect_lte(mean(selected), 1)
  # the simulation's dependent pairs: each regulator's module, both ways
  edges <- stableEdges(simExpression, K = 3, resamples = 10, error = 1, seed = 2)
  module <- setNames(rep(NA_character_, 30), colnames(simExpression))
  module[simEdges$target] <- simEdges$predictor
  module[unique(simEdges$predictor)] <- unique(simEdges$predictor)
  related <- !is.na(module[edges$target]) & module[edges$target] == module[edges$predictor]
  expect_identical(sum(edges$selected & !related), 0L)
  # nearly every true pair is selected, one way or both (q = 26 edges per
  # resample leave room for about that many of the 36 directed true edges)
  chosen <- paste(edges$target, edges$predictor)[edges$selected]
  expect_gte(sum(paste(simEdges$target, simEdges$predictor) %in% chosen |
                 paste(simEdges$predictor, simEdges$target) %in% chosen), 15)
})

test_that("bad arguments are refused with clear errors", {
  X <- simExpression[, 1:6]
  cases <- list(
    list(args = list(resamples = 3), message = "resamples must be an even whole number of at least 2"),
    list(args = list(resamples = 0, fraction = 0.6), message = "resamples must be a whole number of at least 1"),
    list(args = list(fraction = 1), message = "fraction must be a number between 0 and 1"),
    list(args = list(fraction = NA), message = "fraction must be a number between 0 and 1 (the share of the observations in each resample), not NA"),
    list(args = list(error = 0), message = "error must be a positive number"),
    list(args = list(error = "1"), message = "error must be a positive number"),
    list(args = list(seed = 1.5), message = "seed must be NULL or a single whole number"),
    list(args = list(seed = 1:2), message = "seed must be NULL or a single whole number"),
    list(args = list(top = -1), message = "top must be a single whole number"),
    list(args = list(K = 5, fraction = 0.01), message = "K = 5 needs at least 5 observations in each resample; the resamples hold 3 of the 300 observations"))
  for (case in cases) {
    args <- utils::modifyList(list(X, K = 2), case$args)
    expect_error(do.call(stableEdges, args), case$message, fixed = TRUE)
  }
  # the resampling refusals carry the figures of their rule
  refused <- function(...) tryCatch(stableEdges(X, K = 2, ...), error = identity)
  fields <- list(
    list(refused(resamples = 3), "quenlorit_bad_number", list(name = "resamples", value = 3, least = 2, even = TRUE)),
    list(refused(resamples = 0, fraction = 0.6), "quenlorit_bad_number",
         list(name = "resamples", value = 0, least = 1, even = FALSE)),
    list(refused(fraction = 1), "quenlorit_bad_range", list(name = "fraction", value = 1, above = 0, below = 1)),
    list(refused(error = -2), "quenlorit_bad_range", list(name = "error", value = -2, above = 0, below = Inf)))
  for (case in fields) {
    expect_s3_class(case[[1]], c(case[[2]], "quenlorit_error"))
    expect_identical(unclass(case[[1]])[names(case[[3]])], case[[3]], label = case[[3]]$name)
  }
})

test_that("networkGraph() takes a stable table, the frequency an edge attribute", {
  skip_if_not_installed("igraph")
  edges <- stableEdges(simExpression, K = 3, resamples = 4, seed = 1)
  g <- networkGraph(edges, top = 5)
  frame <- igraph::as_data_frame(g)
  expect_identical(frame$to, edges$target[1:5])
  expect_identical(frame$frequency, edges$frequency[1:5])
  expect_identical(frame$selected, edges$selected[1:5])
})

test_that("a checkpoint keeps each group of resamples, and a later call computes only the missing ones", {
  X <- simExpression[, 1:10]
  dir <- tempfile("stable-")
  on.exit(unlink(dir, recursive = TRUE))
  reference <- stableEdges(X, K = 2, resamples = 10, seed = 4)
  expect_identical(stableEdges(X, K = 2, resamples = 10, seed = 4, checkpoint = dir), reference)
  # resamples 1-4, 5-8 and 9-10, over all ten targets
  groups <- sprintf("group-%d-targets-1-10.rds", 1:3)
  expect_setequal(list.files(dir), c("key.rds", groups))
  # resumed from what is stored: a group's file removed is computed again,
  # one whose edges were emptied is read as it is
  unlink(file.path(dir, groups[3]))
  expect_identical(stableEdges(X, K = 2, resamples = 10, seed = 4, checkpoint = dir), reference)
  first <- readRDS(file.path(dir, groups[1]))
  first$edges[[1]] <- lapply(first$edges[[1]], `[`, integer())
  saveRDS(first, file.path(dir, groups[1]))
  resumed <- stableEdges(X, K = 2, resamples = 10, seed = 4, checkpoint = dir)
  expect_equal(sum(resumed$frequency), sum(reference$frequency) - attr(reference, "q") / 10)
  expect_identical(resumed$mean_coefficient, reference$mean_coefficient[match(
    paste(resumed$target, resumed$predictor), paste(reference$target, reference$predictor))])
  expect_error(stableEdges(X, K = 2, resamples = 10, seed = 5, checkpoint = dir),
               "holds a run with other resamples, fraction, error, seed or method")
  expect_error(stableEdges(X, K = 2, resamples = 10, checkpoint = dir), "checkpoint needs a seed")
  expect_error(pcEdges(X, K = 2, top = 5, checkpoint = dir), "holds a run with other")
})

test_that("the table is the same whatever the number of resamples one pass over the data sums", {
  X <- simExpression[, 1:14]
  run <- function() Quenlorit:::counted(stableEdges(X, K = 3, resamples = 8, seed = 42, route = "crossprod"))
  all_at_once <- run()
  # with no memory to spare, a pass serves one group of 4 resamples (the
  # first halves of its 2 pairs, and the whole data)
  suppressMessages(trace("sets_per_pass", quote(available <- 0), print = FALSE, where = asNamespace("Quenlorit")))
  on.exit(suppressMessages(untrace("sets_per_pass", where = asNamespace("Quenlorit"))))
  group_by_group <- run()
  expect_identical(c(all_at_once$counts$cross_product_passes, group_by_group$counts$cross_product_passes), c(1L, 2L))
  expect_identical(group_by_group$value, all_at_once$value)
})
