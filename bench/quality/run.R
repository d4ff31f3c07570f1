# make bench-quality: how well the network recovers known edges, beside the
# methods a user would pick instead, on the same data in the same run: a
# real data set with a published network (Sachs et al.'s flow cytometry),
# networks from SeqNet's simulator of RNA-seq data, and the package's own
# linear simulation. Every method ranks all candidate pairs; the rankings
# are scored by AUPR, AUROC and the early precision ratio, and every method
# is timed on one thread. Writes quality.md in the results directory.
#   Rscript bench/quality/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("quality", "metrics.R"))
source(bench_path("quality", "data.R"))
for (p in c("corpcor", "parmigene", "glmnet", "ranger", "SeqNet")) {
  if (!requireNamespace(p, quietly = TRUE)) stop(sprintf("bench/quality needs %s (make bench-quality installs it)", p))
}
one_thread()

m <- 300L                                    # observations of the simulated sets
seqnet_sizes <- if (quick) c(100L, 300L) else c(100L, 300L, 1000L)
linear_sizes <- if (quick) 100L else c(300L, 1000L)
# replicates per size: fewer at 1000 variables, where a replicate takes minutes
replicates <- function(size) if (quick) 1L else if (size >= 1000L) 2L else 3L
rf_trees <- 500L
rf_timed_targets <- 50L      # forests timed on this many targets where there are more than 100
rf_threads <- as.integer(Sys.getenv("QUALITY_RF_THREADS", "8"))   # threads of the untimed forests that give those sets' scores
stable_resamples <- 50L      # stableEdges()'s default
cache <- cache_dir
out <- result_path("quality.md")

# Where the default call is K = "auto" scored by coefficient, that row and the
# default's are one call, run once.
auto_is_default <- identical(formals(pcEdges)$K, "auto") &&
  identical(eval(formals(pcEdges)$score)[1], "coefficient")

# ---- the package -----------------------------------------------------------

# The package's edges as a score matrix (variables x predictors). K missing
# is the default call.
package_scores <- function(d, regs, K, score = NULL) {
  X <- d$X
  n <- ncol(X)
  preds <- if (is.null(regs)) colnames(X) else colnames(X)[regs]
  reg_names <- if (is.null(regs)) NULL else preds
  args <- list(X, top = length(preds) * (n - 1), center = TRUE, scale = TRUE, regulators = reg_names)
  if (!missing(K)) args$K <- K
  if (!is.null(score)) args$score <- score
  t <- timed(suppressMessages(do.call(pcEdges, args)))
  e <- t$value
  W <- matrix(0, n, length(preds))
  W[cbind(match(e$target, colnames(X)), match(e$predictor, preds))] <-
    if (is.null(e$score)) abs(e$coefficient) else e$score
  list(W = W, seconds = t$seconds, K = if (is.null(attr(e, "K"))) NA else attr(e, "K"))
}

# ---- the baselines ---------------------------------------------------------

# Symmetric scores of all pairs; with regulators, the regulators' columns.
columns <- function(S, regs) if (is.null(regs)) S else S[, regs, drop = FALSE]

correlation <- function(method) function(d, regs) {
  t <- timed(abs(if (is.null(regs)) cor(d$Xs, method = method) else cor(d$Xs, d$Xs[, regs], method = method)))
  list(W = unname(t$value), seconds = t$seconds)
}

# Methods that need the whole matrix of all pairs whatever the regulators
# are computed once per data set and kept in d$shared; with regulators their
# columns are read off, at the same cost.
shared <- function(d, key, f) {
  if (is.null(d$shared[[key]])) d$shared[[key]] <- timed(f())
  d$shared[[key]]
}

partial_correlation <- function(d, regs) {
  t <- shared(d, "pcor", function() {
    P <- corpcor::pcor.shrink(d$Xs, verbose = FALSE)
    abs(matrix(as.numeric(P), nrow(P)))
  })
  list(W = columns(t$value, regs), seconds = t$seconds)
}

mutual_information <- function(d) {
  shared(d, "mi", function() {
    mi <- parmigene::knnmi.all(t(d$Xs))
    diag(mi) <- 0
    mi
  })
}

clr_scores <- function(d, regs) {
  mi <- mutual_information(d)
  t <- shared(d, "clr", function() parmigene::clr(mi$value))
  list(W = columns(t$value, regs), seconds = mi$seconds + t$seconds)
}

