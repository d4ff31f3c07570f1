# make bench-autok: what K = "auto" costs and how good its sample is.
# (1) The automatic choice (Quenlorit:::auto_components(): 5-fold
#     cross-validation over K = 1 ... Kmax on an evenly spaced sample of
#     Quenlorit:::auto_sample targets) against one call at the K it chooses, on the reference BLAS
#     and on OpenBLAS, each in fresh processes of its own (R_LD_LIBRARY_PATH,
#     as in bench/engines/both.R): HSMM single cells, simulated dense data and
#     10^6 simulated sparse cells. Where the choice costs more than 1.5 calls
#     it is profiled once (Rprof).
# (2) The sampled choice against the full chooseK() curve (same folds and
#     Kmax, every target) on HSMM, ALL, simExpression and simulated data.
# Writes autok.md in the results directory.
#   Rscript bench/autok/run.R [quick]
# Internally the same script is the child process:
#   Rscript bench/autok/run.R child cost|curve|profile DATA ...
# DATA as bench_matrix() takes it: "hsmm:N", "sim:M:N", "ALL", "ALL:N",
# "simExpression", "cells:M[:N]" (cached in the cache directory).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("engines", "floor.R"))             # floor_work()
args <- bench_args

# The automatic choice alone, as pcNetwork() and pcEdges() make it, on input
# validated beforehand (untimed): the K chosen and the Kmax its message names
# (after any widening).
auto_choice <- function(input) {
  said <- character()
  K <- withCallingHandlers(
    Quenlorit:::auto_components(input, "fast", "auto", Quenlorit:::check_standardisation(FALSE, FALSE), FALSE),
    message = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
  # (the choice with what the network takes over from it, or, before that,
  # the K alone)
  if (is.list(K)) K <- K$K
  line <- grep("chosen by", said, value = TRUE)[1]
  list(K = as.integer(K), Kmax = as.integer(sub(".*over K = 1 \\.\\.\\. ([0-9]+).*", "\\1", line)))
}

warm_up <- function(X) {
  small <- X[seq_len(min(40, nrow(X))), seq_len(min(12, ncol(X)))]
  invisible(suppressMessages(pcNetwork(small, 2)))
  invisible(suppressMessages(pcNetwork(small)))
}

# Each pass of the choice over a range K = 1 ... Kmax (the first, and one
# more per widening) printed as "stage LABEL KMAX K SECONDS", through traces
# on the package's fold_errors() (entry) and curve_result() (exit).
stage_label <- "none"
stage_start <- NA
stages_seen <- character()
record_stage <- function(Kmax, K) {
  line <- sprintf("stage %s %d %d %.2f", stage_label, as.integer(Kmax), as.integer(K),
                  proc.time()[["elapsed"]] - stage_start)
  stages_seen <<- c(stages_seen, line)
  cat(line, "\n", sep = "")
}
trace_stages <- function() {
  ns <- asNamespace("Quenlorit")
  suppressMessages({
    trace("fold_errors", where = ns, print = FALSE,
          tracer = quote(assign("stage_start", proc.time()[["elapsed"]], envir = globalenv())))
    trace("curve_result", where = ns, print = FALSE,
          exit = quote(get("record_stage", envir = globalenv())(Kmax, returnValue()$K)))
  })
}

# Whether f() finished within `cap` seconds of elapsed time: FALSE where the
# limit stopped it (any other error is raised again).
within_cap <- function(f, cap) {
  on.exit(setTimeLimit())
  tryCatch({
    setTimeLimit(elapsed = cap, transient = TRUE)
    f()
    TRUE
  }, error = function(e) {
    setTimeLimit()
    if (!grepl("time limit", conditionMessage(e))) stop(e)
    FALSE
  })
}

# Child: `runs` runs of the choice and of the fixed call at the chosen K (the
# first run in that order, later ones in random order), and of the automatic
# call itself where `with_auto` is 1. Prints "choice S K KMAX", "fixed S",
# "auto S K" lines and the stages, then the BLAS. A choice that runs past
# `cap` seconds is stopped ("choice_stopped S"); the fixed call then takes
# the K of its last finished stage, and no further run is made.
cost_child <- function(data_set, call, runs, with_auto, top, cap) {
  X <- bench_matrix(data_set)
  warm_up(X)
  trace_stages()
  input <- Quenlorit:::network_input(X, "auto", NULL)
  fixed <- function(K) if (call == "edges") pcEdges(X, K, top = top) else pcNetwork(X, K)
  automatic <- function() suppressMessages(if (call == "edges") pcEdges(X, top = top) else pcNetwork(X))
  chosen <- NULL
  set.seed(7)
  for (r in seq_len(runs)) {
    what <- c("choice", "fixed", if (with_auto) "auto")
    if (r > 1) what <- sample(what)
    for (w in what) {
      stage_label <<- paste0(w, r)
      if (w == "choice") {
        s <- NA
        if (!within_cap(function() s <<- elapsed(function() chosen <<- auto_choice(input)), cap)) {
          cat(sprintf("choice_stopped %.1f\n", cap))
          st <- child_rows(stages_seen, paste("stage", stage_label))
          chosen <- list(K = if (is.null(st)) 3L else as.integer(st[nrow(st), 2]), Kmax = NA)
          cat(sprintf("fixed %.4f\n", elapsed(function() fixed(chosen$K))))
          cat("blas", blas_line(), "\n")
          return(invisible())
        }
        cat(sprintf("choice %.4f %d %d\n", s, chosen$K, chosen$Kmax))
      } else if (w == "fixed") {
        s <- elapsed(function() fixed(chosen$K))
        cat(sprintf("fixed %.4f\n", s))
      } else {
        K <- NA
        s <- elapsed(function() K <<- attr(automatic(), "K"))
        cat(sprintf("auto %.4f %d\n", s, K))
      }
    }
  }
  cat("blas", blas_line(), "\n")
}

# Child: one choice under Rprof, stopped after `cap` seconds; prints
# "profile FUNCTION TOTAL_S SELF_S" for the functions that took at least 2%
# of it, and "sampled S ELAPSED STOPPED".
profile_child <- function(data_set, cap) {
  X <- bench_matrix(data_set)
  warm_up(X)
  input <- Quenlorit:::network_input(X, "auto", NULL)
  file <- tempfile("autok-prof")
  Rprof(file, interval = 0.01)
  stopped <- FALSE
  s <- elapsed(function() stopped <<- !within_cap(function() auto_choice(input), cap))
  Rprof(NULL)
  p <- summaryRprof(file)
  total <- p$by.total
  self_s <- p$by.self[rownames(total), "self.time"]
  self_s[is.na(self_s)] <- 0
  keep <- total$total.time >= 0.02 * p$sampling.time
  for (f in rownames(total)[keep]) {
    cat(sprintf("profile %s %.2f %.2f\n", gsub("[\" ]", "", f), total[f, "total.time"], self_s[match(f, rownames(total))]))
  }
  cat(sprintf("sampled %.2f %.4f %d\n", p$sampling.time, s, as.integer(stopped)))
}

# Child: the sampled choice, then the full chooseK() curve with the same
# folds (5, in turn) and Kmax over every target. Where ncol(X) is large the
# full curve's time is first estimated from that of the sample and of a
# four times larger sample of targets (linear in the number of targets), and
# the full curve skipped above `limit` seconds. Prints "sample S K KMAX",
# "estimate S", "full S K K1SE EXCESS WITHIN" or "skipped".
curve_child <- function(data_set, limit) {
  X <- bench_matrix(data_set)
  cat(sprintf("dims %d %d\n", nrow(X), ncol(X)))
  warm_up(X)
  input <- Quenlorit:::network_input(X, "auto", NULL)
  chosen <- NULL
  t_s <- elapsed(function() chosen <<- auto_choice(input))
  cat(sprintf("sample %.4f %d %d\n", t_s, chosen$K, chosen$Kmax))
  n <- ncol(X)
  sample_size <- length(Quenlorit:::target_sample(n))
  if (n >= 8 * sample_size && is.finite(limit)) {
    larger <- unique(as.integer(round(seq(1, n, length.out = 4 * sample_size))))
    t_4 <- elapsed(function() suppressMessages(chooseK(X, Kmax = chosen$Kmax, folds = 5, targets = larger)))
    estimate <- t_s + (t_4 - t_s) * (n - sample_size) / (length(larger) - sample_size)
    cat(sprintf("estimate %.1f %.4f %d\n", estimate, t_4, length(larger)))
    if (estimate > limit) {
      cat("skipped\n")
      cat("blas", blas_line(), "\n")
      return(invisible())
    }
  }
  cv <- NULL
  t_f <- elapsed(function() cv <<- suppressMessages(chooseK(X, Kmax = chosen$Kmax, folds = 5)))
  err <- cv$curve$error
  excess <- 100 * (err[chosen$K] - err[cv$K]) / err[cv$K]
  within <- err[chosen$K] <= err[cv$K] + cv$curve$se[cv$K]
  cat(sprintf("full %.4f %d %d %.6f %d\n", t_f, cv$K, cv$K_1se, excess, as.integer(within)))
  cat("blas", blas_line(), "\n")
}

if (length(args) && args[1] == "child") {
  switch(args[2],
    cost = cost_child(args[3], args[4], as.integer(args[5]), args[6] == "1", as.numeric(args[7]), as.numeric(args[8])),
    profile = profile_child(args[3], as.numeric(args[4])),
    curve = curve_child(args[3], as.numeric(args[4])),
    stop("unknown child ", args[2]))
  quit(save = "no")
}

# The parent ------------------------------------------------------------------

script <- bench_path("autok", "run.R")
report <- result_path("autok.md")
setups <- blas_setups()
# OpenBLAS runs with one thread fewer than the cores (QUENLORIT_AUTOK_THREADS
# to change it): with every core taken by its threads, one more busy process
# on the machine (another benchmark) leaves them spinning, in system time, at
# each synchronisation.
openblas_threads <- as.integer(Sys.getenv("QUENLORIT_AUTOK_THREADS", max(1L, parallel::detectCores() - 1L)))
if (!is.null(setups$OpenBLAS)) setups$OpenBLAS <- c(setups$OpenBLAS, sprintf("OPENBLAS_NUM_THREADS=%d", openblas_threads))
started <- Sys.time()
# The commit checked out when the run starts (the installed package should
# be built from it).
commit <- tryCatch(suppressWarnings(system2("git", c("-C", shQuote(package_root), "log", "-1", shQuote("--format=%h %s")),
                                            stdout = TRUE, stderr = FALSE))[1], error = function(e) NA)
commit <- if (is.na(commit)) "unknown" else substr(commit, 1, 72)
load_at_start <- readLines("/proc/loadavg")
# Each finished child's output is kept, so that an interrupted run can go on
# (QUENLORIT_AUTOK_RESUME=1).
progress_file <- cache_path(sprintf("autok-progress-%s.rds", if (quick) "quick" else "full"))
done <- if (Sys.getenv("QUENLORIT_AUTOK_RESUME") == "1" && file.exists(progress_file)) readRDS(progress_file) else list()
cached_child <- function(setup, ...) {
  key <- paste(c(if (setup == "OpenBLAS") sprintf("OpenBLAS:%d", openblas_threads) else setup, ...), collapse = " ")
  if (!is.null(done[[key]])) return(done[[key]])
  out <- child(script, c("child", ...), setups[[setup]])
  done[[key]] <<- out
  saveRDS(done, progress_file)
  out
}

# Part (1): data set, call, runs per BLAS (reference, OpenBLAS), whether the
# automatic call itself is timed too, top for pcEdges().
jobs <- if (quick) {
  list(list(data = "sim:250:250", label = "simulated dense", m = 250, n = 250, call = "network", runs = c(5, 5), auto = TRUE),
       list(data = "hsmm:500", label = "HSMM (real)", m = 271, n = 500, call = "network", runs = c(3, 3), auto = TRUE),
       list(data = "hsmm:2000", label = "HSMM (real)", m = 271, n = 2000, call = "network", runs = c(3, 3), auto = TRUE),
       list(data = "sim:300:2000", label = "simulated dense", m = 300, n = 2000, call = "network", runs = c(2, 2), auto = TRUE),
       list(data = "sim:400:3000", label = "simulated dense", m = 400, n = 3000, call = "edges", runs = c(1, 1), auto = FALSE),
       list(data = "cells:20000:300", label = "simulated sparse cells", m = 20000, n = 300, call = "edges", runs = c(1, 1), auto = FALSE))
} else {
  list(list(data = "hsmm:2000", label = "HSMM (real)", m = 271, n = 2000, call = "network", runs = c(5, 5), auto = TRUE),
       list(data = "sim:2000:10000", label = "simulated dense", m = 2000, n = 10000, call = "network", runs = c(1, 3), auto = c(FALSE, TRUE)),
       list(data = "sim:5000:20000", label = "simulated dense", m = 5000, n = 20000, call = "edges", runs = c(1, 1), auto = FALSE),
       list(data = "cells:1000000", label = "simulated sparse cells", m = 1e6, n = 2000, call = "edges", runs = c(1, 1), auto = FALSE))
}
top <- if (quick) 1e4 else 1e5
fmt_n <- function(x) vapply(x, function(v) format(v, big.mark = ",", scientific = FALSE), "")
size_of <- function(m, n) sprintf("%s x %s", fmt_n(m), fmt_n(n))
limit_cost <- if (quick) 30 else 20 * 60
limit_cells <- if (quick) 30 else 10 * 60
cap_text <- function(s) if (s < 120) sprintf("%.0f s", s) else sprintf("%.0f minutes", s / 60)

# One fixed-K call's time as engines.md in the results directory measured it (K = 3,
# pcNetwork(), the "fast" columns of its both-BLAS table), at this size or
# scaled from the largest measured one by the floor's multiply-adds; NA where
# the file has none.
engines_times <- function() {
  if (!file.exists(engines_report())) return(NULL)
  lines <- grep("^\\| (HSMM \\(real\\)|simulated) \\| [0-9]+ x [0-9]+ \\|", readLines(engines_report()), value = TRUE)
  if (!length(lines)) return(NULL)
  cells <- lapply(strsplit(lines, "\\|"), function(v) trimws(v[-1]))
  dims <- t(vapply(cells, function(v) as.numeric(strsplit(v[2], " x ")[[1]]), numeric(2)))
  data.frame(m = dims[, 1], n = dims[, 2],
             reference = suppressWarnings(as.numeric(vapply(cells, `[`, "", 4))),
             OpenBLAS = suppressWarnings(as.numeric(vapply(cells, `[`, "", 7))))
}
known <- engines_times()
fixed_estimate <- function(setup, m, n) {
  if (is.null(known)) return(NA_real_)
  rows <- known[!is.na(known[[setup]]), ]
  if (!nrow(rows)) return(NA_real_)
  same <- rows$m == m & rows$n == n
  if (any(same)) return(rows[[setup]][same][1])
  big <- which.max(floor_work(rows$m, rows$n))
  rows[[setup]][big] * floor_work(m, n) / floor_work(rows$m[big], rows$n[big])
}

cat(sprintf("K = \"auto\" against one fixed-K call, both BLAS (%s)%s:\n", paste(names(setups), collapse = ", "),
            if (quick) " [quick]" else ""))
cost <- list()
last_ratio <- c(reference = 2, OpenBLAS = 2)
# The passes of the first choice, one row each: Kmax, K, seconds (NULL for
# none).
first_stages <- function(out) child_rows(out, "stage choice1")
stage_text <- function(out) {
  v <- first_stages(out)
  if (is.null(v)) return("")
  paste(sprintf("%d: %d, %s s", v[, 1], v[, 2], fmt_s(v[, 3])), collapse = "; ")
}
# One data set on one BLAS: the row of the table. `cap`: seconds after which
# the choice is stopped.
run_cost <- function(job, b, cap = Inf, skip = NULL) {
  setup <- c("reference", "OpenBLAS")[b]
  auto <- rep_len(job$auto, 2)[b]
  row <- data.frame(data = job$label, m = job$m, n = job$n, call = job$call, blas = setup, runs = job$runs[b],
                    K = NA, Kmax = NA, choice = NA, fixed = NA, ratio = NA, auto = NA, auto_ratio = NA,
                    estimate = NA, stopped = NA, stages = "", note = "", data_set = job$data, stringsAsFactors = FALSE)
  if (is.null(setups[[setup]])) {
    row$note <- "BLAS not installed"
    return(row)
  }
  if (!is.null(skip)) {
    row$note <- skip
    cat(sprintf("  %-22s %7s x %5d, %-9s: %s\n", job$label, fmt_n(job$m), job$n, setup, skip))
    return(row)
  }
  # Estimated time: the fixed call from engines.md, the choice
  # at the ratio last measured on this BLAS on simulated dense data (2
  # before any).
  est <- fixed_estimate(setup, job$m, job$n)
  if (!startsWith(job$data, "sim")) est <- NA
  row$estimate <- est * (1 + last_ratio[[setup]]) * job$runs[b]
  if (!is.na(row$estimate) && row$estimate > limit_cost) {
    row$note <- sprintf("not run: estimated %.0f min (one fixed call about %.0f min, scaled from bench/results/engines.md, and the choice at %.1f calls)",
                        row$estimate / 60, est / 60, last_ratio[[setup]])
    cat(sprintf("  %-22s %7s x %5d, %-9s: %s\n", job$label, fmt_n(job$m), job$n, setup, row$note))
    return(row)
  }
  t0 <- proc.time()[["elapsed"]]
  out <- tryCatch(cached_child(setup, "cost", job$data, job$call, job$runs[b], as.integer(auto), top, cap),
                  error = function(e) {
                    cat(conditionMessage(e), "\n")
                    NULL
                  })
  if (is.null(out)) {
    row$note <- "failed (see the run's output)"
    return(row)
  }
  row$stages <- stage_text(out)
  fixed <- unlist(child_field(out, "fixed"))
  row$fixed <- stats::median(fixed)
  stopped <- child_field(out, "choice_stopped")
  baseline <- function(K) sprintf("%s(X, K = %d%s)", if (job$call == "edges") "pcEdges" else "pcNetwork", K,
                                  if (job$call == "edges") sprintf(", top = %g", top) else "")
  if (length(stopped)) {
    st <- first_stages(out)
    row$stopped <- stopped[[1]][1]
    row$K <- if (is.null(st)) 3 else st[nrow(st), 2]
    row$Kmax <- if (is.null(st)) NA else st[nrow(st), 1]
    row$ratio <- row$stopped / row$fixed
    row$note <- sprintf("choice stopped after %s; the fixed call at the K of its last finished range", cap_text(row$stopped))
    cat(sprintf("  %-22s %7s x %5d, %-9s: choice stopped after %.0f s (ranges so far %s); fixed %s s: choice / %s > %.2f [%.0f s]\n",
                job$label, fmt_n(job$m), job$n, setup, row$stopped, row$stages, fmt_s(row$fixed), baseline(row$K),
                row$ratio, proc.time()[["elapsed"]] - t0))
    return(row)
  }
  choice <- child_rows(out, "choice")
  autos <- child_rows(out, "auto")
  row$K <- choice[1, 2]
  row$Kmax <- choice[1, 3]
  row$choice <- stats::median(choice[, 1])
  row$ratio <- stats::median(choice[, 1]) / row$fixed
  if (!is.null(autos)) {
    row$auto <- stats::median(autos[, 1])
    row$auto_ratio <- row$auto / row$fixed
    if (any(autos[, 2] != row$K)) row$note <- "the automatic call chose another K"
  }
  if (startsWith(job$data, "sim")) last_ratio[[setup]] <<- row$ratio
  cat(sprintf("  %-22s %7s x %5d, %-9s: K = %d (Kmax %d); choice %s s, fixed %s s: choice / %s = %.2f%s; ranges %s [%.0f s]\n",
              job$label, fmt_n(job$m), job$n, setup, row$K, row$Kmax, fmt_s(row$choice),
              fmt_s(row$fixed), baseline(row$K), row$ratio,
              if (is.na(row$auto)) "" else sprintf("; automatic call %s s, / %s = %.2f", fmt_s(row$auto), baseline(row$K), row$auto_ratio),
              row$stages, proc.time()[["elapsed"]] - t0))
  row
}
for (job in Filter(function(j) !startsWith(j$data, "cells"), jobs)) {
  if (startsWith(job$data, "hsmm") && !have_hsmm()) {
    cat("  HSMMSingleCell is not installed:", job$data, "skipped\n")
    next
  }
  for (b in 1:2) cost[[length(cost) + 1]] <- run_cost(job, b, cap = if (b == 2) limit_cost else Inf)
}
cost <- do.call(rbind, cost)

# Part (2): the sample against the full curve, on OpenBLAS (or the only BLAS
# there is).
curve_setup <- if (!is.null(setups$OpenBLAS)) "OpenBLAS" else names(setups)[1]
curve_sets <- if (quick) {
  list(list(data = "hsmm:500", label = "HSMM (real)", limit = Inf),
       list(data = "ALL:1000", label = "ALL, the 1000 probes of largest variance", limit = 300),
       list(data = "simExpression", label = "simExpression (bundled)", limit = Inf),
       list(data = "sim:300:3000", label = "simulated dense", limit = 300))
} else {
  list(list(data = "hsmm:2000", label = "HSMM (real)", limit = Inf),
       list(data = "ALL", label = "ALL (every probe)", limit = 30 * 60),
       list(data = "simExpression", label = "simExpression (bundled)", limit = Inf),
       list(data = "sim:2000:10000", label = "simulated dense", limit = 15 * 60))
}
cat(sprintf("The sampled choice against the full chooseK() curve (%s):\n", curve_setup))
curves <- list()
for (cs in curve_sets) {
  if (startsWith(cs$data, "hsmm") && !have_hsmm()) next
  if (startsWith(cs$data, "ALL") && !have_all()) next
  t0 <- proc.time()[["elapsed"]]
  out <- cached_child(curve_setup, "curve", cs$data, cs$limit)
  s <- child_field(out, "sample")[[1]]
  est <- child_field(out, "estimate")
  f <- child_field(out, "full")
  dims <- child_field(out, "dims")[[1]]
  row <- data.frame(data = cs$label, m = dims[1], n = dims[2], Kmax = s[3], K_sample = s[2], t_sample = s[1],
                    estimate = if (length(est)) est[[1]][1] else NA, K_full = NA, K_1se = NA, t_full = NA,
                    excess = NA, within = NA, stringsAsFactors = FALSE)
  if (length(f)) {
    f <- f[[1]]
    row[c("t_full", "K_full", "K_1se", "excess", "within")] <- as.list(f)
  }
  curves[[length(curves) + 1]] <- row
  cat(sprintf("  %-40s %4d x %5d, Kmax %d: sample K = %d (%s s); %s [%.0f s]\n", cs$label, dims[1], dims[2], row$Kmax,
              row$K_sample, fmt_s(row$t_sample),
              if (is.na(row$t_full)) sprintf("full curve not run: estimated %.0f s", row$estimate) else
                sprintf("full curve K = %d (%s s, %.1f x the sample's time); its error at the sampled K %.3f%% above its minimum%s",
                        row$K_full, fmt_s(row$t_full), row$t_full / row$t_sample, row$excess,
                        if (row$within == 1) ", within one standard error" else ""),
              proc.time()[["elapsed"]] - t0))
}
curves <- do.call(rbind, curves)

# The sparse cells last: their choice may take long, so it is stopped after
# `limit_cells` seconds; OpenBLAS first, and the reference BLAS only where
# the OpenBLAS choice finished within two thirds of that.
cat("K = \"auto\" against one fixed-K call on sparse cells:\n")
for (job in Filter(function(j) startsWith(j$data, "cells"), jobs)) {
  ob <- run_cost(job, 2, cap = limit_cells)
  ref <- if (is.na(ob$stopped) && !is.na(ob$choice) && ob$choice <= 2 / 3 * limit_cells) run_cost(job, 1, cap = limit_cells) else
    run_cost(job, 1, skip = sprintf("not run: the choice on OpenBLAS took more than %s", cap_text(2 / 3 * limit_cells)))
  cost <- rbind(cost, ref, ob)
}

# Profiles where the choice costs more than 1.5 calls: one choice each, its
# first `profile_limit` seconds where it takes longer.
profile_limit <- if (quick) 20 else 90
cat("Profiles of the choice where it costs more than 1.5 fixed calls:\n")
profiles <- list()
for (i in which(!is.na(cost$ratio) & cost$ratio > 1.5)) {
  out <- cached_child(cost$blas[i], "profile", cost$data_set[i], profile_limit)
  p <- child_field(out, "profile")
  names_p <- sub("^profile ([^ ]+) .*", "\\1", grep("^profile ", out, value = TRUE))
  tab <- data.frame(fn = names_p, total = vapply(p, `[`, 0, 2), self = vapply(p, `[`, 0, 3), stringsAsFactors = FALSE)
  sampled <- child_field(out, "sampled")[[1]]
  at <- function(fns) sum(tab$total[tab$fn %in% fns])
  parts <- c(decompositions = at(c("fast_decomposition", "cross_decomposition")),
             pass = at("cross_product"),
             curve = at("curve_chunks"),
             reduced = at("reduced_svd_components"),
             fallback = at(c("exact_errors", "gram_errors")))
  profiles[[length(profiles) + 1]] <- list(row = cost[i, ], tab = tab, sampled = sampled[1], parts = parts,
                                           elapsed = sampled[2], stopped = isTRUE(sampled[3] == 1))
  cat(sprintf("  %s %s x %s, %s: %.1f s sampled; fold decompositions %.1f s, cross-product pass %.1f s, per-target curve %.1f s (of which reduced SVDs %.1f s), per-target fallbacks outside it %.1f s\n",
              cost$data[i], cost$m[i], cost$n[i], cost$blas[i], sampled[1], parts[["decompositions"]], parts[["pass"]],
              parts[["curve"]], parts[["reduced"]], parts[["fallback"]]))
}

finished <- Sys.time()
load_at_end <- readLines("/proc/loadavg")
minutes <- as.numeric(difftime(finished, started, units = "mins"))
cat(sprintf("Whole run: %.1f min\n", minutes))

# The report -------------------------------------------------------------------

blas_of <- function(setup) {
  rows <- cost[cost$blas == setup & !is.na(cost$data_set), ]
  if (!nrow(rows)) return("not run")
  out <- done[[grep(paste0("^", setup, " cost "), names(done))[1]]]
  sub("^blas ", "", grep("^blas ", out, value = TRUE)[1])
}
call_of <- function(call, K) {
  ifelse(is.na(K), ifelse(call == "edges", sprintf("`pcEdges(X, K, top = %g)`", top), "`pcNetwork(X, K)`"),
         ifelse(call == "edges", sprintf("`pcEdges(X, %d, top = %g)`", K, top), sprintf("`pcNetwork(X, %d)`", K)))
}
stopped <- !is.na(cost$stopped)
cost_lines <- sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |",
                      cost$data, size_of(cost$m, cost$n), cost$blas,
                      ifelse(is.na(cost$K), "-", ifelse(stopped, sprintf("at least %d (1 ... %d finished)", cost$K, cost$Kmax),
                                                        sprintf("%d (1 ... %d)", cost$K, cost$Kmax))),
                      call_of(cost$call, cost$K),
                      ifelse(stopped, sprintf("> %.0f (stopped)", cost$stopped), ifelse(is.na(cost$choice), "-", fmt_s(cost$choice))),
                      ifelse(is.na(cost$fixed), "-", fmt_s(cost$fixed)),
                      ifelse(is.na(cost$ratio), "-", sprintf(ifelse(stopped, "**> %.2f**", "**%.2f**"), cost$ratio)),
                      ifelse(is.na(cost$auto), "-", sprintf("%s (%.2f)", fmt_s(cost$auto), cost$auto_ratio)),
                      ifelse(nzchar(cost$stages), cost$stages, "-"),
                      ifelse(is.na(cost$fixed), "0", ifelse(stopped, "1", as.character(cost$runs))),
                      cost$note)
