# make bench-defaults: what centring and scaling the columns first does to
# the edges, to choose the verbs' defaults from. Two measures, each under
# (center, scale) = (FALSE, FALSE), (TRUE, FALSE) and (TRUE, TRUE), with
# K = "auto" chosen under the same standardisation:
#   - edge recovery: the AUPR (and AUROC) of pcEdges()'s ranking of every
#     candidate pair by absolute coefficient, on the data sets of
#     bench/quality (Sachs et al.'s flow cytometry, SeqNet RNA-seq
#     simulations, the package's linear simulation; with and without the
#     known regulators), scored as bench/quality scores them;
#   - where the strongest edges land on real single-cell data (HSMM, log1p
#     FPKM, the most variable genes): how many distinct targets and
#     predictors the 200 strongest edges touch, the share of them on their
#     two most frequent targets, and those targets' rank by mean expression
#     among the genes (1 = the most highly expressed), and the three
#     strongest pairs. The unstandardised call is also run scored in
#     context. Left out where HSMMSingleCell is not installed.
# Writes defaults.md in the results directory.
#   Rscript bench/defaults/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("quality", "metrics.R"))
source(bench_path("quality", "data.R"))
if (!requireNamespace("SeqNet", quietly = TRUE)) stop("bench/defaults needs SeqNet (make bench-defaults installs it)")
one_thread()

settings <- list("center = FALSE, scale = FALSE" = c(FALSE, FALSE),
                 "center = TRUE, scale = FALSE" = c(TRUE, FALSE),
                 "center = TRUE, scale = TRUE" = c(TRUE, TRUE))
m <- 300L                                    # observations of the simulated sets
seqnet_sizes <- if (quick) 100L else c(100L, 300L)
linear_sizes <- if (quick) 100L else c(100L, 300L)
reps <- if (quick) 1L else 2L
hsmm_genes <- if (quick) 500L else 2000L
strongest <- 200L

# pcEdges() at K = "auto" under one setting: every candidate edge, as a
# score matrix (variables x predictors) of absolute coefficients, and the K
# chosen.
edge_scores <- function(X, regs, setting, score = "coefficient") {
  preds <- if (is.null(regs)) colnames(X) else colnames(X)[regs]
  e <- suppressMessages(pcEdges(X, K = "auto", top = length(preds) * (ncol(X) - 1),
                                center = setting[1], scale = setting[2], score = score,
                                regulators = if (is.null(regs)) NULL else preds))
  W <- matrix(0, ncol(X), length(preds))
  W[cbind(match(e$target, colnames(X)), match(e$predictor, preds))] <- abs(e$coefficient)
  list(W = W, K = attr(e, "K"))
}

sets <- c(
  list(list(label = "Sachs", make = function(r) sachs_data(cache_dir), reps = 1L, modes = "all")),
  lapply(seqnet_sizes, function(p) list(label = sprintf("SeqNet %d", p), reps = reps,
                                        make = function(r) seqnet_data(p, m, 1000L * p + r),
                                        modes = c("all", "regulators"))),
  lapply(linear_sizes, function(n) list(label = sprintf("linear %d", n), reps = reps,
                                        make = function(r) linear_data(n, m, 1000L * n + r),
                                        modes = c("all", "regulators")))
)

started <- Sys.time()
rows <- list()
for (set in sets) for (r in seq_len(set$reps)) {
  d <- set$make(r)
  for (mode in set$modes) {
    regs <- if (mode == "regulators") d$regulators else NULL
    for (name in names(settings)) {
      s <- edge_scores(d$X, regs, settings[[name]])
      e <- evaluate(s$W, d$truth, regs, d$directed)
      rows[[length(rows) + 1L]] <- data.frame(set = set$label, mode = mode, rep = r, setting = name,
                                              aupr = e[["aupr"]], auroc = e[["auroc"]],
                                              share = e[["true"]] / e[["pairs"]], K = s$K)
    }
    cat(sprintf("%s, %s, replicate %d done\n", set$label, mode, r))
  }
}
quality <- do.call(rbind, rows)

# ---- the strongest edges on the single cells -------------------------------

