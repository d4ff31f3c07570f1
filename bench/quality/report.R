# The report of bench/quality/run.R, from its `results` (one row per
# data set, mode, truth, replicate and method) and run settings; writes `out`.

results$column <- ifelse(results$mode == "regulators", paste0(results$set, ", regulators"), results$set)
columns_run <- unique(results$column)
mean_of <- function(x) mean(x, na.rm = TRUE)
sd_of <- function(x) if (sum(!is.na(x)) > 1) stats::sd(x, na.rm = TRUE) else NA
summary <- do.call(rbind, lapply(split(results, list(results$column, results$truth, results$method), drop = TRUE), function(g) {
  data.frame(column = g$column[1], set = g$set[1], mode = g$mode[1], truth = g$truth[1], method = g$method[1],
             aupr = mean_of(g$aupr), aupr_sd = sd_of(g$aupr), auroc = mean_of(g$auroc), epr = mean_of(g$epr),
             seconds = mean_of(g$seconds), K = if (all(is.na(g$K))) "" else if (min(g$K) == max(g$K))
               as.character(g$K[1]) else sprintf("%d-%d", min(g$K), max(g$K)),
             pairs = g$pairs[1], true = mean_of(g$true), reps = nrow(g),
             extrapolated = any(g$extrapolated), selected = mean_of(g$selected),
             precision = if (all(is.na(g$selected))) NA else sum(g$selected_true) / max(1, sum(g$selected)),
             q = mean_of(g$q), stringsAsFactors = FALSE)
}))
cell <- function(column, method, what, truth = "truth") {
  summary[[what]][summary$column == column & summary$method == method & summary$truth == truth]
}

# The verdicts of the project's targets, per data set: the default call's
# AUPR at least 95% of the best baseline's, and at least 100 times faster
# than the random forest.
verdicts <- do.call(rbind, lapply(columns_run, function(col) {
  b <- vapply(baselines, function(me) cell(col, me, "aupr"), 0)
  best <- names(b)[which.max(b)]
  data.frame(column = col, default = cell(col, default, "aupr"), best = best, best_aupr = max(b),
             ratio = cell(col, default, "aupr") / max(b),
             speed = cell(col, forest, "seconds") / cell(col, default, "seconds"), stringsAsFactors = FALSE)
}))
verdicts$stable <- vapply(columns_run, function(col) cell(col, stable, "aupr"), 0)
verdicts$stable_mean <- vapply(columns_run, function(col) cell(col, stable_avg, "aupr"), 0)
verdicts$stable_ratio <- verdicts$stable / verdicts$best_aupr
verdicts$stable_speed <- vapply(columns_run, function(col) cell(col, forest, "seconds") / cell(col, stable, "seconds"), 0)
verdicts$aupr_met <- verdicts$ratio >= 0.95
verdicts$speed_met <- verdicts$speed >= 100
total_time <- function(method) sum(vapply(columns_run, function(col) cell(col, method, "seconds"), 0))
largest <- summary$column[summary$truth == "truth" & summary$mode == "all"][
  which.max(summary$pairs[summary$truth == "truth" & summary$mode == "all"])]

describe <- function(col) {
  set <- sub(", regulators$", "", col)
  i <- info[[set]]
  regs <- grepl(", regulators$", col)
  pairs <- cell(col, default, "pairs")
  true <- cell(col, default, "true")
  sprintf("%d observations x %d variables%s; %s candidate pairs, %s true (%.2f%%); %d replicate%s.",
          i$m, i$n, if (regs) sprintf(", %d regulators", i$regulators) else "",
          format(pairs, big.mark = ","), format(round(true), big.mark = ","), 100 * true / pairs,
          cell(col, default, "reps"), if (cell(col, default, "reps") > 1) "s" else "")
}

