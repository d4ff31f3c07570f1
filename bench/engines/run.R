# make bench-engines: pcNetwork(method = "fast") against method = "exact" and
# against its own floor (one svd() of X and one n x r x n product), on
# simulated data and on the most variable probes of the ALL expression set;
# accuracy, peak memory, time against n and the guard's fallbacks. Writes the
# "engines" section of engines.md in the results directory; then both.R and
# product.R.
#   Rscript bench/engines/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("engines", "floor.R"))
K <- 3L
runs <- if (quick) 3L else 5L
exact_cap <- if (quick) 200L else 1000L     # exact is run directly up to here
k_cols <- if (quick) 5L else 20L            # sampled columns: estimator and accuracy
sim_m <- if (quick) 80L else 300L
sim_ns <- if (quick) c(100L, 200L, 400L) else c(500L, 1000L, 2000L, 4000L)
all_ns <- if (quick) c(150L, 400L) else c(500L, 2000L, 5000L)
target_n <- if (quick) 200L else 2000L      # the speed-up target: n = 2000, m = a few hundred
peak_repeats <- if (quick) 1L else 3L

# fast_fn(), the floor floor_fn() and fast_and_floor() are in floor.R.

# What the exact engine does for one target: the thin SVD of the other
# columns and b = V_K diag(1/s_K) U_K' y. Its time, times n, estimates the
# exact engine where running it whole would take too long; the coefficients
# are the reference row for the accuracy check.
per_column <- function(X, i) {
  Xi <- X[, -i, drop = FALSE]
  s <- La.svd(Xi)
  k <- seq_len(K)
  drop(crossprod(s$vt[k, , drop = FALSE], crossprod(s$u[, k, drop = FALSE], X[, i]) / s$d[k]))
}

collect_warnings <- function(f) {
  msgs <- character()
  value <- withCallingHandlers(f(), warning = function(w) {
    msgs <<- c(msgs, conditionMessage(w))
    invokeRestart("muffleWarning")
  })
  list(value = value, warnings = unique(msgs))
}

bench_dataset <- function(data, X) {
  m <- nrow(X)
  n <- ncol(X)
  cat(sprintf("  %-9s m = %4d, n = %5d: ", data, m, n))
  fast <- collect_warnings(function() fast_fn(X))
  A <- fast$value
  pc <- suppressWarnings(Quenlorit:::pc_fast(X, K))
  diag_fast <- list(fallback = length(pc$fallback), rank = pc$rank, chunks = pc$chunks)
  rm(pc)

  # Each run times the engine and its floor once, back to back in random
  # order; the ratio reported is the median of the ratios within a run.
  times <- matrix(NA_real_, runs, 2, dimnames = list(NULL, c("fast", "floor")))
  for (r in seq_len(runs)) times[r, ] <- fast_and_floor(X)[colnames(times)]
  fast_s <- stats::median(times[, "fast"])
  floor_s <- stats::median(times[, "floor"])
  ratio_floor <- stats::median(times[, "fast"] / times[, "floor"])

  # Sampled targets: per-column time for the estimate, reference rows for
  # the accuracy of the fast rows.
  set.seed(2)
  cols <- sort(sample(n, min(k_cols, n)))
  col_s <- numeric(length(cols))
  err <- 0
  scale <- 0
  for (j in seq_along(cols)) {
    i <- cols[j]
    b <- NULL
    col_s[j] <- elapsed(function() b <<- per_column(X, i))
    err <- max(err, abs(A[i, -i] - b))
    scale <- max(scale, abs(b))
  }
  estimated_s <- sum(col_s) * n / length(cols)
  sampled_err <- err / scale

  exact_s <- NA_real_
  whole_err <- NA_real_
  exact_warnings <- character()
  if (n <= exact_cap) {
    Ae <- NULL
    exact_s <- elapsed(function() {
      res <- collect_warnings(function() pcNetwork(X, K, method = "exact", center = FALSE, scale = FALSE))
      Ae <<- res$value
      exact_warnings <<- res$warnings
    })
    whole_err <- max(abs(A - Ae)) / max(abs(Ae))
  }
  row <- data.frame(data = data, m = m, n = n, rank = diag_fast$rank, chunks = diag_fast$chunks,
                    fast = fast_s, floor = floor_s, fast_floor = ratio_floor,
                    exact = exact_s, estimated = estimated_s,
                    exact_used = if (is.na(exact_s)) estimated_s else exact_s,
                    speedup = (if (is.na(exact_s)) estimated_s else exact_s) / fast_s,
                    est_direct = estimated_s / exact_s,
                    whole_err = whole_err, sampled_err = sampled_err, sampled_rows = length(cols),
                    fallback = diag_fast$fallback,
                    warnings = paste(unique(c(fast$warnings, exact_warnings)), collapse = "; "),
                    stringsAsFactors = FALSE)
  cat(sprintf("fast %s s, floor %s s (fast/floor %.2f), exact %s s%s (%.0fx), error %s, fallback %d\n",
              fmt_s(fast_s), fmt_s(floor_s), ratio_floor, fmt_s(row$exact_used),
              if (is.na(exact_s)) " estimated" else sprintf(" (estimate %.2f of it)", row$est_direct),
              row$speedup, fmt_e(if (is.na(whole_err)) sampled_err else whole_err), row$fallback))
  row
}

