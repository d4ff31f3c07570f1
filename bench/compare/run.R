# make bench-compare: compareNetworks() beside the differential correlation
# methods of the field on two simulated rewirings (bench/compare/data.R):
# the package's own regulatory structure with a tenth of its regulators
# rewired, and SeqNet's perturbation of a random network, each with 200
# observations per condition at 200, 1000 and 5000 genes (3, 2 and 1
# replicates). Every method runs at its defaults (bench/compare/method.R):
# compareNetworks(), DGCA's ddcorAll() and DiffCorr's comp.2.cc.fdr() (also
# with its Benjamini-Hochberg option), each in a fresh process on one
# thread; a method whose package is not installed is left out and named.
# dnapath is no longer on CRAN for this R and is named as missing where it
# is not installed. Every method is scored on the same candidates, the
# unordered gene pairs (a directed edge of compareNetworks(), target on
# predictor, stands for the pair; the pair's q-value is the smaller of its
# two directions'): at q <= 0.1 the power (the share of the changed pairs
# called), the false discovery proportion (called pairs not changed; also
# those not even between two genes of changed pairs), the elapsed time of
# the call and its peak memory (the rise of the process's VmHWM). A
# run at its defaults still going after BENCH_COMPARE_LIMIT seconds (by
# default 1200) is ended and reported as not finishing within it,
# compareNetworks() as well; compareNetworks() also runs at K = 10, with no
# limit. On the package's rewiring, replicate 1 at
# 200 and 1000 genes is also looked at more closely (bench/compare/
# diagnostics.R). BENCH_JOBS (by default 1) children run at once. Writes
# compare.md in the results directory, one section per set of sizes run
# together.
#   Rscript bench/compare/run.R [quick] [sizes=200,1000]
# (quick: 200 genes, 1 replicate; sizes= runs those sizes only, so that the
# largest can run apart from the others, with its own BENCH_JOBS.)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("compare", "data.R"))

m <- 200L                                   # observations per condition
sizes <- if (quick) 200L else c(200L, 1000L, 5000L)
given_sizes <- sub("^sizes=", "", grep("^sizes=", bench_args, value = TRUE))
if (length(given_sizes)) sizes <- as.integer(strsplit(given_sizes, ",")[[1]])
replicates <- function(n) if (quick) 1L else c("200" = 3L, "1000" = 2L, "5000" = 1L)[[as.character(n)]]
population <- 50L * m                       # further observations per condition for the diagnostics
diagnosed <- c(200L, 1000L)
limit <- as.numeric(Sys.getenv("BENCH_COMPARE_LIMIT", "1200"))
# every child's address space, by default half the machine's memory
memory_cap <- as.numeric(Sys.getenv("BENCH_COMPARE_MEMORY_MB", sprintf("%.0f", 512 * mem_total_gb())))
jobs <- max(1L, as.integer(Sys.getenv("BENCH_JOBS", "1")))
out <- result_path("compare.md")
work <- tempfile("compare-")
dir.create(work)

baselines <- c(dgca = "DGCA", diffcorr = "DiffCorr", "diffcorr-bh" = "DiffCorr")
labels <- c(quenlorit = "compareNetworks()", "quenlorit-k10" = "compareNetworks(K = 10)", dgca = "DGCA ddcorAll()", diffcorr = "DiffCorr comp.2.cc.fdr()",
            "diffcorr-bh" = "DiffCorr comp.2.cc.fdr(), BH")
