# make bench-engines, last part: the whole network's final product, the rows'
# factors F (n x r) times the loadings V' (r x n), as one BLAS call and in
# blocks of rows with interrupt points between them (what pcNetwork() does,
# so that Ctrl-C is taken within about a second), side by side on both BLAS.
# Writes the "product" section of engines.md in the results directory.
#   Rscript bench/engines/product.R [quick]        (also run by bench/engines/run.R)
#   Rscript bench/engines/product.R child n r runs (one BLAS, in a fresh process)
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
args <- bench_args

if (length(args) && args[1] == "child") {
  n <- as.integer(args[2])
  r <- as.integer(args[3])
  runs <- as.integer(args[4])
  set.seed(1)
  Fr <- matrix(rnorm(n * r), n, r)
  Vt <- matrix(rnorm(r * n), r, n)
  for (i in seq_len(runs)) {
    one <- elapsed(function() Fr %*% Vt)
    blocks <- elapsed(function() Quenlorit:::block_product(Fr, Vt))
    cat(sprintf("time %.4f %.4f\n", one, blocks))
  }
  quit(save = "no")
}

setups <- blas_setups()
sizes <- if (quick) list(c(3000, 500)) else list(c(5000, 1000), c(10000, 2000), c(20000, 5000))
lines <- c("Final product F %*% V' (n x r times r x n): one BLAS call against blocks of rows",
           "with interrupt points (`block_product()`), medians of the runs, fresh process per BLAS:", "",
           "| n | r | BLAS | one call | in blocks | blocks / one call | runs |",
           "|---|---|---|---|---|---|---|")
cat("Final product, one call against blocks of rows:\n")
for (size in sizes) {
  for (setup in names(setups)) {
    work <- as.numeric(size[1])^2 * size[2]
    # the reference BLAS takes about 2e9 multiply-adds a second
    if (setup == "reference" && work > 5e11) next
    runs <- if (setup == "reference" && work > 1e11) 1L else 3L
    out <- child(bench_path("engines", "product.R"), c("child", size[1], size[2], runs), setups[[setup]])
    t <- child_rows(out, "time")
    one <- stats::median(t[, 1])
    blocks <- stats::median(t[, 2])
    ratio <- stats::median(t[, 2] / t[, 1])
    cat(sprintf("  n = %5d, r = %4d, %-9s: one call %s s, in blocks %s s, ratio %.3f\n",
                size[1], size[2], setup, fmt_s(one), fmt_s(blocks), ratio))
    lines <- c(lines, sprintf("| %d | %d | %s | %s s | %s s | %.3f | %d |", size[1], size[2], setup,
                              fmt_s(one), fmt_s(blocks), ratio, runs))
  }
}
write_engines_section("product", lines)
