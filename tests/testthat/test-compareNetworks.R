# compareNetworks(): each group's coefficients against pcNetwork() of that
# group's rows, K chosen on the data centred within each group (within the
# smaller group's size), the
# calibration on a random split of one condition and the power on a
# simulated rewiring, the sameness over plans and routes for a seed, and
# the refusals of bad groups.

# m observations per condition of n genes: 6 independent regulators, each
# gene after them a target of one of them (0.8 times it plus noise). In the
# second condition the first regulator's edges change sign and the
# second's vanish (flip = c(-1, 0)); with flip = c(1, 1) both conditions
# are alike.
rewired_data <- function(m = 150, n = 40, seed = 1, flip = c(-1, 0)) {
  set.seed(seed)
  nr <- 6
  condition <- function(flip) {
    R <- matrix(rnorm(m * nr), m, nr)
    B <- matrix(0, nr, n - nr)
    B[cbind((seq_len(n - nr) - 1) %% nr + 1, seq_len(n - nr))] <- 0.8
    B[1:2, ] <- B[1:2, ] * flip
    cbind(R, matrix(rnorm(m * (n - nr)), m, n - nr) + R %*% B)
  }
  X <- rbind(condition(c(1, 1)), condition(flip))
  colnames(X) <- sprintf("g%02d", seq_len(n))
  module <- function(r) colnames(X)[c(r, nr + which((seq_len(n - nr) - 1) %% nr + 1 == r))]
  list(X = X, groups = rep(c("a", "b"), each = m), modules = list(module(1), module(2)))
}

test_that("each group's coefficients are pcNetwork() of its rows, on both routes and with a selection", {
  d <- rewired_data(m = 40, n = 12)
  groups <- factor(d$groups, levels = c("b", "a"))          # the factor's order sets the first group
  cases <- list(
    list(route = "svd", args = list()),
    list(route = "crossprod", args = list(center = TRUE, scale = TRUE)),
    list(route = "crossprod", args = list(regulators = c("g01", "g02", "g03", "g09"),
                                          targets = c("g09", "g01", "g11"))),
    list(route = "auto", args = list(method = "exact", regulators = c("g01", "g02", "g03"))))
  for (case in cases) {
    cmp <- do.call(compareNetworks, c(list(d$X, groups, K = 2, permutations = 20, seed = 3,
                                           route = case$route), case$args))
    reference <- function(rows) do.call(pcNetwork, c(list(d$X[rows, ], K = 2, method = "exact"),
                                                     case$args[setdiff(names(case$args), "method")]))
    A1 <- reference(groups == "b")
    A2 <- reference(groups == "a")
    at <- cbind(cmp$edges$target, cmp$edges$predictor)
    label <- paste(case$route, names(case$args), collapse = " ")
    expect_equal(cmp$edges$coefficient1, A1[at], tolerance = 1e-8, label = label)
    expect_equal(cmp$edges$coefficient2, A2[at], tolerance = 1e-8, label = label)
    expect_identical(cmp$edges$difference, cmp$edges$coefficient2 - cmp$edges$coefficient1)
    # every edge once, none a target's own column, ranked by |z|
    expect_identical(nrow(cmp$edges), length(A1) - sum(rownames(A1) %in% colnames(A1)), label = label)
    expect_false(any(cmp$edges$target == cmp$edges$predictor))
    expect_false(is.unsorted(-abs(cmp$edges$z)))
    expect_equal(cmp$edges$q_value, p.adjust(cmp$edges$p_value, "BH"))
    expect_setequal(cmp$genes$gene, union(rownames(A1), colnames(A1)))
    expect_identical(cmp$groups, c(b = 40L, a = 40L))
  }
  # top keeps the strongest edges, with the q-values of all of them
  top <- compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 3, top = 7)
  all <- compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 3)
  expect_identical(top$edges, all$edges[1:7, ])
})