method_table <- function(col, truth = "truth") {
  s <- summary[summary$column == col & summary$truth == truth, ]
  s <- s[match(names(methods), s$method), ]
  c("| method | AUPR | AUROC | EPR | time (s) | K |", "|---|---|---|---|---|---|",
    sprintf("| %s | %s%s | %s | %s | %s%s | %s |", s$method, fmt(s$aupr),
            ifelse(is.na(s$aupr_sd), "", paste0(" ± ", fmt(s$aupr_sd))), fmt(s$auroc), fmt(s$epr, 1),
            fmt_time(s$seconds), ifelse(s$extrapolated, "*", ""), s$K),
    sprintf("| random ranking | %s | 0.500 | 1.0 | | |", fmt(s$true[1] / s$pairs[1])))
}

short <- function(col) sub(", regulators$", " +reg", col)
summary_table <- c(
  paste0("| method | ", paste(short(columns_run), collapse = " | "),
         sprintf(" | time, s (%s) | time, s (all sets) |", short(largest))),
  paste0("|---|", strrep("---|", length(columns_run) + 2)),
  vapply(names(methods), function(me) {
    paste0("| ", me, " | ", paste(vapply(columns_run, function(col) fmt(cell(col, me, "aupr")), ""), collapse = " | "),
           " | ", fmt_time(cell(largest, me, "seconds")), " | ", fmt_time(total_time(me)), " |")
  }, ""),
  paste0("| random ranking | ", paste(vapply(columns_run, function(col) {
    fmt(cell(col, default, "true") / cell(col, default, "pairs"))
  }, ""), collapse = " | "), " | | |"))

yes <- function(x) ifelse(x, "yes", "**no**")
verdict_table <- c(
  "| data set | default AUPR | best baseline | its AUPR | ratio | within 5%? | forest time / default time | 100x? |",
  "|---|---|---|---|---|---|---|---|",
  sprintf("| %s | %s | %s | %s | %s | %s | %s | %s |", verdicts$column, fmt(verdicts$default), verdicts$best,
          fmt(verdicts$best_aupr), fmt(verdicts$ratio, 2), yes(verdicts$aupr_met),
          trimws(formatC(verdicts$speed, format = "fg", digits = 3)), yes(verdicts$speed_met)))
overall_speed <- total_time(forest) / total_time(default)

auto_coef <- "Quenlorit, K = auto, coefficient"
auto_ctx <- "Quenlorit, K = auto, context"
scoring_table <- c(
  "| data set | K = auto, coefficient | K = auto, context | context / coefficient |", "|---|---|---|---|",
  vapply(columns_run, function(col) {
    a <- cell(col, auto_coef, "aupr")
    b <- cell(col, auto_ctx, "aupr")
    sprintf("| %s | %s | %s | %s |", col, fmt(a), fmt(b), fmt(b / a, 2))
  }, ""))
ctx_wins <- sum(vapply(columns_run, function(col) cell(col, auto_ctx, "aupr") > cell(col, auto_coef, "aupr"), TRUE))

# The stable rankings against the best baseline and the default call, the
# edges selected at error = 1 and their precision, per data set. Targets:
# the stable ranking's AUPR at or above every baseline's, and the forest at
# least 10 times its time.
real_set <- function(col) grepl("^Sachs", col)
stable_table <- c(
  paste("| data set | default call | stableEdges() ranking | stable: mean coefficient | best baseline | its AUPR |",
        "ranking / best | at or above? | mean / best | at or above? | edges selected (q) | true among them | precision |",
        "forest time / stable time | 10x? |"),
  "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|",
  vapply(columns_run, function(col) {
    v <- verdicts[verdicts$column == col, ]
    sel <- cell(col, stable, "selected")
    prec <- cell(col, stable, "precision")
    sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s (%s) | %s | %s | %s | %s |", col, fmt(v$default),
            fmt(v$stable), fmt(v$stable_mean), v$best, fmt(v$best_aupr), fmt(v$stable_ratio, 2),
            yes(v$stable_ratio >= 1), fmt(v$stable_mean / v$best_aupr, 2), yes(v$stable_mean >= v$best_aupr), fmt(sel, 1), fmt(cell(col, stable, "q"), 0), fmt(sel * prec, 1),
            fmt(prec), trimws(formatC(v$stable_speed, format = "fg", digits = 3)), yes(v$stable_speed >= 10))
  }, ""))
