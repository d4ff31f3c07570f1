# chooseK(): (a) the cost of the whole cross-validated curve (Kmax = 30,
# 5 folds) against one pcNetwork() call on the same data, measured side by
# side; (b) edge recovery on a simulated regulatory structure at the K that
# chooseK() picks, against K = 3, the best K of a grid and absolute
# correlation. Writes choosek.md in the results directory and
# man/figures/choosek.png (with BENCH_OUT set, choosek.png there instead).
#   Rscript bench/choosek/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
Kmax <- 30
folds <- 5

# (a) Cost -------------------------------------------------------------------

sizes <- if (quick) list(c(200, 400), c(300, 600)) else list(c(300, 1000), c(300, 2000), c(1000, 2000))
reps <- if (quick) 1 else 2
cost <- do.call(rbind, lapply(sizes, function(s) {
  X <- make_data(s[1], s[2])
  # alternate the calls so that both see the same machine state
  t3 <- t30 <- tcv <- numeric(reps)
  for (r in seq_len(reps)) {
    t3[r] <- seconds(pcNetwork(X, 3))
    t30[r] <- seconds(pcNetwork(X, Kmax))
    tcv[r] <- seconds(cv <- chooseK(X, Kmax = Kmax, folds = folds))
  }
  data.frame(m = s[1], n = s[2], one_K3 = min(t3), one_K30 = min(t30), curve = min(tcv),
             ratio_K3 = min(tcv) / min(t3), ratio_K30 = min(tcv) / min(t30), chosen = cv$K)
}))
print(cost)

# (b) Edge recovery -----------------------------------------------------------

# 20 regulators sharing 5 drivers, 180 targets each a signed sum of 1 to 3
# regulators plus noise; all columns scaled. The known edges are the
# target-regulator pairs.
regulatory <- function(m, seed, regulators = 20, drivers = 5, targets = 180) {
  set.seed(seed)
  D <- matrix(rnorm(m * drivers), m, drivers)
  R <- D %*% matrix(rnorm(drivers * regulators), drivers, regulators) / sqrt(drivers) +
    0.5 * matrix(rnorm(m * regulators), m, regulators)
  Tg <- matrix(0, m, targets)
  edges <- vector("list", targets)
  for (t in seq_len(targets)) {
    from <- sample(regulators, sample(3, 1))
    sign <- sample(c(-1, 1), length(from), replace = TRUE)
    Tg[, t] <- R[, from, drop = FALSE] %*% (sign * runif(length(from), 0.5, 1)) + rnorm(m)
    edges[[t]] <- cbind(regulators + t, from)
  }
  X <- scale(cbind(R, Tg))
  colnames(X) <- c(sprintf("R%02d", seq_len(regulators)), sprintf("T%03d", seq_len(targets)))
  truth <- matrix(FALSE, ncol(X), ncol(X))
  truth[do.call(rbind, edges)] <- TRUE
  list(X = X, truth = truth | t(truth))
}

# Average precision of the undirected pairs i < j ranked by
# max(|S_ij|, |S_ji|) (bench/lib/metrics.R).
average_precision <- function(S, truth) pair_metrics(undirected_pairs(S), truth[upper.tri(truth)])[["aupr"]]

figure <- result_path("choosek.png", default = file.path(package_root, "man", "figures"))
grid <- c(seq_len(Kmax), 40, 60)
designs <- expand.grid(seed = if (quick) 1 else 1:3, m = c(300, 100))
recovery <- do.call(rbind, lapply(seq_len(nrow(designs)), function(d) {
  m <- designs$m[d]
  seed <- designs$seed[d]
  sim <- regulatory(m, seed)
  cv <- chooseK(sim$X, Kmax = Kmax, folds = folds)
  if (m == 300 && seed == 1) {
    grDevices::png(figure, width = 720, height = 440, res = 96)
    plot(cv, main = "chooseK() on 300 observations of 200 simulated genes")
    grDevices::dev.off()
  }
  ap <- vapply(grid, function(K) average_precision(pcNetwork(sim$X, K), sim$truth), numeric(1))
  ap_at <- function(K) if (K %in% grid) ap[grid == K] else average_precision(pcNetwork(sim$X, K), sim$truth)
  best <- max(ap)
  inside <- which(ap >= 0.9 * best)
  band <- grid[inside]
  data.frame(m = m, seed = seed, chosen = cv$K, K_1se = cv$K_1se,
             ap_chosen = ap_at(cv$K), ap_1se = ap_at(cv$K_1se), ap_K3 = ap_at(3),
             best_K = grid[which.max(ap)], ap_best = best,
             band = sprintf("%d-%d", min(band), max(band)),
             contiguous = all(diff(inside) == 1),
             ap_correlation = average_precision(stats::cor(sim$X), sim$truth),
             in_band = ap_at(cv$K) >= 0.9 * best)
}))
print(recovery)