test_that("K = \"auto\" is chosen once on the data centred within each group", {
  d <- rewired_data(m = 60, n = 15)
  centred <- d$X
  for (g in unique(d$groups)) {
    rows <- d$groups == g
    centred[rows, ] <- sweep(centred[rows, ], 2, colMeans(centred[rows, ]))
  }
  expected <- attr(suppressMessages(pcNetwork(centred)), "K")
  # a shift between the conditions' means changes nothing
  shifted <- d$X
  shifted[d$groups == "b", ] <- shifted[d$groups == "b", ] + 5
  expect_message(cmp <- compareNetworks(shifted, d$groups, permutations = 20, seed = 1),
                 class = "quenlorit_K_chosen")
  expect_identical(cmp$K, expected)
})

test_that("K = \"auto\" stays within what the smaller group's network takes", {
  # 25 strong directions among 120 genes: on the 40 stacked observations the
  # cross-validated error falls up to K = 24, more than the 15 of group a
  set.seed(1)
  m <- c(a = 15, b = 25)
  X <- matrix(rnorm(sum(m) * 25), sum(m), 25) %*% matrix(rnorm(25 * 120), 25, 120) +
    0.05 * matrix(rnorm(sum(m) * 120), sum(m), 120)
  colnames(X) <- sprintf("g%03d", 1:120)
  groups <- rep(names(m), m)
  # centred, group a's 15 observations span 14 directions
  expect_warning(cmp <- suppressMessages(compareNetworks(X, groups, permutations = 20, seed = 1)),
                 "K = 14, at the edge of the largest range allowed \\(K = 1 ... 14: group 'a' holds 15 observations, centred\\)")
  expect_identical(cmp$K, 14L)
  first <- pcNetwork(X[groups == "a", ], K = 14)
  expect_equal(cmp$edges$coefficient1, first[cbind(cmp$edges$target, cmp$edges$predictor)])
  expect_warning(cmp <- suppressMessages(compareNetworks(X, groups, permutations = 20, seed = 1, center = FALSE,
                                                         scale = FALSE)),
                 "K = 15, at the edge of the largest range allowed \\(K = 1 ... 15: group 'a' holds 15 observations\\)")
})

test_that("a random split of one condition gives uniform gene p-values and almost no edge at q <= 0.05", {
  skip_on_cran()
  genes <- edges <- numeric()
  for (seed in 1:3) {
    d <- rewired_data(m = 100, n = 30, seed = seed, flip = c(1, 1))
    set.seed(seed)
    split <- sample(rep(1:2, 100))
    cmp <- compareNetworks(d$X, split, K = 6, permutations = 80, seed = seed)
    genes <- c(genes, cmp$genes$p_value)
    edges <- c(edges, mean(cmp$edges$q_value <= 0.05))
  }
  expect_gt(suppressWarnings(ks.test(genes, "punif")$p.value), 1e-3)
  expect_gt(mean(genes <= 0.1), 0.02)
  expect_lt(mean(genes <= 0.1), 0.25)
  expect_lt(max(edges), 0.005)
})

test_that("on a simulated rewiring the changed edges lead the ranking and the rewired regulators the genes", {
  skip_on_cran()
  d <- rewired_data()
  cmp <- compareNetworks(d$X, d$groups, K = 6, permutations = 60, seed = 2, center = FALSE, scale = FALSE)
  within <- function(a, b) Reduce(`|`, lapply(d$modules, function(m) a %in% m & b %in% m))
  changed <- within(cmp$edges$target, cmp$edges$predictor)
  expect_true(all(changed[1:30]))
  # the flipped regulator's own edges first
  expect_true(all(cmp$edges$target[1:6] == "g01" | cmp$edges$predictor[1:6] == "g01"))
  found <- cmp$edges$q_value <= 0.1
  expect_gt(mean(changed[found]), 0.9)
  expect_gt(sum(found & changed) / sum(changed), 0.3)
  expect_identical(cmp$genes$gene[1], "g01")
  expect_true(all(cmp$genes$gene[1:8] %in% unlist(d$modules)))
  expect_true(all(c("g01", "g02") %in% cmp$genes$gene[cmp$genes$q_value <= 0.1]))
})

