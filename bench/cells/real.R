# The accuracy of squaring on real expression data: route "crossprod" against
# route "svd" on the ALL leukaemia arrays and the HSMM single-cell RNA-seq
# data, the most variable genes, fewer genes than observations.
#   Rscript bench/cells/real.R OUT
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
K <- 3L
out <- bench_args[1]

# Each data set: the expression matrix (genes in rows) and the numbers of
# most variable genes taken from it.
sets <- list()
if (have_all()) sets[["ALL, log2 intensities"]] <- list(E = all_exprs(), ns = c(50L, 100L))
if (have_hsmm()) sets[["HSMM single cells, log1p FPKM"]] <- list(E = hsmm_log_expr(), ns = c(100L, 200L))
rows <- list()
for (name in names(sets)) for (n in sets[[name]]$ns) {
  X <- most_variable(sets[[name]]$E, n)
  # the data as they are: squaring's accuracy on their own spectrum
  svd_net <- pcNetwork(X, K, route = "svd", center = FALSE, scale = FALSE)
  cross_net <- pcNetwork(X, K, route = "crossprod", center = FALSE, scale = FALSE)
  cross_sparse <- pcNetwork(Matrix::Matrix(X, sparse = TRUE), K, center = FALSE, scale = FALSE)
  d <- svd(X, 0, 0)$d
  rows[[length(rows) + 1]] <- data.frame(data = name, m = nrow(X), n = n,
    density = mean(X != 0), kappa_K = d[1] / d[K + 1], kappa = d[1] / d[length(d)],
    agree = max(abs(cross_net - svd_net)) / max(abs(svd_net)),
    agree_sparse = max(abs(cross_sparse - svd_net)) / max(abs(svd_net)))
  r <- rows[[length(rows)]]
  cat(sprintf("  %-30s %4d x %4d: s1/s_min %.1e, crossprod against svd %.1e (sparse input %.1e)\n",
              name, r$m, n, r$kappa, r$agree, r$agree_sparse))
}
saveRDS(if (length(rows)) do.call(rbind, rows), out)