aracne_scores <- function(d, regs) {
  mi <- mutual_information(d)
  t <- shared(d, "aracne", function() parmigene::aracne.a(mi$value))
  list(W = columns(t$value, regs), seconds = mi$seconds + t$seconds)
}

predictors_of <- function(t, n, regs) if (is.null(regs)) setdiff(seq_len(n), t) else setdiff(regs, t)
column_of <- function(preds, regs) if (is.null(regs)) preds else match(preds, regs)

# The lasso path of each target on its predictors; a pair's score is the
# largest lambda at which its coefficient is non-zero (0 if it never enters).
lasso_scores <- function(d, regs) {
  n <- ncol(d$Xs)
  t <- timed({
    W <- matrix(0, n, if (is.null(regs)) n else length(regs))
    for (i in seq_len(n)) {
      preds <- predictors_of(i, n, regs)
      fit <- glmnet::glmnet(d$Xs[, preds, drop = FALSE], d$Xs[, i])
      nonzero <- as.matrix(fit$beta != 0)
      entered <- rowSums(nonzero) > 0
      W[i, column_of(preds, regs)] <- ifelse(entered, fit$lambda[max.col(nonzero, ties.method = "first")], 0)
    }
    W
  })
  list(W = t$value, seconds = t$seconds)
}

# GENIE3's rule with ranger: a forest per target on its predictors, a pair's
# score the predictor's impurity importance (the targets are scaled, so
# importances are comparable across targets).
forest_rows <- function(Xs, regs, targets, threads, seed) {
  n <- ncol(Xs)
  W <- matrix(0, n, if (is.null(regs)) n else length(regs))
  for (i in targets) {
    preds <- predictors_of(i, n, regs)
    fit <- ranger::ranger(x = Xs[, preds, drop = FALSE], y = Xs[, i], num.trees = rf_trees,
                          importance = "impurity", write.forest = FALSE,
                          num.threads = threads, seed = seed + i)
    W[i, column_of(preds, regs)] <- fit$variable.importance
  }
  W
}

# Up to 100 targets the forests are grown and timed on one thread. Beyond,
# the time is that of one thread on rf_timed_targets evenly spaced targets,
# scaled linearly to all; the scores come from all targets' forests grown
# untimed on rf_threads threads.
forest_scores <- function(d, regs) {
  n <- ncol(d$Xs)
  if (n <= 100) {
    t <- timed(forest_rows(d$Xs, regs, seq_len(n), 1L, d$seed))
    return(list(W = t$value, seconds = t$seconds))
  }
  some <- unique(round(seq(1, n, length.out = rf_timed_targets)))
  t <- timed(forest_rows(d$Xs, regs, some, 1L, d$seed))
  list(W = forest_rows(d$Xs, regs, seq_len(n), rf_threads, d$seed),
       seconds = t$seconds * n / length(some), extrapolated = TRUE)
}

# ---- the stable rankings ---------------------------------------------------

# stableEdges() at its defaults (K = "auto", 50 complementary half-samples,
# error = 1), centred and scaled, with top = Inf: every candidate pair in the
# table's order (frequency, ties by the size of the mean coefficient over
# the resamples), the resamples drawn from the replicate's seed; run once
# per data set and mode. A pair's score is its place from the end. Also
# kept: which edges are selected (a logical matrix like W), the bound's q
# and value, and the K chosen.
stable_call <- function(d, regs) {
  X <- d$X
  preds <- if (is.null(regs)) colnames(X) else colnames(X)[regs]
  t <- timed(suppressMessages(stableEdges(X, center = TRUE, scale = TRUE, top = Inf,
                                          regulators = if (is.null(regs)) NULL else preds,
                                          resamples = stable_resamples, seed = d$seed)))
  list(table = t$value, seconds = t$seconds, cells = cbind(match(t$value$target, colnames(X)),
                                                        match(t$value$predictor, preds)),
       dims = c(ncol(X), length(preds)))
}

stable_result <- function(d, regs) shared(d, paste("stable", is.null(regs)), function() stable_call(d, regs))$value

