# make bench-stable: the cost of stableEdges() at its defaults (K = "auto",
# 50 complementary half-samples, error = 1) against one pcEdges() call at the
# K it chose, and against a random forest per target (GENIE3's rule, 300
# trees, ranger), every one on one thread on the same data; then the same
# stableEdges() call on workers of a multisession plan against the one
# call's time. Sizes: the HSMM single cells (271 x 2000), 2000 x 10,000
# simulated, and simulated sparse cells x 2000 genes (cached, bench/lib/cells.R;
# 10^6 cells, or `cells=M`; `sim=M:N` for other simulated sizes). Targets: stableEdges() at most 30 x the one call,
# at least 10 x faster than the forests, and on workers at most 4 x the one
# call's time. Writes stable.md in the results directory.
#   Rscript bench/stable/run.R [quick] [size=hsmm|sim|cells ...] [sim=M:N] [cells=M] [workers=W] [report]
# Each size runs as a part that saves its figures in the cache; `size=...`
# runs only those parts (side by side in several processes, if wanted) and
# `report` writes the report from the parts saved.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("quality", "metrics.R"))
for (p in c("ranger", "future", "parallelly", "Matrix")) {
  if (!requireNamespace(p, quietly = TRUE)) stop(sprintf("bench/stable needs %s (make bench-stable installs it)", p))
}
one_thread()

arg_value <- function(name, default) {
  v <- sub(sprintf("^%s=", name), "", grep(sprintf("^%s=", name), bench_args, value = TRUE))
  if (length(v)) v else default
}
cells_m <- as.numeric(arg_value("cells", if (quick) "2e4" else "1e6"))
sizes <- list(
  hsmm = list(label = "HSMM single cells", data = if (quick) "hsmm:500" else "hsmm:2000",
              forest_targets = 5L, forest_trees = 300L),
  sim = list(label = "simulated, dense", data = sprintf("sim:%s", arg_value("sim", if (quick) "500:2000" else "2000:10000")),
             forest_targets = 3L, forest_trees = 300L),
  cells = list(label = "simulated cells, sparse", data = sprintf("cells:%.0f:2000", cells_m),
               forest_targets = if (quick) 2L else 1L, forest_trees = if (quick) 30L else 10L))
if (!have_hsmm()) {
  cat("HSMMSingleCell is not installed: the run leaves out the HSMM single cells\n")
  sizes$hsmm <- NULL
}
# Workers: the cores free now (15 minus the 1-minute load, rounded up), at
# least 2 and at most 14, unless given.
free_workers <- function() {
  cores <- parallelly::availableCores()
  max(2L, min(cores - 1L, cores - as.integer(ceiling(load_now()))))
}
parts_dir <- cache_path(sprintf("stable-%s-parts", if (quick) "quick" else "full"))
dir.create(parts_dir, showWarnings = FALSE, recursive = TRUE)
resamples <- eval(formals(stableEdges)$resamples)

# Forests on `count` evenly spaced targets, each on all other columns, one
# thread, `trees` trees; the seconds scaled to every target and 300 trees
# (a forest's time is linear in its trees).
forest_seconds <- function(X, count, trees) {
  n <- ncol(X)
  some <- unique(round(seq(1, n, length.out = count + 2L)[-c(1L, count + 2L)]))
  secs <- vapply(some, function(i) {
    y <- as.numeric(X[, i])
    x <- X[, -i, drop = FALSE]
    timed(ranger::ranger(x = x, y = y, num.trees = trees, importance = "impurity", write.forest = FALSE,
                         num.threads = 1L, seed = i))$seconds
  }, 0)
  list(seconds = mean(secs) * n * 300 / trees, targets = length(some), trees = trees)
}

run_size <- function(key) {
  size <- sizes[[key]]
  if (is.null(size)) stop("no size ", key)
  X <- bench_matrix(size$data)
  started <- Sys.time()
  load_before <- load_now()
  future::plan(future::sequential)
  one <- timed(suppressMessages(stableEdges(X, seed = 1L)))
  K <- attr(one$value, "K")
  cat(sprintf("%s: stableEdges() %.1f s on one thread, K = %d\n", key, one$seconds, K))
  call <- min(vapply(1:2, function(i) timed(pcEdges(X, K = K))$seconds, 0))
  cat(sprintf("%s: pcEdges(K = %d) %.2f s\n", key, K, call))
  rf <- forest_seconds(X, size$forest_targets, size$forest_trees)
  cat(sprintf("%s: forests %.0f s (extrapolated)\n", key, rf$seconds))
  workers <- as.integer(arg_value("workers", free_workers()))
  Sys.setenv(OPENBLAS_NUM_THREADS = "1", OMP_NUM_THREADS = "1")
  future::plan(future::multisession, workers = workers)
  on.exit(future::plan(future::sequential), add = TRUE)
  # starting the workers, and loading the package in each, is left out
  startup <- timed(future::value(lapply(seq_len(workers), function(i) {
    future::future({
      loadNamespace("Quenlorit")
      Sys.getpid()
    })
  })))$seconds
  par <- timed(suppressMessages(stableEdges(X, seed = 1L)))
  future::plan(future::sequential)
  cat(sprintf("%s: stableEdges() %.1f s on %d workers\n", key, par$seconds, workers))
  part <- data.frame(key = key, label = size$label, data = size$data, m = nrow(X), n = ncol(X),
                     sparse = methods::is(X, "sparseMatrix"), K = K, q = attr(one$value, "q"),
                     rows = nrow(one$value), selected = sum(one$value$selected), stable = one$seconds,
                     call = call, forest = rf$seconds, forest_targets = rf$targets, forest_trees = rf$trees,
                     workers = workers, startup = startup, parallel = par$seconds,
                     identical = identical(one$value, par$value), load_before = load_before,
                     load_after = load_now(), stringsAsFactors = FALSE)
  part$elapsed <- as.numeric(difftime(Sys.time(), started, units = "secs"))
  saveRDS(part, file.path(parts_dir, paste0(gsub(":", "-", size$data, fixed = TRUE), ".rds")))
}