stable_wins <- verdicts$stable_ratio >= 1
stable_fast <- verdicts$stable_speed >= 10
mean_wins <- verdicts$stable_mean > verdicts$stable

# The calibration: per check, data set and mode, the mean over replicates of
# the edges selected, the false and the noise ones, beside the bound.
calibration_lines <- if (is.null(calibration) || !nrow(calibration)) {
  "Not run."
} else {
  cal <- do.call(rbind, lapply(split(calibration, list(calibration$check, calibration$data, calibration$mode), drop = TRUE), function(g) {
    data.frame(check = g$check[1], data = g$data[1], mode = g$mode[1], reps = nrow(g), K = paste(range(g$K), collapse = "-"),
               q = mean(g$q), bound = mean(g$bound), selected = mean(g$selected), selected_max = max(g$selected),
               false = mean(g$false), noise = mean(g$noise), stringsAsFactors = FALSE)
  }))
  cal <- cal[order(cal$check != "null", cal$data, cal$mode), ]
  c(md_table(c("check", "data", "predictors", "replicates", "K chosen", "q", "bound", "selected (mean)",
               "selected (max)", "not true edges (mean)", "between independent variables (mean)"),
             cal$check, cal$data, ifelse(cal$mode == "regulators", "regulators", "all"), cal$reps, cal$K,
             fmt(cal$q, 0), fmt(cal$bound, 2), fmt(cal$selected, 2), cal$selected_max,
             ifelse(cal$check == "null", "", fmt(cal$false, 2)),
             ifelse(cal$check == "null", fmt(cal$selected, 2), fmt(cal$noise, 2))))
}