stable_frequency <- function(d, regs) {
  s <- stable_result(d, regs)
  e <- s$table
  W <- matrix(0, s$dims[1], s$dims[2])
  W[s$cells] <- rev(seq_len(nrow(e)))
  selected <- matrix(FALSE, s$dims[1], s$dims[2])
  selected[s$cells[e$selected, , drop = FALSE]] <- TRUE
  list(W = W, seconds = s$seconds, K = attr(e, "K"), selected = selected, q = attr(e, "q"),
       bound = attr(e, "bound"))
}

# The resampled mean network alone: the same table's mean coefficient over
# all resamples, ranked by its size (the same call, so the same time).
stable_mean <- function(d, regs) {
  s <- stable_result(d, regs)
  W <- matrix(0, s$dims[1], s$dims[2])
  W[s$cells] <- abs(s$table$mean_coefficient)
  list(W = W, seconds = s$seconds, K = attr(s$table, "K"))
}

default_scores <- function(d, regs) {
  shared(d, paste("default", is.null(regs)), function() package_scores(d, regs))$value
}

methods <- list(
  "Quenlorit, default call" = default_scores,
  "Quenlorit, K = 3" = function(d, regs) package_scores(d, regs, K = 3L),
  "Quenlorit, K = auto, coefficient" = function(d, regs) {
    if (auto_is_default) default_scores(d, regs) else package_scores(d, regs, K = "auto", score = "coefficient")
  },
  "Quenlorit, K = auto, context" = function(d, regs) package_scores(d, regs, K = "auto", score = "context"),
  "absolute Pearson correlation" = correlation("pearson"),
  "absolute Spearman correlation" = correlation("spearman"),
  "shrinkage partial correlation (corpcor)" = partial_correlation,
  "CLR on k-NN mutual information (parmigene)" = clr_scores,
  "ARACNE on k-NN mutual information (parmigene)" = aracne_scores,
  "lasso, order of entry (glmnet)" = lasso_scores,
  "random forest, GENIE3-style (ranger)" = forest_scores,
  "Quenlorit, stable: stableEdges() ranking" = stable_frequency,
  "Quenlorit, stable: resampled mean coefficient" = stable_mean
)
package_methods <- grep("^Quenlorit", names(methods), value = TRUE)
baselines <- setdiff(names(methods), package_methods)
default <- "Quenlorit, default call"
forest <- "random forest, GENIE3-style (ranger)"
stable <- "Quenlorit, stable: stableEdges() ranking"
stable_avg <- "Quenlorit, stable: resampled mean coefficient"

# ---- scoring ---------------------------------------------------------------

# The candidate pairs of a score matrix W (variables x predictors) and
# whether each is true. Without regulators: all unordered pairs, a pair
# scored by its stronger direction, where the truth is undirected; all
# ordered pairs where it is directed. With regulators: every regulator ->
# other variable pair.
candidates <- function(W, truth, regs, directed) {
  if (!is.null(regs)) {
    keep <- outer(seq_len(nrow(W)), regs, "!=")
    return(list(score = W[keep], true = truth[, regs, drop = FALSE][keep]))
  }
  if (!directed) {
    up <- upper.tri(W)
    return(list(score = pmax(W, t(W))[up], true = (truth | t(truth))[up]))
  }
  off <- row(W) != col(W)
  list(score = W[off], true = truth[off])
}

evaluate <- function(W, truth, regs, directed) {
  p <- candidates(W, truth, regs, directed)
  c(pair_metrics(p$score, p$true), pairs = length(p$true), true = sum(p$true))
}

# ---- the data sets and the run ---------------------------------------------

# Each entry: a label, the data of replicate r, and whether the set is also
# run with its regulators given.
sets <- c(
  list(list(key = "sachs", label = "Sachs", make = function(r) sachs_data(cache), reps = 1L, modes = "all")),
  lapply(seqnet_sizes, function(p) list(key = sprintf("seqnet%d", p), label = sprintf("SeqNet %d", p),
                                        make = function(r) seqnet_data(p, m, 1000L * p + r),
                                        reps = replicates(p), modes = c("all", "regulators"))),
  lapply(linear_sizes, function(n) list(key = sprintf("linear%d", n), label = sprintf("linear %d", n),
                                        make = function(r) linear_data(n, m, 1000L * n + r),
                                        reps = replicates(n), modes = c("all", "regulators")))
)

