# make bench-recovery: how well the network recovers known edges. Data are
# simulated from a known regulatory structure (regulators that share a few
# hidden drivers; each target a signed sum of 1 to 3 regulators plus noise),
# the columns scaled, and the network's edges ranked by |coefficient| across
# K, beside absolute correlation and shrinkage partial correlation
# (corpcor::pcor.shrink) of the same data. Writes recovery.md in the results
# directory.
#   Rscript bench/recovery/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
if (!requireNamespace("corpcor", quietly = TRUE)) stop("bench/recovery/run.R needs corpcor (make bench-recovery installs it)")

m <- 300L                                   # observations
sizes <- if (quick) c(100L, 200L) else c(100L, 200L, 400L)
replicates <- if (quick) 2L else 5L
Ks <- c(1L, 3L, 5L, 10L, 20L, 40L)
drivers <- 3L                               # hidden drivers shared by the regulators
out <- result_path("recovery.md")

# One data set of n variables (regulatory_data() in bench/lib/data.R), the
# variables named by role. Returns the data (unscaled) and the true edges as
# regulator / target indices.
simulate <- function(n, seed) {
  sim <- regulatory_data(n, m, seed, drivers)
  nr <- sim$regulators
  colnames(sim$X) <- c(sprintf("R%03d", seq_len(nr)), sprintf("T%03d", seq_len(n - nr)))
  list(X = sim$X, truth = sim$edges, regulators = nr)
}

# Of the true pairs, the share whose regulator -> target coefficient is the
# stronger of the two directions: what the network knows of direction.
direction <- function(A, truth) {
  forward <- abs(A[cbind(truth$target, truth$regulator)])
  backward <- abs(A[cbind(truth$regulator, truth$target)])
  mean(forward > backward)
}

rows <- list()
started <- Sys.time()
for (n in sizes) {
  for (rep in seq_len(replicates)) {
    sim <- simulate(n, seed = 1000L * n + rep)
    X <- scale(sim$X)                       # the network depends on scale
    truthM <- matrix(FALSE, n, n)
    truthM[cbind(sim$truth$regulator, sim$truth$target)] <- TRUE
    truthM <- truthM | t(truthM)
    true <- truthM[upper.tri(truthM)]
    add <- function(method, K, S, dir = NA) {
      rows[[length(rows) + 1L]] <<- data.frame(n = n, rep = rep, method = method, K = K,
                                               t(pair_metrics(undirected_pairs(S), true)[c("aupr", "epr")]),
                                               direction = dir)
    }
    for (K in Ks) {
      A <- pcNetwork(X, K)
      add("network", K, A, direction(A, sim$truth))
    }
    # K chosen by 5-fold cross-validation on the same data, as a user would
    cv <- chooseK(X, Kmax = max(Ks), folds = 5)
    add("network, K from chooseK()", cv$K, pcNetwork(X, cv), direction(pcNetwork(X, cv), sim$truth))
    add("absolute correlation", NA, cor(X))
    P <- corpcor::pcor.shrink(X, verbose = FALSE)
    add("absolute shrinkage partial correlation", NA, matrix(as.numeric(P), n, n))
    rows[[length(rows) + 1L]] <- data.frame(n = n, rep = rep, method = "random ranking", K = NA,
                                            aupr = mean(true), epr = 1, direction = NA)
    cat(sprintf("n = %d, replicate %d: %d true pairs of %d\n", n, rep, sum(true), length(true)))
  }
}
run_seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))
results <- do.call(rbind, rows)

# Means over the replicates, one row per method (and K) and size.
label <- ifelse(results$method == "network", sprintf("network, K = %d", results$K), results$method)
results$label <- factor(label, levels = unique(label))
summary <- aggregate(cbind(aupr, epr, direction) ~ label + n, data = results,
                     FUN = mean, na.action = na.pass)
spread <- aggregate(cbind(aupr, epr) ~ label + n, data = results, FUN = stats::sd)
summary$aupr_sd <- spread$aupr
summary$epr_sd <- spread$epr
chosen <- results[results$method == "network, K from chooseK()", ]
chosen_K <- function(n) {
  k <- chosen$K[chosen$n == n]
  if (min(k) == max(k)) sprintf("K = %d", k[1]) else sprintf("K = %d to %d", min(k), max(k))
}