profile_lines <- unlist(lapply(profiles, function(p) {
  r <- p$row
  shown <- utils::head(p$tab[p$tab$self > 0, ][order(-p$tab$self[p$tab$self > 0]), ], 6)
  c(sprintf("| %s %s | %s | %s%.1f | %.1f (%.0f%%) | %.1f (%.0f%%) | %.1f (%.0f%%) | %.1f | %.1f (%.0f%%) | %s |",
            r$data, size_of(r$m, r$n), r$blas, if (p$stopped) sprintf("first %.0f s of elapsed time only: ", p$elapsed) else "", p$sampled,
            p$parts[["decompositions"]], 100 * p$parts[["decompositions"]] / p$sampled,
            p$parts[["pass"]], 100 * p$parts[["pass"]] / p$sampled,
            p$parts[["curve"]], 100 * p$parts[["curve"]] / p$sampled,
            p$parts[["reduced"]],
            p$parts[["fallback"]], 100 * p$parts[["fallback"]] / p$sampled,
            paste(sprintf("`%s` %.1f", shown$fn, shown$self), collapse = ", ")))
}))
curve_lines <- sprintf("| %s | %s | %d | %d | %s | %s | %s | %s | %s | %s |",
                       curves$data, size_of(curves$m, curves$n), curves$Kmax, curves$K_sample, fmt_s(curves$t_sample),
                       ifelse(is.na(curves$K_full), "-", sprintf("%d (%d)", curves$K_full, curves$K_1se)),
                       ifelse(is.na(curves$t_full), sprintf("not run: estimated %.0f s", curves$estimate), fmt_s(curves$t_full)),
                       ifelse(is.na(curves$t_full), "-", sprintf("%.1f", curves$t_full / curves$t_sample)),
                       ifelse(is.na(curves$excess), "-", sprintf("%.3f", curves$excess)),
                       ifelse(is.na(curves$within), "-", ifelse(curves$within == 1, "yes", "no")))

