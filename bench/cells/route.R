# Where dense data should switch to the cross-product route: for n variables
# and m = ratio * n observations, pcNetwork(X, 3) by route "svd" against route
# "crossprod", timed side by side (alternating, random order) in this process,
# with their agreement.
#   Rscript bench/cells/route.R OUT RUNS N1,N2,... RATIO1,RATIO2,...
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
K <- 3L
out <- bench_args[1]
runs <- as.integer(bench_args[2])
ns <- as.integer(strsplit(bench_args[3], ",")[[1]])
ratios <- as.numeric(strsplit(bench_args[4], ",")[[1]])

invisible(pcNetwork(make_data(50, 20), K, route = "svd"))
invisible(pcNetwork(make_data(50, 20), K, route = "crossprod"))
rows <- list()
for (n in ns) for (ratio in ratios) {
  m <- as.integer(round(ratio * n))
  X <- make_data(m, n, seed = n + 10 * ratio)
  times <- matrix(NA_real_, runs, 2, dimnames = list(NULL, c("svd", "crossprod")))
  nets <- list()
  set.seed(m)
  for (r in seq_len(runs)) for (route in sample(colnames(times))) {
    res <- timed(pcNetwork(X, K, route = route))
    times[r, route] <- res$seconds
    nets[[route]] <- res$value
  }
  agree <- max(abs(nets$crossprod - nets$svd)) / max(abs(nets$svd))
  rows[[length(rows) + 1]] <- data.frame(n = n, ratio = ratio, m = m,
    svd = stats::median(times[, "svd"]), crossprod = stats::median(times[, "crossprod"]),
    speedup = stats::median(times[, "svd"] / times[, "crossprod"]), agree = agree)
  r <- rows[[length(rows)]]
  cat(sprintf("  n = %4d, m = %5d (%.1f n): svd %.3f s, crossprod %.3f s, svd/crossprod %.2f, agreement %.1e\n",
              n, m, ratio, r$svd, r$crossprod, r$speedup, agree))
}
tab <- do.call(rbind, rows)
# What route = "auto" picks at each shape, from the package's own rule.
tab$auto <- vapply(seq_len(nrow(tab)), function(j) {
  rule <- Quenlorit:::route_rule
  if (tab$m[j] >= rule$ratio * tab$n[j] && as.numeric(tab$m[j]) * tab$n[j] >= rule$cells) "crossprod" else "svd"
}, "")
saveRDS(list(table = tab, blas = blas_info()), out)
