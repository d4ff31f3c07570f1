# Time of the core against n at fixed m and against m at fixed n; writes an
# RDS with the times and the fitted exponents.
#   Rscript bench/core/scaling.R OUT.rds [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("core", "methods.R"))
args <- bench_args
K <- 3L
fixed_m <- if (quick) 400L else 1500L
fixed_n <- if (quick) 20L else 40L
ns <- if (quick) c(10L, 20L, 40L) else c(20L, 40L, 80L, 160L)
ms <- if (quick) c(200L, 400L, 800L) else c(1000L, 2000L, 4000L, 8000L, 16000L)

time_core <- function(m, n, runs = 3) {
  X <- make_data(m, n)
  stats::median(vapply(seq_len(runs), function(r) elapsed(function() methods$core(X, K)), 0))
}

by_n <- data.frame(m = fixed_m, n = ns, seconds = vapply(ns, function(n) time_core(fixed_m, n), 0))
by_m <- data.frame(m = ms, n = fixed_n, seconds = vapply(ms, function(m) time_core(m, fixed_n), 0))
saveRDS(list(by_n = by_n, by_m = by_m,
             exponent_n = slope(by_n$n, by_n$seconds), exponent_m = slope(by_m$m, by_m$seconds)),
        args[1])