choice_rule <- paste0("5-fold cross-validation (folds in turn) over K = 1 ... Kmax on an evenly spaced sample of ",
                      Quenlorit:::auto_sample, " targets (R/autoK.R",
                      sprintf("; Kmax starts at %d and is widened fourfold while the smallest error lies near the top of the range, up to what the folds allow", get0("range_start", asNamespace("Quenlorit"), ifnotfound = get0("auto_kmax", asNamespace("Quenlorit")))),
                      "; the range the choice ended with is given with the K)")
md <- c("# K = \"auto\": the cost of the choice, and its sample against the full curve", "",
        sprintf("Written by `make bench-autok` (`Rscript bench/autok/run.R%s`) on %s, commit `%s` checked out at the start; %d cores, %.0f GB of memory; R %s. The whole run took %.0f minutes.",
                if (quick) " quick" else "", format(Sys.Date()), commit, parallel::detectCores(),
                mem_total_gb(),
                getRversion(), minutes),
        sprintf("Load average (1, 5, 15 min) at the start %s, at the end %s. Another benchmark (single-threaded) may have run on the machine at the same time, and OpenBLAS uses all cores, so the OpenBLAS figures are the noisier.",
                paste(strsplit(load_at_start, " ")[[1]][1:3], collapse = ", "),
                paste(strsplit(load_at_end, " ")[[1]][1:3], collapse = ", ")),
        "",
        sprintf("Each BLAS runs in fresh processes of its own, loaded through `R_LD_LIBRARY_PATH` (the system's default BLAS is left alone), as in `bench/engines/both.R`; OpenBLAS with %d threads (`OPENBLAS_NUM_THREADS`), one fewer than the cores: with all %d cores taken by its threads and one more busy process on the machine, its threads spin at each synchronisation (a first run of the largest dense size spent more system time than user time in every thread).", openblas_threads, parallel::detectCores()), "",
        sprintf("- reference: %s", blas_of("reference")),
        sprintf("- OpenBLAS: %s", blas_of("OpenBLAS")),
        "",
        "## The cost of the automatic choice", "",
        paste0("*choice*: `Quenlorit:::auto_components()` alone, which `pcNetwork()` and `pcEdges()` run for `K = \"auto\"`: ", choice_rule, "; the input is validated beforehand, outside the time. *fixed call*: the same data at the K chosen, K given. *choice / fixed* is the ratio of their medians. *automatic call*: `pcNetwork(X)` or `pcEdges(X, top = ...)` itself, timed where it is cheap, with its ratio to the fixed call (it should be about 1 + choice / fixed). In each process the first run times the choice and then the fixed call, later runs the calls in random order; times are medians of the runs. *ranges*: each pass of the first choice over K = 1 ... Kmax, the first and one per widening, with the K of smallest error on it and its seconds (traced on the package's `fold_errors()` and `curve_result()`). A choice still running after ", cap_text(limit_cost), " on OpenBLAS (", cap_text(limit_cells), " on sparse cells) is stopped, and its fixed call is made at the K of its last finished range (K = 3 where none finished)."),
        "",
        sprintf("HSMM: the HSMMSingleCell data set (271 cells, FPKM), log1p, the %s genes of largest variance. Simulated dense: `make_data()` (4 strong directions plus unit noise). The largest dense size uses `pcEdges(X, K, top = %g)` so that its n x n network (3.2 GB at 20,000 genes) is not needed. Sparse cells: `bench/lib/cells.R`'s simulated counts (Poisson on a low-rank log-rate, log1p, about 10%% non-zero, a dgCMatrix, cached in bench/cache/), through the cross-product route, also with `pcEdges()`.",
                if (quick) "500" else "2000", top),
        "",
        "| data | m x n | BLAS | K chosen (range) | fixed call | choice (s) | fixed call (s) | choice / fixed | automatic call (s) (/ fixed) | ranges of the first choice (Kmax: K, s) | runs | note |",
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
        cost_lines, "",
        "The reference BLAS's estimate: one fixed call from bench/results/engines.md (its both-BLAS table, K = 3; at a size it did not run, scaled by the floor's multiply-adds, m n min(m, n) + n^2 min(m, n), from the largest size it ran), and the choice at the ratio measured on the previous dense size on the same BLAS; runs estimated above 20 minutes are skipped.",
        "")
