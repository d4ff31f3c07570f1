# make bench-core: the core against the bare decompositions, the loop an R
# user would write and a loop over pls::pcr(); peak memory; scaling; and,
# where an optimised BLAS is installed beside the reference one, both side by
# side. Writes core.md and scaling.png in the results directory.
#   Rscript bench/core/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
runs <- if (quick) 3L else 7L
tmp <- tempfile("bench")
dir.create(tmp)

# The BLAS that R loads by default, and the other kind if installed.
installed <- blas_setups()
setups <- list(default = character())
other <- setdiff(names(installed), default_blas())
if (length(other)) setups[[other[1]]] <- installed[[other[1]]]

cat(blas_line(), "\n")
timings <- list()
for (setup in names(setups)) {
  out <- file.path(tmp, sprintf("timing-%s.rds", setup))
  cat(sprintf("\nTimings (%s BLAS, median of %d runs, K = 3):\n", setup, runs))
  writeLines(child(bench_path("core", "timing.R"), c(out, runs, if (quick) "quick"), setups[[setup]]))
  timings[[setup]] <- readRDS(out)
}

cat("\nPeak memory of one call (fresh process each):\n")
peak_shapes <- if (quick) list(tall = c(2000, 20), wide = c(30, 200)) else
  list(tall = c(20000, 40), wide = c(60, 700))
peaks <- lapply(names(peak_shapes), function(shape) {
  m <- peak_shapes[[shape]][1]
  n <- peak_shapes[[shape]][2]
  # glibc's mmap threshold fixed (mmap_env), so that the high-water mark
  # counts live data
  mb <- function(method) {
    as.numeric(tail(child(bench_path("core", "peak.R"), c(method, m, n), mmap_env), 1))
  }
  core <- stats::median(vapply(1:3, function(i) mb("core"), 0))
  bare <- stats::median(vapply(1:3, function(i) mb("bare"), 0))
  p <- min(m, n - 1)
  d <- 8 / 2^20
  lwork <- max(3 * p^2 + max(max(m, n - 1), 4 * p^2 + 4 * p), 4 * p^2 + 6 * p + max(m, n - 1))
  listed <- d * (n * (n - 1) + 2 * m * (n - 1) + m * p + (n - 1) * p + p + lwork +
                   (n - 1) * 3 + 2 * m * 3 + m + 2 * 3 + (n - 1)) + 8 * p * 4 / 2^20
  row <- data.frame(shape = shape, m = m, n = n, X = d * m * n, B = d * n * (n - 1),
                    listed = listed, core = core, bare = bare)
  # Besides the decompositions' working set the call holds B throughout and,
  # at its end, B and its R copy; whatever goes beyond that is overhead.
  row$expected <- max(bare + row$B, 2 * row$B)
  row$excess_over_X <- (core - row$expected) / row$X
  cat(sprintf("  %-5s m = %d, n = %d: core %.1f MB, bare %.1f MB (X %.1f MB, B %.1f MB, listed working set %.1f MB)\n",
              shape, m, n, core, bare, row$X, row$B, listed))
  row
})
peaks <- do.call(rbind, peaks)

cat("\nScaling (default BLAS):\n")
scaling_file <- file.path(tmp, "scaling.rds")
invisible(child(bench_path("core", "scaling.R"), c(scaling_file, if (quick) "quick")))
scaling <- readRDS(scaling_file)
cat(sprintf("  exponent in n (m = %d): %.2f, predicted 3\n", scaling$by_n$m[1], scaling$exponent_n))
cat(sprintf("  exponent in m (n = %d): %.2f, predicted 1\n", scaling$by_m$n[1], scaling$exponent_m))

png(result_path("scaling.png"), width = 1000, height = 460, res = 110)
par(mfrow = c(1, 2), mar = c(4.5, 4.5, 3, 1))
plot_fit <- function(x, t, xlab, predicted, main) {
  plot(x, t, log = "xy", pch = 19, xlab = xlab, ylab = "seconds", main = main)
  fit <- stats::lm(log(t) ~ log(x))
  lines(x, exp(stats::fitted(fit)), col = "steelblue")
  lines(x, t[1] * (x / x[1])^predicted, lty = 2, col = "grey40")
  legend("topleft", bty = "n", lty = c(1, 2), col = c("steelblue", "grey40"),
         legend = c(sprintf("fitted exponent %.2f", stats::coef(fit)[2]),
                    sprintf("predicted %d", predicted)))
}
plot_fit(scaling$by_n$n, scaling$by_n$seconds, "n (variables)", 3,
         sprintf("time against n, m = %d", scaling$by_n$m[1]))
plot_fit(scaling$by_m$m, scaling$by_m$seconds, "m (observations)", 1,
         sprintf("time against m, n = %d", scaling$by_m$n[1]))