test_that("a seed gives identical results under every plan and route, and the RNG state is kept", {
  skip_on_cran()
  skip_if_not_installed("future")
  d <- rewired_data(m = 40, n = 12)
  set.seed(99)
  before <- .Random.seed
  runs <- list(svd = compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 5, route = "svd"),
               cross = compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 5, route = "crossprod"))
  expect_identical(.Random.seed, before)
  expect_equal(runs$svd$edges, runs$cross$edges, tolerance = 1e-8)
  expect_false(identical(runs$svd$edges$p_value,
                         compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 6)$edges$p_value))
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan))
  for (route in c("svd", "crossprod")) {
    again <- compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 5, route = route)
    expect_identical(again, runs[[if (route == "svd") "svd" else "cross"]], label = route)
  }
  expect_identical(.Random.seed, before)
})

test_that("a run stopped part-way resumes from its checkpoint to the same result, under any plan", {
  d <- rewired_data(m = 40, n = 12)
  # progress conditions signalled even where no bar shows, so that the run
  # can be stopped as a labelling is folded
  op <- options(quenlorit.checkpoint.interval = 0, progressr.enable = TRUE)
  on.exit(options(op))
  # the steps of the labellings' bar (31 steps), not of the networks' within
  bar <- NULL
  steps <- function(condition) {
    if (identical(condition$type, "initiate") && isTRUE(condition$steps == 31)) bar <<- condition$progressor_uuid
    if (identical(condition$type, "update") && identical(condition$progressor_uuid, bar)) condition$amount else 0
  }
  dirs <- c(tempfile("compare-"), tempfile("compare-"))
  on.exit(unlink(dirs, recursive = TRUE), add = TRUE)
  for (route in c("svd", "crossprod")) {
    dir <- dirs[match(route, c("svd", "crossprod"))]
    expected <- compareNetworks(d$X, d$groups, K = 2, permutations = 30, seed = 5, route = route)
    # stopped as the 12th labelling is folded: the observed one and 11 permutations stored
    folded <- 0
    expect_error(withCallingHandlers(
      compareNetworks(d$X, d$groups, K = 2, permutations = 30, seed = 5, route = route, checkpoint = dir),
      progression = function(condition) {
        folded <<- folded + steps(condition)
        if (folded == 12) stop("stopped here")
      }), "stopped here")
    expect_setequal(list.files(dir), c("key.rds", "observed.rds", "null.rds"))
    expect_identical(readRDS(file.path(dir, "null.rds"))$count, 11L)
    # resumed after them: the bar starts at 12 of 31
    shown <- numeric()
    resumed <- withCallingHandlers(
      compareNetworks(d$X, d$groups, K = 2, permutations = 30, seed = 5, route = route, checkpoint = dir),
      progression = function(condition) shown <<- c(shown, steps(condition)))
    expect_identical(resumed, expected, label = route)
    expect_identical(shown[shown > 0][1], 12, label = route)
    expect_identical(sum(shown), 31, label = route)
    expect_identical(readRDS(file.path(dir, "null.rds"))$count, 30L)
  }
  # complete: another call under workers reads everything and gives the same
  skip_if_not_installed("future")
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  expect_identical(compareNetworks(d$X, d$groups, K = 2, permutations = 30, seed = 5, route = "crossprod",
                                   checkpoint = dirs[2]), expected)
  expect_error(compareNetworks(d$X, d$groups, K = 2, permutations = 40, seed = 5, route = "crossprod",
                               checkpoint = dirs[2]), "holds a run with other groups, permutations, seed or method")
  expect_error(compareNetworks(d$X, d$groups, K = 2, permutations = 30, checkpoint = tempfile()),
               "checkpoint needs a seed")
  expect_error(pcEdges(d$X, K = 2, top = 5, checkpoint = dirs[2]), "holds a run with other result")
})

test_that("a gene seen in one group only has no edges in the other, and is not refused", {
  set.seed(8)
  X <- matrix(rnorm(40 * 6), 40, 6, dimnames = list(NULL, paste0("g", 1:6)))
  groups <- rep(c("a", "b"), each = 20)
  X[21:40, 6] <- 0
  cmp <- compareNetworks(X, groups, K = 2, permutations = 20, seed = 3, center = TRUE, scale = TRUE)
  own <- cmp$edges$target == "g6" | cmp$edges$predictor == "g6"
  expect_identical(cmp$edges$coefficient2[own], rep(0, sum(own)))
  first <- pcNetwork(X[1:20, ], 2, center = TRUE, scale = TRUE)
  expect_equal(cmp$edges$coefficient1, first[cbind(cmp$edges$target, cmp$edges$predictor)], tolerance = 1e-10)
})