cat(blas_line(), "\n", sep = "")
cat(sprintf("Fast against exact and floor, K = %d, median of %d runs:\n", K, runs))
rows <- list()
for (n in sim_ns) rows[[length(rows) + 1]] <- bench_dataset("simulated", sim_data(sim_m, n))
real <- have_all()
if (real) {
  for (n in all_ns) rows[[length(rows) + 1]] <- bench_dataset("ALL", all_data(n))
} else {
  cat("  ALL is not installed (bash tools/setup.sh ALL): real-data rows skipped\n")
}
tab <- do.call(rbind, rows)

cat("Peak memory of the fast engine at the largest sizes (fresh process each):\n")
peak_one <- function(label, peak_args, n) {
  vals <- vapply(seq_len(peak_repeats), function(r) {
    as.numeric(strsplit(tail(child(bench_path("lib", "peak.R"), peak_args, peak_env), 1), " ")[[1]][1])
  }, 0)
  mb <- stats::median(vals)
  result_mb <- 8 * n^2 / 2^20
  cat(sprintf("  %-9s n = %5d: %.1f MB, n x n result %.1f MB (%.2f of it)\n", label, n, mb, result_mb, mb / result_mb))
  data.frame(data = label, n = n, peak = mb, result = result_mb, ratio = mb / result_mb)
}
peaks <- peak_one("simulated", c("fast", "sim", sim_m, max(sim_ns)), max(sim_ns))
if (real) peaks <- rbind(peaks, peak_one("ALL", c("fast", "ALL", max(all_ns)), max(all_ns)))

sim <- tab[tab$data == "simulated", ]
exponent_fast <- slope(sim$n, sim$fast)
exponent_floor <- slope(sim$n, sim$floor)
cat(sprintf("Time against n (simulated, m = %d): fitted exponent %.2f (floor %.2f)\n",
            sim_m, exponent_fast, exponent_floor))

# The report
target_row <- tab$data == "simulated" & tab$n == target_n
real_rows <- tab$data == "ALL"
exact_cell <- ifelse(is.na(tab$exact), paste(fmt_s(tab$estimated), "(estimated)"), fmt_s(tab$exact))
speed_cell <- sprintf("%.0f%s", tab$speedup, ifelse(target_row, verdict(tab$speedup >= 200), ""))
err_cell <- ifelse(is.na(tab$whole_err), sprintf("%s (%d rows)", fmt_e(tab$sampled_err), tab$sampled_rows),
                   sprintf("%s (whole)", fmt_e(tab$whole_err)))