lines <- c(
  "# Recovering known edges, beside other methods",
  "",
  sprintf(paste("`make bench-quality` (%s; %.0f s of computing in all, summed over the parts of the run, which may run side by side, on %s with the %s BLAS, R %s, Quenlorit %s).",
                "Every method ran on one thread (BLAS and OpenMP set to one thread%s). The machine was",
                "shared with other work: its 1-minute load average, read after each data set, ranged from",
                "%.1f to %.1f, so times carry some noise."),
          if (quick) "quick sizes, `BENCH=quick`" else "full sizes", run_seconds, paste(parallel::detectCores(), "cores"),
          blas_name(), getRversion(), packageVersion("Quenlorit"),
          if (requireNamespace("RhpcBLASctl", quietly = TRUE)) " through RhpcBLASctl and the environment" else " through the environment",
          min(loads, na.rm = TRUE), max(loads, na.rm = TRUE)),
  "",
  "## Summary",
  "",
  paste("AUPR (mean over replicates) per data set; `+reg` runs restrict the predictors to a list of",
        "regulators. Times are single-threaded seconds (the forest's extrapolated from a subset of",
        "targets on sets of more than 100 variables, see below), on the largest set and summed over all."),
  "",
  summary_table,
  "",
  sprintf(paste("Random forest time over the default call's: %s summed over all sets; per set from %s to %s",
                "(table below)."), trimws(formatC(overall_speed, format = "fg", digits = 3)),
          trimws(formatC(min(verdicts$speed), format = "fg", digits = 3)), trimws(formatC(max(verdicts$speed), format = "fg", digits = 3))),
  "",
  "## Targets",
  "",
  paste("The default call's AUPR at or above every baseline's, within 5% (ratio to the best baseline at",
        "least 0.95), and at least 100 times faster than the random forest, on each data set:"),
  "",
  verdict_table,
  "",
  sprintf(paste("AUPR target met on %d of %d data sets; speed target met on %d of %d."),
          sum(verdicts$aupr_met), nrow(verdicts), sum(verdicts$speed_met), nrow(verdicts)),
  "",
  "## Stable edges",
  "",
  sprintf(paste("`stableEdges()` at its defaults (K = \"auto\" chosen once on the whole data, %d complementary",
                "half-samples, error = 1), centred and scaled, with `top = Inf` (every candidate pair).",
                "**stableEdges() ranking**: the table's order, by the share of resamples that put the edge among",
                "their strongest q, ties (among them every pair no resample selected) by the size of the mean",
                "coefficient over all resamples. **mean coefficient**: the same table's mean coefficient alone,",
                "by its size. Edges selected are the table's rows with `selected` (directed cells target <-",
                "predictor, so an undirected true pair selected both ways counts twice), the mean over",
                "replicates; precision is over all replicates' selected edges. Targets: the table's",
                "ranking at or above every baseline's AUPR, and the forest at least 10 x its time."),
          stable_resamples),
  "",
  stable_table,
  "",
  sprintf(paste("The table's ranking is at or above every baseline on %d of %d data sets (%s), at least as high",
                "as the default call on %d, and at least 10 x faster than the forest on %d of %d. The mean",
                "coefficient alone is at or above every baseline on %d of %d and higher than the table's",
                "ranking on %d."),
          sum(stable_wins), length(stable_wins),
          if (any(real_set(columns_run))) sprintf("on the real set: %s", yes(all(stable_wins[real_set(verdicts$column)]))) else "no real set run",
          sum(verdicts$stable >= verdicts$default), sum(stable_fast), length(stable_fast),
          sum(verdicts$stable_mean >= verdicts$best_aupr), nrow(verdicts), sum(mean_wins)),
  "",
  "## Calibration of the bound on false edges",
  "",
  sprintf(paste("`stableEdges()` at its defaults, %d replicates each (the simulated sets of %d observations). **null**: the data with",
                "every column permuted on its own (a fresh permutation and fresh resamples per replicate), so",
                "every selected edge is noise: the mean selected should be about the bound (at most error = 1)",
                "or less. **known**: the package's linear simulation (fresh replicates), where the selected",
                "edges that are not true edges are counted, and among them those between independent variables",
                "(zero population covariance): noise in the bound's sense. The others are real dependences,",
                "indirect (two targets of one regulator, two regulators sharing a hidden driver) or reversed,",
                "which the bound does not count."),
          if (is.null(calibration)) 0L else max(calibration$rep), m),
  "",
  calibration_lines,
  "",
  "## Scoring in context or by coefficient",
  "",
  sprintf("AUPR of K = \"auto\" under each scoring (both as the installed package computes them): context scores higher on %d of %d data sets.",
          ctx_wins, length(columns_run)),
  "",
  scoring_table,
  "",
  "## Data",
  "",
  paste0("- **Sachs**: the flow-cytometry measurements of 11 signalling proteins and phospholipids of",
         " Sachs et al. (2005, Science 308: 523-529), the nine conditions of the paper pooled (",
         format(info$Sachs$m, big.mark = ","), " cells), log-transformed; from the CRAN package SEMgraph",
         " (data set `sachs`, its `rawdata`; ", info$Sachs$source, ", read from the source package, which",
         " cannot be installed without Bioconductor packages). The truth is the 17-arc network of the paper's",
         " Fig. 3A, scored undirected over the 55 pairs. A second table scores the same rankings against",
         " the literature network that SEMgraph ships with the data (its `model`, 18 undirected pairs)."),
  paste("- **SeqNet p**: SeqNet (CRAN; Grimes and Datta 2021) networks of p genes (`random_network(p)`,",
        "`gen_partial_correlations()`), and", m, "RNA-seq samples from each (`gen_rnaseq()`, the package's",
        "reference data), as log(1 + count). The truth is the undirected adjacency. SeqNet names no",
        "regulators: in `+reg` runs they are the p / 10 genes of highest true degree (the modules' hubs),",
        "standing for a list of known regulators, and the candidates are every regulator -> other gene",
        "pair, true where the two genes are adjacent."),
  paste("- **linear n**: the package's own simulation (the shape of `bench/recovery/run.R`):", m,
        "observations, n / 10 regulators sharing 3 hidden drivers, each other variable a signed sum of",
        "1 to 3 regulators plus noise. The truth is directed, regulator -> target: without regulators",
        "the candidates are all n(n - 1) ordered pairs (symmetric methods tie both directions); in `+reg`",
        "runs every regulator -> other variable pair."),
  sprintf("- Seeds are fixed: SeqNet and linear replicate r of size p use seed 1000 p + r. Replicates run: %s.",
          paste(vapply(unique(summary$set), function(set) {
            sprintf("%s: %d", set, max(results$rep[results$set == set]))
          }, ""), collapse = ", ")),
  "",
  "## Methods",
  "",
  "Each ranks every candidate pair; directed methods score an undirected pair by its stronger direction.",
  "",
  sprintf(paste("- **Quenlorit, default call**: `pcEdges(X, top = all pairs, center = TRUE, scale = TRUE,",
                "regulators = ...)` with the installed package's defaults (K = %s, score = %s), edges",
                "ranked by its score (|coefficient| or context score)."),
          deparse(formals(pcEdges)$K), deparse(eval(formals(pcEdges)$score)[1])),
  "- **K = 3**: the same call at K = 3.",
  sprintf(paste("- **K = auto, coefficient / context**: %s."),
          paste("the same call with `K = \"auto\"` and `score = \"coefficient\"` or `\"context\"`",
                if (auto_is_default) "(the first is the default call itself, run once for both rows)" else "")),
  "- **absolute Pearson / Spearman correlation**: `abs(cor(X, method = ...))`.",
  "- **shrinkage partial correlation**: `abs(corpcor::pcor.shrink(X))`.",
  paste("- **CLR / ARACNE**: `parmigene::knnmi.all()` (k = 3 nearest neighbours), then `clr()` or",
        "`aracne.a()` (eps = 0.05); their times include the mutual information."),
  paste("- **lasso**: `glmnet::glmnet()` per target on its predictors, default path; a pair's score is",
        "the largest lambda at which its coefficient is non-zero (0 if it never enters)."),
  sprintf(paste("- **random forest**: `ranger::ranger()` per target on its predictors, %d trees, default",
                "mtry, impurity importance as the score (GENIE3's rule), one thread. On sets of more than",
                "100 variables the time (marked *) is that of %d evenly spaced targets on one thread, scaled",
                "linearly to all targets; the scores there come from all targets' forests grown untimed on",
                "%d threads."), rf_trees, rf_timed_targets, rf_threads),
  paste("- Every method but the package gets `scale(X)`; the package gets X and centres and scales it",
        "itself (`center = TRUE, scale = TRUE`). The methods that need the whole matrix of pairs",
        "(partial correlation, CLR, ARACNE) compute it once per data set, and a `+reg` run reads the",
        "regulators' columns off it at the same cost."),
  "",
  "## Scores",
  "",
  paste("- **AUPR**: average precision, the area under the step precision-recall curve. A block of",
        "tied scores enters the ranking at once: precision and recall are read only at its end."),
  "- **AUROC**: the probability that a true pair outscores a false one, ties counting one half.",
  paste("- **EPR**: the early precision ratio, precision among the top E pairs (E the number of true",
        "pairs) over that of a random ranking; a block of ties straddling rank E counts its true pairs in",
        "proportion. 1 is chance."),
  "- Each cell is the mean over replicates (AUPR ± its standard deviation where there are several).",
  "",
  "## Each data set",
  ""
)
for (col in columns_run) {
  lines <- c(lines, sprintf("### %s", col), "", describe(col), "", method_table(col), "")
  if (any(summary$column == col & summary$truth == "literature")) {
    lines <- c(lines, sprintf("Against the literature network that SEMgraph ships with the data (%d true pairs):",
                              round(cell(col, default, "true", "literature"))), "",
               method_table(col, "literature"), "")
  }
}
writeLines(lines, out)
cat(paste(c(summary_table, "", verdict_table, "", stable_table, "", calibration_lines, "", scoring_table), collapse = "\n"), "\n")
cat(sprintf("Wrote %s\n", out))