present <- vapply(unique(baselines), requireNamespace, TRUE, quietly = TRUE)
ours <- c("quenlorit", "quenlorit-k10")
methods <- c(ours, names(baselines)[present[baselines]])
missing_packages <- c(names(present)[!present], if (!requireNamespace("dnapath", quietly = TRUE)) "dnapath")
simulations <- c(own = "the package's rewiring", seqnet = "SeqNet's perturb_network()")
if (!requireNamespace("SeqNet", quietly = TRUE)) {
  simulations <- simulations["own"]
  missing_packages <- c(missing_packages, "SeqNet")
}
# methods= and simulations= (comma-separated keys) run only those, e.g. to
# run one call again apart
only <- function(name, all) {
  given <- sub(sprintf("^%s=", name), "", grep(sprintf("^%s=", name), bench_args, value = TRUE))
  if (length(given)) intersect(all, strsplit(given, ",")[[1]]) else all
}
methods <- only("methods", methods)
simulations <- simulations[only("simulations", names(simulations))]
partial <- any(grepl("^(methods|simulations)=", bench_args))

# The data sets: each saved for the children, its changed pairs kept here
# as indices i < j.
sets <- list()
for (n in sizes) for (sim in names(simulations)) for (r in seq_len(replicates(n))) {
  seed <- 1000L * n + r
  diagnose <- sim == "own" && r == 1L && n %in% diagnosed && !quick
  d <- if (sim == "own") own_rewiring(n, m, seed, if (diagnose) population else 0L) else seqnet_rewiring(n, m, seed)
  key <- sprintf("%s-%d-%d", sim, n, r)
  file <- file.path(work, paste0(key, ".rds"))
  saveRDS(d[c("X", "groups")], file)
  if (diagnose) saveRDS(d, file.path(work, paste0(key, "-whole.rds")))
  changed <- which(d$changed & upper.tri(d$changed), arr.ind = TRUE)
  sets[[key]] <- list(key = key, sim = sim, n = n, r = r, file = file, diagnose = diagnose,
                      changed = changed[, 1] + (changed[, 2] - 1) * n,
                      genes = which(colSums(d$changed) > 0))
  cat(sprintf("data %s: %d changed pairs\n", key, length(sets[[key]]$changed)))
}

# The children: every method on every data set, the largest first.
tasks <- list()
for (s in sets) for (method in methods) {
  tasks[[length(tasks) + 1L]] <- list(set = s$key, method = method, n = s$n,
                                      out = file.path(work, sprintf("%s-%s.rds", s$key, method)),
                                      keep = if (s$diagnose && method == "quenlorit-k10") file.path(work, paste0(s$key, "-cmp.rds")))
}
# The order in which they start: the largest size first; there
# compareNetworks(K = 10) on the first data set, the baselines, the same on
# the second (so that the two, which build a table of every edge, end
# apart), and the default calls last.
size <- vapply(tasks, `[[`, 0, "n")
method_of <- vapply(tasks, `[[`, "", "method")
set_of <- vapply(tasks, `[[`, "", "set")
first_set <- set_of == set_of[which.max(size)]
rank <- ifelse(size == max(sizes),
               ifelse(method_of == "quenlorit-k10", ifelse(first_set, 0, 2), ifelse(method_of == "quenlorit", 3, 1)),
               4)
rm(d)
invisible(gc())                             # the children are started from forks of this process
tasks <- tasks[order(rank, -size, !method_of %in% ours)]
load_before <- load_now()
started <- proc.time()[["elapsed"]]
# Why a child failed: out of memory within the cap, killed, or its last
# error.
failure <- function(r) {
  text <- paste(r$out, collapse = " ")
  if (grepl("cannot allocate|std::bad_alloc", text)) return(sprintf("out of memory within %.0f GB", memory_cap / 1024))
  if (r$status > 128) return(sprintf("killed (signal %d)", r$status - 128))
  error <- grep("^Error", r$out, value = TRUE)
  paste("failed:", if (length(error)) error[length(error)] else sprintf("status %d", r$status))
}
run_task <- function(t) {
  r <- child_run(bench_path("compare", "method.R"), c(t$method, sets[[t$set]]$file, t$out, t$keep),
                 peak_env, timeout = if (t$method == "quenlorit-k10") 0 else limit, memory_mb = memory_cap)
  cat(sprintf("%s %s: %s\n", t$set, t$method,
              if (r$ok) "done" else if (r$timed_out) sprintf("not finished within %.0f s", limit) else "failed"))
  if (!r$ok && !r$timed_out) cat(tail(r$out, 20), sep = "\n")
  # (the last choice: the first is the warm-up's)
  chosen <- regmatches(r$out, regexpr("K = [0-9]+(?=, chosen)", r$out, perl = TRUE))
  list(ok = r$ok, timed_out = r$timed_out, error = if (!r$ok) failure(r),
       chosen = if (length(chosen)) chosen[length(chosen)] else "")
}
status <- parallel::mclapply(tasks, run_task, mc.cores = jobs, mc.preschedule = FALSE)
load_after <- load_now()