err_cell <- paste0(err_cell, ifelse(real_rows, verdict(pmax(tab$whole_err, tab$sampled_err, na.rm = TRUE) <= 1e-10), ""))
valid <- tab[!is.na(tab$exact), ]
md <- c("## Engines: `pcNetwork(method = \"fast\")` against `\"exact\"`", "",
        sprintf("Produced by `make bench-engines`%s on %s; %d cores; %s. K = %d; times are medians of %d runs in one process, each run timing fast and its floor once, back to back in random order; *fast / floor* is the median of the ratios within a run.",
                if (quick) " (BENCH=quick sizes)" else "", format(Sys.Date()), parallel::detectCores(), blas_line(), K, runs),
        sprintf("Simulated data: 4 strong directions plus unit noise, m = %d. ALL: the most variable probes by variance across the 128 samples (X = t(exprs)[, probes])%s.",
                sim_m, if (real) "" else " — **not run: ALL is not installed**"),
        "",
        "- *floor*: one `svd(X)` plus one n x r x n product (`t(S Vt) %*% Vt`, the fastest form of it on the reference BLAS, r the numerical rank of X), measured in the same run.",
        sprintf("- *exact*: `pcNetwork(method = \"exact\")` run once, up to n = %d; above, **estimated** as the time of %d single-target decompositions (`La.svd(X[, -i])` and b = V_K diag(1/s_K) U_K' y) times n / %d. The estimator is checked against the direct time in the second table.",
                exact_cap, k_cols, k_cols),
        sprintf("- *accuracy*: max |fast - exact| / max |exact| over the whole matrix where exact is run; elsewhere over %d random targets, against rows from `svd(X[, -i])`, relative to max |A| over those rows.", k_cols),
        "- *fallback*: targets the guard sent to a per-target SVD (`Quenlorit:::pc_fast(X, K)$fallback`); *rank*: the numerical rank of X reported by it.",
        "",
        sprintf("| data | m | n | rank | fast (s) | floor (s) | fast / floor (target 1.5) | exact (s) | exact / fast (target 200 at n = %d, m = %d) | accuracy (target 1e-10 on ALL) | fallback | warnings |", target_n, sim_m),
        "|---|---|---|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s | %d | %d | %d | %s | %s | %.2f%s | %s | %s | %s | %d | %s |", tab$data, tab$m, tab$n, tab$rank,
                fmt_s(tab$fast), fmt_s(tab$floor), tab$fast_floor, verdict(tab$fast_floor <= 1.5), exact_cell,
                speed_cell, err_cell, tab$fallback, ifelse(nzchar(tab$warnings), tab$warnings, "none")),
        "",
        "Estimator of the exact time against the direct measurement, same run:", "",
        md_table(c("data", "n", "exact, direct (s)", "estimated (s)", "estimated / direct"),
                 valid$data, valid$n, fmt_s(valid$exact), fmt_s(valid$estimated), sprintf("%.2f", valid$est_direct)),
        "",
        sprintf("Peak memory of one fast call at the largest sizes: VmHWM rise of a fresh process (median of %d), glibc's mmap threshold fixed at 64 kB so freed blocks leave the resident set at once, one BLAS thread.", peak_repeats), "",
        md_table(c("data", "n", "peak (MB)", "n x n result (MB)", "peak / result"),
                 peaks$data, peaks$n, sprintf("%.1f", peaks$peak), sprintf("%.1f", peaks$result), sprintf("%.2f", peaks$ratio)),
        "",
        sprintf("Time against n (simulated, m = %d, n = %s): fitted log-log exponent of fast %.2f, of its floor %.2f. With n above m the product (n^2 r, r = m) dominates the SVD of X (m^2 n), so the exponent tends to 2; exact, n decompositions of an m x (n - 1) matrix at m^2 n each, also grows as n^2 here, so the speed-up is about constant in n and grows with m.",
                sim_m, paste(sim$n, collapse = ", "), exponent_fast, exponent_floor),
        "")
write_engines_section("engines", md)
cat("Wrote the engines section of", engines_report(), "\n")

# The same engine against its floor on both BLAS, and its peak memory on each
source(bench_path("engines", "both.R"))

# The final product in blocks of rows against one BLAS call, on both BLAS
source(bench_path("engines", "product.R"))