# The three strongest pairs of an edge list (strongest first), each once
# whichever its direction.
strongest_pairs <- function(e) {
  pairs <- unique(apply(cbind(e$target, e$predictor), 1, function(p) paste(sort(p), collapse = " - ")))
  paste(utils::head(pairs, 3), collapse = "; ")
}
landing <- function(X, name, setting, score) {
  mean_rank <- rank(-colMeans(X), ties.method = "min")
  e <- suppressMessages(pcEdges(X, K = "auto", top = strongest, center = setting[1],
                                scale = setting[2], score = score))
  counts <- sort(table(e$target), decreasing = TRUE)
  top2 <- names(counts)[seq_len(min(2L, length(counts)))]
  data.frame(setting = name, score = score, K = attr(e, "K"),
             targets = length(unique(e$target)), predictors = length(unique(e$predictor)),
             on_two = sum(counts[top2]) / nrow(e),
             ranks = paste(mean_rank[top2], collapse = ", "),
             median_target_rank = stats::median(mean_rank[e$target]),
             pairs = strongest_pairs(e), stringsAsFactors = FALSE)
}
cells <- NULL
if (have_hsmm()) {
  X <- hsmm_data(hsmm_genes)
  cells <- rbind(do.call(rbind, Map(landing, list(X), names(settings), settings, "coefficient")),
                 landing(X, names(settings)[1], settings[[1]], "context"))
}
seconds <- as.numeric(difftime(Sys.time(), started, units = "secs"))

# ---- the report ------------------------------------------------------------

key <- paste(quality$set, quality$mode)
sets_order <- unique(key)
aupr_table <- lapply(sets_order, function(k) {
  q <- quality[key == k, ]
  means <- tapply(q$aupr, factor(q$setting, names(settings)), mean)
  aurocs <- tapply(q$auroc, factor(q$setting, names(settings)), mean)
  Ks <- tapply(q$K, factor(q$setting, names(settings)), function(k) paste(unique(k), collapse = "/"))
  c(k, length(unique(q$rep)), fmt(mean(q$share)), paste0(fmt(means), " (", fmt(aurocs), ", K ", Ks, ")"))
})
aupr_table <- do.call(rbind, aupr_table)
mean_aupr <- tapply(quality$aupr, factor(quality$setting, names(settings)), mean)
# The setting of highest mean AUPR in each row.
best <- vapply(split(quality, key)[sets_order], function(q) {
  a <- tapply(q$aupr, factor(q$setting, names(settings)), mean)
  names(a)[which.max(a)]
}, "")
wins <- vapply(names(settings), function(s) sum(best == s), 0L)

lines <- c(
  "# Centring and scaling: edge recovery and where the strongest edges land",
  "",
  sprintf("`make bench-defaults`%s, %s; %s, %.0f s. `pcEdges()` at `K = \"auto\"` (chosen under the same",
          if (quick) " (`BENCH=quick`)" else "", format(Sys.time(), "%Y-%m-%d"), blas_name(), seconds),
  "standardisation) under each setting of `center` and `scale`.",
  "",
  "## Edge recovery",
  "",
  "Every candidate pair ranked by absolute coefficient and scored as `make bench-quality` scores",
  "it (bench/quality/metrics.R): AUPR, in brackets the AUROC and the K chosen; the mean over the",
  sprintf("replicates. Simulated sets have %d observations; `regulators` gives the known regulators.", m),
  "",
  md_table(c("data", "replicates", "share of true pairs", names(settings)),
           aupr_table[, 1], aupr_table[, 2], aupr_table[, 3], aupr_table[, 4], aupr_table[, 5], aupr_table[, 6]),
  "",
  sprintf("Mean AUPR over the rows' replicates: %s. Best setting in %s of %d rows.",
          paste(sprintf("%s %s", names(settings), fmt(mean_aupr)), collapse = "; "),
          paste(sprintf("%s: %d", c("neither", "centred", "centred and scaled"), wins), collapse = ", "),
          length(sets_order)),
  "",
  "## Where the 200 strongest edges land on single cells",
  "",
  if (is.null(cells)) "Not run: HSMMSingleCell is not installed." else c(
    sprintf("HSMM (HSMMSingleCell), log1p FPKM, 271 cells x the %d genes of largest variance. Mean rank:",
            hsmm_genes),
    "a gene's rank by mean expression among those genes (1 = the most highly expressed).",
    "",
    md_table(c("setting", "score", "K", "distinct targets", "distinct predictors",
               "share on the two most frequent targets", "their mean ranks",
               "median mean rank of the edges' targets", "the three strongest pairs"),
             cells$setting, cells$score, cells$K, cells$targets, cells$predictors, fmt(cells$on_two, 2),
             cells$ranks, cells$median_target_rank, cells$pairs))
)
writeLines(lines, result_path("defaults.md"))
cat(lines, sep = "\n")
