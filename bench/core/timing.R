# Side-by-side timings on several shapes; writes an RDS of the results.
#   Rscript bench/core/timing.R OUT.rds [runs] [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("core", "methods.R"))
args <- bench_args
out <- args[1]
runs <- if (length(args) >= 2) as.integer(args[2]) else 5L
K <- 3L
shapes <- if (quick) {
  list(tall = c(600, 30), `near-square` = c(60, 60), wide = c(20, 120))
} else {
  list(tall = c(2000, 40), `near-square` = c(120, 120), wide = c(40, 300))
}
with_pls <- requireNamespace("pls", quietly = TRUE)
use <- if (with_pls) names(methods) else setdiff(names(methods), "pls")

rows <- list()
for (shape in names(shapes)) {
  m <- shapes[[shape]][1]
  n <- shapes[[shape]][2]
  X <- make_data(m, n)
  core <- methods$core(X, K)
  agree <- c(r_loop = max(abs(r_loop(X, K) - core)) / max(abs(core)),
             pls = if (with_pls) max(abs(pls_loop(X, K) - core)) / max(abs(core)) else NA)
  times <- matrix(NA_real_, runs, length(use), dimnames = list(NULL, use))
  for (r in seq_len(runs)) {
    for (method in sample(use)) times[r, method] <- elapsed(function() methods[[method]](X, K))
  }
  med <- apply(times, 2, stats::median)
  # Each run times every method once, back to back, so the ratio of a run
  # compares neighbours in time; the median of those ratios is reported.
  ratio <- apply(times[, "core"] / times, 2, stats::median)
  rows[[shape]] <- list(shape = shape, m = m, n = n, K = K, runs = runs, times = times,
                        median = med, ratio = ratio, agree = agree)
  cat(sprintf("  %-12s m = %5d, n = %4d: core %.3f s, bare %.3f s, R loop %.3f s%s\n",
              shape, m, n, med[["core"]], med[["bare"]], med[["r_loop"]],
              if (with_pls) sprintf(", pls %.3f s", med[["pls"]]) else ""))
}
saveRDS(list(blas = blas_info(), rows = rows), out)