# The diagnostics, once compareNetworks() at K = 10 has run on their data.
diagnose <- function(s) {
  cmp <- file.path(work, paste0(s$key, "-cmp.rds"))
  if (!file.exists(cmp)) return(NULL)
  result <- file.path(work, paste0(s$key, "-diagnostics.rds"))
  r <- child_run(bench_path("compare", "diagnostics.R"), c(file.path(work, paste0(s$key, "-whole.rds")), cmp, result),
                 one_thread_env)
  if (!r$ok) cat(tail(r$out, 20), sep = "\n")
  if (r$ok) readRDS(result)
}
looked <- Filter(function(s) s$diagnose, sets)
diagnostics <- parallel::mclapply(looked, diagnose, mc.cores = jobs, mc.preschedule = FALSE)
names(diagnostics) <- vapply(looked, function(s) as.character(s$n), "")
diagnostics <- Filter(Negate(is.null), diagnostics)
took <- proc.time()[["elapsed"]] - started

# The scores of one child's calls against its data set's changed pairs.
score <- function(t, st) {
  if (!is.list(st) || is.null(st$ok)) st <- list(ok = FALSE, timed_out = FALSE, error = "its runner failed", chosen = "")
  s <- sets[[t$set]]
  base <- data.frame(sim = s$sim, n = s$n, r = s$r, method = t$method, changed = length(s$changed),
                     called = NA, power = NA, fdp = NA, fdp_outside = NA, seconds = NA, mb = NA,
                     note = "", finished = st$ok, timed_out = st$timed_out)
  if (!st$ok) {
    base$note <- paste0(if (st$timed_out) sprintf("not finished within %.0f s", limit) else st$error,
                        if (nzchar(st$chosen)) sprintf(" (%s chosen)", st$chosen))
    return(base)
  }
  res <- readRDS(t$out)
  keys <- res$pairs[, 1] + (res$pairs[, 2] - 1) * s$n
  true <- keys %in% s$changed
  outside <- !(res$pairs[, 1] %in% s$genes & res$pairs[, 2] %in% s$genes)
  base$called <- length(keys)
  base$power <- mean(s$changed %in% keys)
  base$fdp <- if (length(keys)) mean(!true) else NA
  base$fdp_outside <- if (length(keys)) mean(!true & outside) else NA
  base$seconds <- res$seconds
  base$mb <- res$mb
  base$note <- res$note
  base
}
scores <- do.call(rbind, Map(score, tasks, status))

# One row per simulation, size and method: means over the replicates that
# finished (the false discovery proportion over those that called any
# pair), the largest peak.
groups <- unique(scores[, c("sim", "n", "method")])
groups <- groups[order(match(groups$sim, names(simulations)), groups$n, match(groups$method, methods)), ]
summary <- do.call(rbind, lapply(seq_len(nrow(groups)), function(i) {
  g <- groups[i, ]
  rows <- scores[scores$sim == g$sim & scores$n == g$n & scores$method == g$method, ]
  ok <- rows[rows$finished, ]
  mean_or_na <- function(x) if (length(x) && any(!is.na(x))) mean(x, na.rm = TRUE) else NA
  data.frame(g, replicates = nrow(rows), finished = nrow(ok), changed = mean(rows$changed),
             called = mean_or_na(ok$called), power = mean_or_na(ok$power), fdp = mean_or_na(ok$fdp),
             fdp_outside = mean_or_na(ok$fdp_outside), seconds = mean_or_na(ok$seconds),
             mb = if (nrow(ok)) max(ok$mb) else NA,
             note = paste(unique(rows$note[nzchar(rows$note)]), collapse = "; "))
}))