invisible(dev.off())

# The report
ratio_table <- function(t) {
  rows <- lapply(t$rows, function(r) {
    med <- r$median
    data.frame(shape = r$shape, m = r$m, n = r$n, core = med[["core"]], bare = med[["bare"]],
               r_loop = med[["r_loop"]], pls = if ("pls" %in% names(med)) med[["pls"]] else NA,
               core_bare = r$ratio[["bare"]], core_r = r$ratio[["r_loop"]],
               core_pls = if ("pls" %in% names(med)) r$ratio[["pls"]] else NA,
               agree = max(r$agree, na.rm = TRUE))
  })
  do.call(rbind, rows)
}
seconds <- function(x) ifelse(is.na(x), "-", sprintf("%.3f", x))
ratio_cell <- function(x, target) ifelse(is.na(x), "-", paste0(sprintf("%.3f", x), verdict(x <= target)))
md <- c("# Benchmark results", "",
        sprintf("Produced by `make bench-core`%s on %s; %d cores. Times are medians of %d runs in one process, K = 3; each ratio is the median over the runs of the ratio within a run, where every method is timed once, in random order.",
                if (quick) " (quick sizes)" else "", format(Sys.Date()), parallel::detectCores(), runs), "")
for (setup in names(timings)) {
  t <- timings[[setup]]
  tab <- ratio_table(t)
  md <- c(md, sprintf("## Time, %s BLAS", setup), "",
          sprintf("BLAS: `%s`; LAPACK: `%s`; threads: %s.", t$blas[["BLAS"]], t$blas[["LAPACK"]], t$blas[["threads"]]), "",
          "| shape | m | n | core (s) | bare decompositions (s) | R svd() loop (s) | pls::pcr loop (s) | core / bare (target 1.02) | core / R loop (target 0.95) | core / pls (target 0.7) | largest relative difference |",
          "|---|---|---|---|---|---|---|---|---|---|---|",
          sprintf("| %s | %d | %d | %s | %s | %s | %s | %s | %s | %s | %.1e |", tab$shape, tab$m, tab$n,
                  seconds(tab$core), seconds(tab$bare), seconds(tab$r_loop), seconds(tab$pls), ratio_cell(tab$core_bare, 1.02), ratio_cell(tab$core_r, 0.95),
                  ratio_cell(tab$core_pls, 0.7), tab$agree), "")
}
if (length(timings) == 2) {
  a <- ratio_table(timings[[1]])
  b <- ratio_table(timings[[2]])
  md <- c(md, sprintf("## %s against %s BLAS", names(timings)[2], names(timings)[1]), "",
          sprintf("| shape | core, %s (s) | core, %s (s) | speed-up |", names(timings)[1], names(timings)[2]),
          "|---|---|---|---|",
          sprintf("| %s | %s | %s | %.2f |", a$shape, seconds(a$core), seconds(b$core), a$core / b$core), "")
}
md <- c(md, "## Peak memory of one call", "",
        paste("VmHWM rise of a fresh process during one call, median of 3, with glibc's mmap threshold fixed at 64 kB",
              "so that freed blocks leave the resident set at once.",
              "*Listed* is the working set of one iteration plus B, computed from the shapes (B, Xi and its copy, U, V, s,",
              "the minimum divide-and-conquer workspace, L, S, W, y, d, g, b); LAPACK's workspace query may ask for more.",
              "*Expected* is the bare decompositions' peak plus B, or B and its R copy at the end of the call if that is larger;",
              "*excess* is (core - expected) as a fraction of one copy of X, which would be 1 if X were copied."), "",
        "| shape | m | n | X (MB) | B (MB) | listed (MB) | core (MB) | bare (MB) | expected (MB) | excess / X |",
        "|---|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s | %d | %d | %.1f | %.1f | %.1f | %.1f | %.1f | %.1f | %.2f |", peaks$shape, peaks$m, peaks$n,
                peaks$X, peaks$B, peaks$listed, peaks$core, peaks$bare, peaks$expected, peaks$excess_over_X), "",
        "## Scaling", "",
        "Each thin decomposition of an m x (n - 1) matrix with m well above n costs about m n^2, so the whole call costs about m n^3.", "",
        sprintf("- time against n at m = %d: fitted exponent %.2f, predicted 3 (n = %s)", scaling$by_n$m[1],
                scaling$exponent_n, paste(scaling$by_n$n, collapse = ", ")),
        sprintf("- time against m at n = %d: fitted exponent %.2f, predicted 1 (m = %s)", scaling$by_m$n[1],
                scaling$exponent_m, paste(scaling$by_m$m, collapse = ", ")), "",
        "![scaling](scaling.png)", "")
writeLines(md, result_path("core.md"))
cat("\nWrote", result_path("core.md"), "and", result_path("scaling.png"), "\n")
