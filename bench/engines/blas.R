# One BLAS's side of the comparison in bench/engines/both.R, in this fresh
# process (started with the BLAS chosen through R_LD_LIBRARY_PATH):
#   Rscript bench/engines/blas.R DATA RUNS     (DATA as bench_matrix() takes it)
# Each run times pcNetwork(method = "fast") and its floor once, back to back
# in random order. Prints "time FAST FLOOR" per run, then "blas ...", and
# "fast RANK CHUNKS FALLBACKS" from pc_fast().
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("engines", "floor.R"))
K <- 3L
args <- bench_args
X <- bench_matrix(args[1])
runs <- as.integer(args[2])
invisible(fast_fn(X[1:10, 1:12]))   # warm up: load and map every library first
set.seed(3)
for (r in seq_len(runs)) {
  times <- fast_and_floor(X)
  cat(sprintf("time %.4f %.4f\n", times[["fast"]], times[["floor"]]))
}
cat("blas", blas_line(), "\n")
pc <- suppressWarnings(Quenlorit:::pc_fast(X, K))
cat(sprintf("fast %d %d %d\n", pc$rank, pc$chunks, length(pc$fallback)))