test_that("a container's groups may name a column of its colData, pData or meta.data", {
  skip_if_not_installed("SummarizedExperiment")
  d <- rewired_data(m = 30, n = 10)
  se <- SummarizedExperiment::SummarizedExperiment(list(expr = t(d$X)),
                                                   colData = S4Vectors::DataFrame(condition = d$groups))
  from_se <- compareNetworks(se, "condition", K = 2, permutations = 20, seed = 1)
  expect_identical(from_se, compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 1))
  expect_error(compareNetworks(se, "treatment", K = 2, permutations = 20),
               "groups 'treatment' is not a column of colData\\(X\\); its columns are 'condition'")
  if (requireNamespace("Biobase", quietly = TRUE)) {
    rownames(d$X) <- sprintf("s%02d", seq_len(nrow(d$X)))
    es <- Biobase::ExpressionSet(t(d$X), phenoData = Biobase::AnnotatedDataFrame(
      data.frame(condition = d$groups, row.names = rownames(d$X))))
    expect_identical(compareNetworks(es, "condition", K = 2, permutations = 20, seed = 1), from_se)
  }
  if (requireNamespace("SeuratObject", quietly = TRUE) && requireNamespace("Matrix", quietly = TRUE)) {
    so <- suppressWarnings(SeuratObject::CreateSeuratObject(counts = Matrix::Matrix(t(d$X), sparse = TRUE)))
    so$condition <- d$groups
    expect_equal(compareNetworks(so, "condition", K = 2, permutations = 20, seed = 1, layer = "counts"), from_se,
                 tolerance = 1e-10)
  }
})

test_that("bad groups and arguments are refused with what was given", {
  d <- rewired_data(m = 10, n = 6)
  X <- d$X
  cases <- list(
    list(rep(1:3, length.out = 20), "groups must have exactly two levels, not 3 \\('1', '2', '3'\\)"),
    list(rep("a", 20), "groups must have exactly two levels, not 1 \\('a'\\)"),
    list(factor(rep("a", 20), levels = c("a", "b")), "exactly two levels, not 1"),
    list(rep(1:2, 5), "groups must hold one label per observation \\(20 rows of X\\), not 10"),
    list(c(NA, rep(1:2, length.out = 19)), "groups must not be missing: 1 of the 20 labels are NA"),
    list(list(1, 2), "groups must be a vector or factor .* not of type list"),
    list(matrix(1:2, 20, 2), "groups must be a vector or factor .* not an integer matrix"),
    list("condition", "groups = \"condition\" names a column of a container's observations, but X is a double matrix"))
  for (case in cases) {
    expect_error(compareNetworks(X, case[[1]], K = 2, permutations = 20), case[[2]])
  }
  expect_error(compareNetworks(X, d$groups, K = 2, permutations = 5),
               "permutations must be a whole number of at least 20, not 5")
  wide <- rewired_data(m = 5, n = 20)
  expect_error(compareNetworks(wide$X, wide$groups, K = 8, permutations = 20),
               "K = 8 needs at least 8 observations in each group; group 'a' holds 5")
  expect_error(compareNetworks(X, d$groups, K = 2, permutations = 20, Kmax = 3),
               "passes on only the named arguments .* not 'Kmax'")
  expect_error(compareNetworks(X, d$groups, K = 2, permutations = 20, seed = 1.5),
               "seed must be NULL or a single whole number, not 1.5")
})

test_that("print() summarises and plot() draws the genes and the edges", {
  d <- rewired_data(m = 40, n = 12)
  cmp <- compareNetworks(d$X, d$groups, K = 2, permutations = 20, seed = 1)
  out <- capture.output(print(cmp))
  expect_match(out[1], "Networks compared: 'a' \\(40 observations\\) against 'b' \\(40\\), K = 2, 20 permutations")
  expect_true(any(grepl("^Edges: 132 shown", out)))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  expect_identical(plot(cmp), cmp)
  skip_if_not_installed("igraph")
  expect_identical(plot(cmp, "edges", top = 10), cmp)
})