# Report ------------------------------------------------------------------------

blas <- blas_info()
lines <- c(
  "# chooseK(): the cost of the curve, and edge recovery at the chosen K",
  "",
  sprintf("Written by `bench/choosek/run.R`%s (`make bench-choosek`) on %s.", if (quick) " quick" else "",
          format(Sys.Date())),
  sprintf("BLAS: %s; LAPACK: %s; threads: %s. R %s.", blas[["BLAS"]], blas[["LAPACK"]],
          blas[["threads"]], getRversion()),
  "",
  sprintf("## The whole curve (Kmax = %d, %d folds) against one pcNetwork() call", Kmax, folds),
  "",
  paste("Simulated data (`make_data()` in `bench/lib/data.R`: 4 strong directions plus noise),",
        "default route. Seconds, the fastest of", reps, "runs of each, the calls alternated in one",
        "process. The direct computation of the curve would be", Kmax * folds,
        "pcNetwork() calls on the training folds."),
  "",
  "| m x n | one call, K = 3 (s) | one call, K = 30 (s) | chooseK() curve (s) | curve / call K = 3 | curve / call K = 30 | chosen K |",
  "|---|---|---|---|---|---|---|",
  sprintf("| %d x %d | %s | %s | %s | **%s** | %s | %d |", cost$m, cost$n, fmt(cost$one_K3, 2),
          fmt(cost$one_K30, 2), fmt(cost$curve, 2), fmt(cost$ratio_K3, 1), fmt(cost$ratio_K30, 1), cost$chosen),
  "",
  sprintf("Target, at most 10 times one call (against the cheaper call, K = 3): %s (largest ratio %s).",
          met_word(all(cost$ratio_K3 <= 10)), fmt(max(cost$ratio_K3), 1)),
  "",
  "## Edge recovery at the chosen K",
  "",
  paste("Simulated regulatory structure: 20 regulators sharing 5 drivers (each regulator a random",
        "combination of the drivers plus noise of sd 0.5), 180 targets each a signed sum of 1 to 3",
        "regulators (weights 0.5 to 1) plus unit noise, all 200 columns scaled; 300 and 100",
        "observations, several seeds. The known edges are the target-regulator pairs."),
  "",
  paste("Score: **average precision** of the undirected pairs i < j ranked by",
        "max(|A_ij|, |A_ji|) (for correlation, |cor_ij|): the mean, over the known edges,",
        "of the fraction of known edges among the pairs ranked at or above each of them",
        "(1 = all known edges first; a random ranking scores the fraction of pairs that are known,",
        sprintf("about %s here).", fmt(mean(vapply(1:2, function(s) {
          truth <- regulatory(100, s)$truth
          mean(truth[upper.tri(truth)])
        }, numeric(1))), 4))),
  sprintf(paste("chooseK() with Kmax = %d and %d folds; the best K over the grid K = %s;",
                "the band is the K of the grid whose average precision is within 10%% of the best."),
          Kmax, folds, sprintf("1-%d, 40, 60", Kmax)),
  "",
  "| m | seed | chosen K | AP at chosen K | K_1se (AP) | AP at K = 3 | best K (AP) | band (within 10%) | AP of abs. correlation | chosen K in band |",
  "|---|---|---|---|---|---|---|---|---|---|",
  sprintf("| %d | %d | %d | **%s** | %d (%s) | %s | %d (%s) | %s%s | %s | %s |", recovery$m, recovery$seed,
          recovery$chosen, fmt(recovery$ap_chosen, 3), recovery$K_1se, fmt(recovery$ap_1se, 3),
          fmt(recovery$ap_K3, 3), recovery$best_K, fmt(recovery$ap_best, 3), recovery$band,
          ifelse(recovery$contiguous, "", " (with gaps)"), fmt(recovery$ap_correlation, 3),
          ifelse(recovery$in_band, "yes", "no")),
  "",
  sprintf("Target, the chosen K within the band on each simulated structure: %s (%d of %d).",
          met_word(all(recovery$in_band)), sum(recovery$in_band), nrow(recovery)),
  "",
  "The curve of the first structure (300 observations, seed 1) is `man/figures/choosek.png`."
)
writeLines(lines, result_path("choosek.md"))
cat(lines, sep = "\n")