# The verdict per simulation, size and call of compareNetworks(): against
# the baseline of highest power among those that finished every replicate,
# and at the largest size its time against the fastest baseline that
# finished.
verdict_of <- function(g, o) {
  own <- g[g$method == o, ]
  others <- g[!g$method %in% ours & g$finished == g$replicates, ]
  if (!nrow(own) || own$finished < own$replicates || !nrow(others)) return(NULL)
  best <- others[which.max(others$power), ]
  fastest <- others[which.min(others$seconds), ]
  ok <- own$power >= best$power && !is.na(own$fdp) && (is.na(best$fdp) || own$fdp <= best$fdp)
  data.frame(sim = g$sim[1], n = g$n[1], method = labels[[o]], best = labels[[best$method]], best_power = best$power,
             best_fdp = best$fdp, power = own$power, fdp = own$fdp, quality = ok,
             fastest = labels[[fastest$method]], fastest_seconds = fastest$seconds,
             speedup = fastest$seconds / own$seconds,
             speed = if (g$n[1] == max(sizes)) fastest$seconds / own$seconds >= 10 else NA)
}
verdicts <- do.call(rbind, lapply(split(summary, list(summary$sim, summary$n), drop = TRUE), function(g) {
  do.call(rbind, lapply(ours, function(o) verdict_of(g, o)))
}))


lines <- c(
  sprintf("compareNetworks() beside DGCA and DiffCorr on two rewirings, %d observations per condition. %s", m,
          if (quick) "Quick run (BENCH=quick): 200 genes, one replicate." else ""),
  "",
  sprintf("- Every method at its defaults, each call in a fresh process on one thread (%s, `%s`; the reference BLAS), %d at once; machine load %.1f before and %.1f after, %.0f s in all.",
          paste(one_thread_env, collapse = " "), mmap_env, jobs, load_before, load_after, took),
  "- compareNetworks(X, groups, seed = 1): K = \"auto\", 200 permutations; also at K = 10 (at 5000 genes the choice takes a K near the groups' 200 observations, where one network costs about 25 times one at K = 10). DGCA ddcorAll(): Pearson, 10 permutations pooled into empirical p-values and q-values (`adjust = \"perm\"`). DiffCorr comp.2.cc.fdr(): Fisher's test of the difference of Pearson correlations with its local false discovery rate (fdrtool; its default), `threshold = 0.1`; and the same with its option `p.adjust.methods = \"BH\"`.",
  "- Candidates: the unordered gene pairs. compareNetworks() returns directed edges (target on predictor); a pair is called where either direction has q <= 0.1. The correlation methods' pairs are undirected.",
  "- Power: the share of the changed pairs called at q <= 0.1 (DiffCorr: local fdr <= 0.1). FDP: the share of the called pairs that are not changed pairs; \"outside\": those of them not even between two genes of changed pairs. The package's rewiring: the changed pairs are the rewired regulators' regulator-target pairs (half change sign, half vanish). SeqNet: n / 100 hubs turned off (each connection removed with probability 0.5) and n / 20 genes rewired by perturb_network(), shared weights from gen_partial_correlations(), RNA-seq counts from gen_rnaseq() as log(1 + x); the changed pairs are those whose adjacency differs. A pair whose correlation changes only through other genes counts as a false discovery.",
  sprintf("- Time: elapsed seconds of the call (mean over replicates); peak memory: the largest rise of VmHWM over the resident size just before the call (data and package loaded). A run at its defaults (of any method) still going after %.0f s is ended; compareNetworks(K = 10) has no limit. Every child's address space is limited to %.1f GB (`BENCH_COMPARE_MEMORY_MB`).", limit, memory_cap / 1024),
  if (length(missing_packages)) sprintf("- Not run, not installed: %s.", paste(unique(missing_packages), collapse = ", ")),
  "",
  md_table(c("simulation", "genes", "method", "replicates finished", "changed pairs", "pairs called",
             "power (q <= 0.1)", "FDP", "FDP outside", "time (s)", "peak memory (MB)", "note"),
           simulations[summary$sim], summary$n, labels[summary$method],
           sprintf("%d / %d", summary$finished, summary$replicates), round(summary$changed),
           ifelse(is.na(summary$called), "-", round(summary$called)), fmt(summary$power), fmt(summary$fdp),
           fmt(summary$fdp_outside), fmt_s(summary$seconds), ifelse(is.na(summary$mb), "-", sprintf("%.0f", summary$mb)),
           summary$note),
  "",
  "Target: at least the power of the best of the baselines at no higher false discovery proportion; at the largest size at least 10 x faster than the fastest baseline that finishes.",
  "",
  if (!is.null(verdicts)) md_table(c("simulation", "genes", "call", "best baseline (power)", "its power", "its FDP",
                                     "the call's power", "the call's FDP", "power and FDP", "fastest baseline",
                                     "its time (s)", "its time / the call's", "10 x faster"),
                                   simulations[verdicts$sim], verdicts$n, verdicts$method, verdicts$best, fmt(verdicts$best_power),
                                   fmt(verdicts$best_fdp), fmt(verdicts$power), fmt(verdicts$fdp),
                                   met_word(verdicts$quality), verdicts$fastest, fmt_s(verdicts$fastest_seconds),
                                   fmt_time(verdicts$speedup),
                                   ifelse(is.na(verdicts$speed), "", met_word(verdicts$speed))))