if (length(profile_lines)) {
  md <- c(md, "### Where the time of the choice goes", "",
          paste0("One choice under `Rprof` (10 ms) in a fresh process, for every row above whose choice costs more than 1.5 fixed calls, stopped after ", cap_text(profile_limit), " of elapsed time where it runs longer (the profile then covers its start only). *fold decompositions*: `fast_decomposition()` / `cross_decomposition()` of each training fold; *cross-product pass*: `cross_product()` over the data (sparse route); *per-target curve*: `curve_chunks()` (downdates, roots and errors of the sampled targets), with the reduced SVDs of targets the root guard rejected inside it; *fallbacks*: per-target decompositions outside it (`exact_errors()`, `gram_errors()`). Seconds of total time (including callees) and their share of the profiled time; the last column lists the largest self times. Rprof samples the process's CPU time, which on OpenBLAS includes its threads', so its profiled seconds exceed the elapsed ones and the shares weigh the multithreaded products more."), "",
          "| case | BLAS | profiled (s) | fold decompositions | cross-product pass | per-target curve | of which reduced SVDs | fallbacks | largest self times (s) |",
          "|---|---|---|---|---|---|---|---|---|",
          profile_lines, "")
}
md <- c(md, "## The sampled choice against the full curve", "",
        sprintf("On %s. *sample*: the automatic choice as above (%d evenly spaced targets, or all where there are fewer). *full*: `chooseK(X, Kmax, folds = 5)` over every target, with the Kmax the sample ended with. *excess*: the full curve's error at the sampled K over its minimum, in per cent; *within 1 se*: whether that error is within one standard error (across folds) of the minimum. Where X has many columns the full curve's time is first estimated, from the sample's time and that of `chooseK()` on a four times larger evenly spaced sample (linear in the targets), and the curve skipped above %s.",
                curve_setup, Quenlorit:::auto_sample, if (quick) "5 minutes" else "15 minutes (simulated) or 30 minutes (ALL)"),
        "",
        "| data | m x n | Kmax | K, sample | sample (s) | K, full (K_1se) | full (s) | full / sample time | excess (%) | within 1 se |",
        "|---|---|---|---|---|---|---|---|---|---|",
        curve_lines, "",
        "ALL: Bioconductor's ALL (128 samples, log2 intensities), `X <- t(exprs(ALL))` with every probe in its stored order. simExpression: the package's bundled 300 x 30 data, whose 30 targets are all in the sample.",
        "")
writeLines(md, report)
cat("Wrote", report, "\n")
