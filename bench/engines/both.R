# make bench-engines, second part: pcNetwork(method = "fast") against its
# floor on the reference BLAS and on OpenBLAS side by side, each BLAS in fresh
# processes of its own (R_LD_LIBRARY_PATH; the system default is left alone),
# on the HSMM single-cell data and on simulated data; and the peak memory of
# one call on each. Writes the "blas" section of engines.md in the results
# directory.
#   Rscript bench/engines/both.R [quick]      (also run by bench/engines/run.R)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("engines", "floor.R"))
K <- 3L
both_quick <- quick
setups <- blas_setups()
sets <- if (both_quick) {
  list(c("hsmm:500", 271, 500), c("sim:200:2000", 200, 2000))
} else {
  list(c("hsmm:2000", 271, 2000), c("hsmm:5000", 271, 5000),
       c("sim:2000:10000", 2000, 10000), c("sim:5000:20000", 5000, 20000))
}
# The reference BLAS runs once above 1e11 multiply-adds of the floor
# (floor_work(), floor.R) and not at all above 1e12 (hours).
runs_for <- function(setup, m, n) {
  work <- floor_work(m, n)
  if (setup == "reference" && work > 1e12) return(0L)
  if (work > 1e12) return(1L)
  if (work > 1e11) return(if (setup == "reference") 1L else 3L)
  if (both_quick) 3L else 5L
}
label_of <- function(data_set) if (startsWith(data_set, "hsmm")) "HSMM (real)" else "simulated"

cat("Fast against its floor on both BLAS (", paste(names(setups), collapse = ", "), "), K = ", K, ":\n", sep = "")
rows <- list()
for (set in sets) {
  data_set <- set[1]
  m <- as.integer(set[2])
  n <- as.integer(set[3])
  if (startsWith(data_set, "hsmm") && !have_hsmm()) {
    cat("  HSMMSingleCell is not installed: ", data_set, " skipped\n", sep = "")
    next
  }
  row <- data.frame(data = label_of(data_set), m = m, n = n, stringsAsFactors = FALSE)
  for (setup in c("reference", "OpenBLAS")) {
    runs <- if (is.null(setups[[setup]])) 0L else runs_for(setup, m, n)
    fast <- floor <- ratio <- NA_real_
    rank <- fallback <- NA_integer_
    if (runs > 0) {
      out <- child(bench_path("engines", "blas.R"), c(data_set, runs), setups[[setup]])
      t <- child_rows(out, "time")
      info <- as.integer(child_field(out, "fast")[[1]])
      fast <- stats::median(t[, 1])
      floor <- stats::median(t[, 2])
      ratio <- stats::median(t[, 1] / t[, 2])
      rank <- info[1]
      fallback <- info[3]
      cat(sprintf("  %-12s %4d x %5d, %-9s: fast %s s, floor %s s, fast/floor %.2f (%d run%s), fallback %d\n",
                  row$data, m, n, setup, fmt_s(fast), fmt_s(floor), ratio, runs, if (runs > 1) "s" else "", fallback))
    } else {
      cat(sprintf("  %-12s %4d x %5d, %-9s: not run\n", row$data, m, n, setup))
    }
    row[[paste0(setup, "_fast")]] <- fast
    row[[paste0(setup, "_floor")]] <- floor
    row[[paste0(setup, "_ratio")]] <- ratio
    row[[paste0(setup, "_runs")]] <- runs
    row[[paste0(setup, "_fallback")]] <- fallback
    if (!is.na(rank)) row$rank <- rank
  }
  rows[[length(rows) + 1]] <- row
}
tab <- do.call(rbind, lapply(rows, function(r) { if (is.null(r$rank)) r$rank <- NA_integer_; r }))