# The best fixed K by AUPR, and its AUPR as a ratio of the other methods'.
versus <- function(s) {
  fixed <- s[grepl("^network, K = ", s$label), ]
  best <- fixed[which.max(fixed$aupr), ]
  other <- function(l) s$aupr[s$label == l]
  sprintf(paste("The best fixed K by AUPR is %s: %.2f times the AUPR of absolute correlation",
                "and %.2f times that of shrinkage partial correlation."),
          sub("network, ", "", best$label), best$aupr / other("absolute correlation"),
          best$aupr / other("absolute shrinkage partial correlation"))
}

lines <- c(
  "# Recovering known edges",
  "",
  sprintf("`make bench-recovery` (%s; %d replicate data sets per size, seeds fixed; %.0f s in all).",
          if (quick) "quick sizes" else "full sizes", replicates, run_seconds),
  "",
  "## Data",
  "",
  sprintf(paste("%d observations of n variables: n / 10 regulators and the rest targets. The",
                "regulators share %d hidden drivers (each loads on one or two of them, with",
                "weights of size 0.8 to 1.5, plus its own standard normal variation), so they",
                "are correlated without regulating each other. Each target is a signed sum of",
                "1 to 3 regulators (coefficients of size 0.4 to 0.9) plus standard normal noise.",
                "The true edges are regulator -> target. The columns are scaled (`scale()`)",
                "before every method: the network depends on each variable's scale."),
          m, drivers),
  "",
  "## Scores",
  "",
  paste("Edges are scored **undirected**, since correlation and partial correlation are",
        "symmetric: a pair of variables is true if either regulates the other, and the",
        "network scores a pair by the stronger of its two coefficients,",
        "max(|A[i, j]|, |A[j, i]|). Correlation and partial correlation score a pair by",
        "their absolute value."),
  "",
  paste("- **AUPR**, the area under the precision-recall curve, taken as the average",
        "precision: the pairs ranked by decreasing score, the mean over the true pairs of",
        "the precision (true pairs / pairs) at each true pair's rank. A random ranking",
        "scores the density of true pairs (the `random ranking` row)."),
  paste("- **EPR**, the early precision ratio: the precision among the top E pairs, E the",
        "number of true pairs, over the precision of a random ranking (E / all pairs)."),
  "  1 is chance.",
  paste("- **direction** (network only): of the true pairs, the share in which the",
        "regulator -> target coefficient A[target, regulator] is the stronger direction;",
        "0.5 is chance."),
  "",
  paste("`network, K from chooseK()` is the network at the K that `chooseK()` picks by",
        "5-fold cross-validation on the same data (the smallest held-out error of the",
        "network's predictions), as a user without the true edges would choose it."),
  "",
  "Each cell is the mean over the replicates (± the standard deviation across them).",
  ""
)
for (n in sizes) {
  s <- summary[summary$n == n, ]
  lines <- c(lines, sprintf("## n = %d variables (%d regulators), %d observations", n,
                            max(3L, n %/% 10L), m), "",
             sprintf("chooseK(X, Kmax = %d, folds = 5) chose %s. %s", max(Ks), chosen_K(n), versus(s)), "",
             md_table(c("method", "AUPR", "EPR", "direction"), s$label, paste(fmt(s$aupr), "±", fmt(s$aupr_sd)),
                      paste(fmt(s$epr, 1), "±", fmt(s$epr_sd, 1)), fmt(s$direction, 2)), "")
}
# The compact table for the README: AUPR and EPR per size.
wide <- c("| method |", "|---|")
for (n in sizes) {
  wide[1] <- paste0(wide[1], sprintf(" AUPR, n = %d | EPR, n = %d |", n, n))
  wide[2] <- paste0(wide[2], "---|---|")
}
for (l in levels(results$label)) {
  cells <- vapply(sizes, function(n) {
    s <- summary[summary$n == n & summary$label == l, ]
    sprintf(" %s | %s |", fmt(s$aupr), fmt(s$epr, 1))
  }, "")
  wide <- c(wide, paste0("| ", l, " |", paste(cells, collapse = "")))
}
lines <- c(lines, "## All sizes (means)", "", wide, "")
writeLines(lines, out)
cat(paste(lines, collapse = "\n"), "\n")
cat(sprintf("Wrote %s\n", out))