if (length(diagnostics)) {
  d <- do.call(rbind, diagnostics)
  lines <- c(lines, "",
    "compareNetworks(K = 10) on the package's rewiring, replicate 1, looked at more closely (bench/compare/diagnostics.R): on a random split of the first condition (every discovery false) the pairs found and the genes' calibration; the genes of the changed pairs found among the genes at q <= 0.1; against the networks' own change over 50 further pairs of samples (an edge's effect: its mean change in units of its spread over them), the directed edges of effect >= 1, the share of them found and the share of the edges found of effect < 0.25; the median ratio of an edge's spread over those samples to its spread over the permutations.",
    "",
    md_table(c("genes", "null split: pairs found", "null: genes p <= 0.1", "null: genes KS p", "changed pairs' genes found",
               "edges of effect >= 1", "power on them", "found of effect < 0.25",
               "spread over samples / permutations (all edges)", "(edges found)"),
             rownames(d), d[, "null_pairs"], fmt(d[, "null_genes"]), fmt(d[, "null_ks"]), fmt(d[, "module_genes"]),
             d[, "big"], fmt(d[, "big_power"]), fmt(d[, "small_share"]), fmt(d[, "spread_all"], 2),
             fmt(d[, "spread_found"], 2)))
}
key <- if (quick) "quick" else paste(c(sizes, if (partial) c(names(simulations), methods)), collapse = "-")
title <- sprintf("### %s genes%s", paste(sizes, collapse = ", "),
                 if (partial) sprintf(" (%s; %s, run apart)", paste(simulations, collapse = ", "),
                                      paste(labels[methods], collapse = ", ")) else "")
write_section(out, paste0("genes-", key), c(title, "", lines),
              header = c("# compareNetworks() beside DGCA and DiffCorr", ""))
cat(lines, sep = "\n")
unlink(work, recursive = TRUE)