only <- sub("^size=", "", grep("^size=", bench_args, value = TRUE))
if (length(only)) {
  for (key in only) run_size(key)
  quit(save = "no")
}
if (!"report" %in% bench_args) {
  unlink(list.files(parts_dir, full.names = TRUE))
  for (key in names(sizes)) run_size(key)
}

res <- do.call(rbind, lapply(list.files(parts_dir, pattern = "[.]rds$", full.names = TRUE), readRDS))
res <- res[order(match(res$key, names(sizes)), res$m), ]
res$call_ratio <- res$stable / res$call
res$forest_ratio <- res$forest / res$stable
res$parallel_ratio <- res$parallel / res$call
ratio <- function(x) trimws(formatC(x, format = "fg", digits = 3))
table <- md_table(
  c("data", "m x n", "K chosen", "one pcEdges() call (s)", "stableEdges(), one thread (s)", "ratio (target <= 30)",
    "forests, 300 trees per target, one thread (s)", "forests / stableEdges() (target >= 10)",
    "workers", "stableEdges() on the workers (s)", "over one call (target <= 4)", "identical table"),
  res$label, sprintf("%s x %s%s", format(res$m, big.mark = ","), format(res$n, big.mark = ","),
                     ifelse(res$sparse, ", sparse", "")), res$K, fmt_time(res$call), fmt_time(res$stable),
  paste0(ratio(res$call_ratio), verdict(res$call_ratio <= 30)),
  sprintf("%s (%d target%s, %d trees)", fmt_time(res$forest), res$forest_targets,
          ifelse(res$forest_targets > 1, "s", ""), res$forest_trees),
  paste0(ratio(res$forest_ratio), verdict(res$forest_ratio >= 10)), res$workers, fmt_time(res$parallel),
  paste0(ratio(res$parallel_ratio), verdict(res$parallel_ratio <= 4)), ifelse(res$identical, "yes", "**no**"))
lines <- c(
  "# The cost of stable edges",
  "",
  sprintf(paste("`make bench-stable` (%s; on %d cores with the %s BLAS, R %s, Quenlorit %s). `stableEdges(X, seed = 1)`",
                "at its defaults (K = \"auto\", %d complementary half-samples, error = 1) against `pcEdges(X, K)` at",
                "the K it chose (the faster of two calls), and against a random forest per target on all other",
                "columns (`ranger::ranger()`, 300 trees, impurity importance, GENIE3's rule), all on one thread",
                "(BLAS and OpenMP set to one thread); the forests are timed on a few evenly spaced targets (and",
                "with fewer trees on the sparse cells) and scaled linearly to every target and 300 trees. Then",
                "the same `stableEdges()` call under `future::plan(multisession)` with as many workers as the",
                "shared machine had free (15 cores minus the 1-minute load, at least 2), each on one BLAS",
                "thread, against the one call's time; starting the workers and loading the package in them is left out (%s s). The 1-minute",
                "load ranged from %.1f to %.1f: times carry noise, and the ratios are of figures measured one",
                "after the other in one process."),
          if (quick) "quick sizes, `BENCH=quick`" else "full sizes", parallel::detectCores(), blas_name(),
          getRversion(), packageVersion("Quenlorit"), resamples,
          paste(fmt_time(res$startup), collapse = ", "), min(c(res$load_before, res$load_after)),
          max(c(res$load_before, res$load_after))),
  "",
  table,
  "",
  sprintf("Rows of each table (edges any resample selected): %s; selected at error = 1: %s; q: %s.",
          paste(format(res$rows, big.mark = ","), collapse = ", "), paste(res$selected, collapse = ", "),
          paste(res$q, collapse = ", ")),
  "",
  "- **HSMM single cells**: HSMMSingleCell's 271 cells, log(1 + FPKM), the genes of largest variance.",
  "- **simulated, dense**: four strong directions plus noise (`sim_data()` of bench/lib/data.R).",
  "- **simulated cells, sparse**: single-cell counts (four cell states, library sizes, Poisson), log(1 + count), a `dgCMatrix` (bench/lib/cells.R); `stableEdges()` takes the cross-product route.")
writeLines(lines, result_path("stable.md"))
cat(paste(table, collapse = "\n"), "\n")
cat(sprintf("Wrote %s\n", result_path("stable.md")))