# Peak memory: a fresh process per call (bench/lib/peak.R); skipped where
# the machine has too little memory free for it.
cat("Peak memory of one call (fresh process each):\n")
peaks <- list()
for (i in seq_len(nrow(tab))) {
  data_set <- sets[[i]][1]
  m <- tab$m[i]
  n <- tab$n[i]
  result_mb <- 8 * as.numeric(n)^2 / 2^20
  x_mb <- 8 * as.numeric(m) * n / 2^20
  bound_mb <- 1.15 * result_mb + 3 * x_mb
  row <- data.frame(data = tab$data[i], m = m, n = n, result = result_mb, X = x_mb, bound = bound_mb)
  for (setup in c("reference", "OpenBLAS")) {
    mb <- NA_real_
    # (where the timing did not run on this BLAS, neither does this)
    if (!is.null(setups[[setup]]) && runs_for(setup, m, n) > 0 && mem_available_mb() > 1.5 * bound_mb + 2 * x_mb) {
      # OpenBLAS keeps its default threads here: one thread would take hours
      # at the largest size
      env <- c(if (setup == "reference") peak_env else mmap_env, setups[[setup]])
      out <- child(bench_path("lib", "peak.R"), c("fast", data_set), env)
      mb <- as.numeric(strsplit(tail(out, 1), " ")[[1]][1])
      cat(sprintf("  %-12s %4d x %5d, %-9s: %.0f MB (result %.0f MB, X %.0f MB, bound 1.15 result + 3 X = %.0f MB)\n",
                  row$data, m, n, setup, mb, result_mb, x_mb, bound_mb))
    } else {
      cat(sprintf("  %-12s %4d x %5d, %-9s: not measured\n", row$data, m, n, setup))
    }
    row[[setup]] <- mb
  }
  peaks[[length(peaks) + 1]] <- row
}
peaks <- do.call(rbind, peaks)

ratio_cell <- function(ratio, target) ifelse(is.na(ratio), "not run", sprintf("%.2f%s", ratio, verdict(ratio <= target)))
peak_cell <- function(mb, bound, result, X) {
  ifelse(is.na(mb), "not measured", sprintf("%.0f (%.2f x result + 3 X)%s", mb, (mb - 3 * X) / result, verdict(mb <= bound)))
}
md <- c("## Both BLAS: fast against its floor", "",
        sprintf("Produced by `make bench-engines`%s on %s; %d cores. K = %d. Each BLAS runs in fresh processes of its own, loaded through `R_LD_LIBRARY_PATH` (the system's default BLAS is left alone): the reference BLAS (one thread) and Debian's OpenBLAS (pthreads, its default threads). In each process every run times `pcNetwork(X, K)` and its floor (one `svd(X)` plus one n x r x n product, as in the first table) once, back to back in random order; *fast / floor* is the median of the ratios within a run, and the data sets run one after the other, both BLAS for each. The reference BLAS runs once where the floor exceeds 1e11 multiply-adds and not at all above 1e12.",
                if (both_quick) " (BENCH=quick sizes)" else "", format(Sys.Date()), parallel::detectCores(), K),
        "HSMM: the HSMMSingleCell data set (271 cells, FPKM), log1p, the n genes of largest variance. Simulated: 4 strong directions plus unit noise (`make_data()`).", "",
        "| data | m x n | rank | reference: fast (s) | floor (s) | fast / floor (target 1.1) | OpenBLAS: fast (s) | floor (s) | fast / floor (target 1.3) | fallbacks (reference, OpenBLAS) |",
        "|---|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s | %d x %d | %s | %s | %s | %s | %s | %s | %s | %s, %s |", tab$data, tab$m, tab$n,
                ifelse(is.na(tab$rank), "-", tab$rank),
                fmt_s(tab$reference_fast), fmt_s(tab$reference_floor), ratio_cell(tab$reference_ratio, 1.1),
                fmt_s(tab$OpenBLAS_fast), fmt_s(tab$OpenBLAS_floor), ratio_cell(tab$OpenBLAS_ratio, 1.3),
                ifelse(is.na(tab$reference_fallback), "-", tab$reference_fallback),
                ifelse(is.na(tab$OpenBLAS_fallback), "-", tab$OpenBLAS_fallback)),
        "",
        "Peak memory of one `pcNetwork(X, K)` call: VmHWM rise of a fresh process over its resident size with X loaded, glibc's mmap threshold fixed at 64 kB so freed blocks leave the resident set at once, one thread on the reference BLAS and OpenBLAS's default threads; the bound is 1.15 times the n x n result plus 3 copies of X. Not measured where the machine had too little memory free.", "",
        "| data | m x n | result (MB) | X (MB) | bound (MB) | peak, reference (MB) | peak, OpenBLAS (MB) |",
        "|---|---|---|---|---|---|---|",
        sprintf("| %s | %d x %d | %.0f | %.0f | %.0f | %s | %s |", peaks$data, peaks$m, peaks$n, peaks$result, peaks$X, peaks$bound,
                peak_cell(peaks$reference, peaks$bound, peaks$result, peaks$X),
                peak_cell(peaks$OpenBLAS, peaks$bound, peaks$result, peaks$X)),
        "")
write_engines_section("blas", md)
cat("Wrote the blas section of", engines_report(), "\n")