rows <- list()
# A ranking that selects edges (the stable one) also gives the number of
# edges selected (directed cells target <- predictor, as its table has them)
# and how many of them are true.
record <- function(set, mode, rep, method, res, truth, regs, directed, truth_name = "truth") {
  s <- evaluate(res$W, truth, regs, directed)
  sel <- res$selected
  rows[[length(rows) + 1L]] <<- data.frame(
    set = set, mode = mode, truth = truth_name, rep = rep, method = method, t(s),
    seconds = res$seconds, K = if (is.null(res$K)) NA else res$K,
    extrapolated = isTRUE(res$extrapolated),
    selected = if (is.null(sel)) NA else sum(sel),
    selected_true = if (is.null(sel)) NA else sum(columns(truth, regs)[sel]),
    q = if (is.null(res$q)) NA else res$q, bound = if (is.null(res$bound)) NA else res$bound,
    stringsAsFactors = FALSE)
}


# One replicate of one set, all its modes and methods; its rows are added
# to `rows`.
run_replicate <- function(set, r) {
  d <- set$make(r)
  d$Xs <- scale(d$X)
  d$seed <- 1000L * r
  d$shared <- new.env()
  info <- list(m = nrow(d$X), n = ncol(d$X), regulators = length(d$regulators), source = d$source)
  for (mode in set$modes) {
    regs <- if (mode == "regulators") d$regulators else NULL
    for (method in names(methods)) {
      res <- methods[[method]](d, regs)
      record(set$label, mode, r, method, res, d$truth, regs, d$directed)
      if (!is.null(d$literature)) record(set$label, mode, r, method, res, d$literature, regs, FALSE, "literature")
    }
    last <- rows[[length(rows) - if (is.null(d$literature)) 0L else 1L]]
    cat(sprintf("%s, %s, replicate %d: %d of %d pairs true\n", set$label, mode, r, last$true, last$pairs))
  }
  info
}

# The run can be split over processes: `part=KEY:R` (e.g. part=linear1000:2)
# runs replicate R of one set and `part=calibration` the calibration
# (`part=calibration:null` or `:known` one of its checks), each
# saving its rows in the cache; `report` then writes the report from every
# part saved at the same sizes. Without either, the whole run in turn (its
# parts saved as they finish), then the report.
parts_dir <- cache_path(sprintf("quality-%s-parts", if (quick) "quick" else "full"))
part_arg <- sub("^part=", "", grep("^part=", bench_args, value = TRUE))
save_part <- function(name, part) saveRDS(part, file.path(parts_dir, paste0(name, ".rds")))
dir.create(parts_dir, showWarnings = FALSE, recursive = TRUE)
source(bench_path("quality", "calibration.R"))

run_part <- function(name) {
  started <- Sys.time()
  key <- strsplit(name, ":", fixed = TRUE)[[1]]
  if (key[1] == "calibration") {
    part <- list(calibration = if (length(key) > 1) run_calibration(key[2]) else run_calibration())
  } else {
    set <- sets[[match(key[1], vapply(sets, `[[`, "", "key"))]]
    if (is.null(set)) stop("no data set ", key[1])
    rows <<- list()
    info <- run_replicate(set, as.integer(key[2]))
    part <- list(rows = do.call(rbind, rows), info = stats::setNames(list(info), set$label))
  }
  part$seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  part$load <- load_now()
  save_part(sub(":", "-", name), part)
}

if (length(part_arg)) {
  for (name in part_arg) run_part(name)
  quit(save = "no")
}
if (!"report" %in% bench_args) {
  unlink(list.files(parts_dir, full.names = TRUE))
  for (set in sets) for (r in seq_len(set$reps)) run_part(sprintf("%s:%d", set$key, r))
  run_part("calibration")
}

# Every saved part, merged.
parts <- lapply(list.files(parts_dir, pattern = "[.]rds$", full.names = TRUE), readRDS)
results <- do.call(rbind, lapply(parts, `[[`, "rows"))
results <- results[order(match(results$set, vapply(sets, `[[`, "", "label")), results$mode, results$rep), ]
info <- do.call(c, lapply(parts, `[[`, "info"))
info <- info[!duplicated(names(info))]
calibration <- do.call(rbind, lapply(parts, `[[`, "calibration"))
run_seconds <- sum(vapply(parts, `[[`, 0, "seconds"))
loads <- vapply(parts, `[[`, 0, "load")
saveRDS(list(results = results, calibration = calibration),
        cache_path(sprintf("quality-%s.rds", if (quick) "quick" else "full")))

source(bench_path("quality", "report.R"))
