# An SVD-accurate reference network for a matrix of cells too large to make
# dense: if X = Q R with Q orthonormal, then X'X = R'R, and the network of X
# (which depends on X only through X'X) is the network of the n x n matrix R,
# whose SVD has the accuracy of an SVD of X. R comes from a tree of thin QR
# decompositions: one per block of cells, made dense on a worker, then of the
# stacked R factors in groups, without ever forming X'X.
#   Rscript bench/cells/qr.R M N WORKERS ROWS OUT
# Saves list(network, rows, sampled, seconds) to OUT, where rows are the
# sampled rows computed as the exact engine does, from svd(R[, -i]).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
K <- 3L
m <- as.numeric(bench_args[1])
n <- as.integer(bench_args[2])
workers <- as.integer(bench_args[3])
rows <- as.integer(bench_args[4])
out <- bench_args[5]

t0 <- proc.time()[["elapsed"]]
X <- cells_data(m, n)
Xt <- Matrix::t(X)   # genes x cells: a block of cells is a slice of columns
rm(X)
invisible(gc())
future::plan(future::multisession, workers = workers,
             rscript_envs = one_thread_vars)

# The R factor of a dense matrix, with the columns in their own order (the
# pivoted LAPACK QR permutes them; X P = Q R means X = Q (R P')).
r_factor <- function(A) {
  q <- qr(A, LAPACK = TRUE)
  qr.R(q)[, order(q$pivot), drop = FALSE]
}
# Runs f on each piece on the workers; `piece(j)` makes piece j only when a
# worker is free (future() waits for one), so that few pieces are held at once.
in_parallel <- function(count, piece, f) {
  fs <- vector("list", count)
  for (j in seq_len(count)) {
    p <- piece(j)
    fs[[j]] <- future::future(f(p), globals = list(f = f, p = p, r_factor = r_factor), packages = "Matrix")
    rm(p)
  }
  lapply(fs, future::value)
}
first <- seq.int(1, m, by = rows)
last <- pmin(first + rows - 1, m)
Rs <- in_parallel(length(first), function(b) Xt[, first[b]:last[b], drop = FALSE],
                  function(S) r_factor(t(as.matrix(S))))
rm(Xt)
# Stack and refactor in groups of 8 until one R is left.
while (length(Rs) > 1) {
  groups <- split(Rs, ceiling(seq_along(Rs) / 8))
  Rs <- if (length(groups) > 1) in_parallel(length(groups), function(j) groups[[j]], function(g) r_factor(do.call(rbind, g))) else
    list(r_factor(do.call(rbind, groups[[1]])))
}
future::plan(future::sequential)
R <- Rs[[1]]
dimnames(R) <- NULL
# the network of the data as they are depends on X only through X'X = R'R
A <- pcNetwork(R, K, route = "svd", center = FALSE, scale = FALSE)
qr_seconds <- proc.time()[["elapsed"]] - t0

# A few rows as the exact engine computes them: the SVD of R without column i.
set.seed(3)
sampled <- sort(sample(n, 3))
exact_rows <- t(vapply(sampled, function(i) {
  s <- La.svd(R[, -i, drop = FALSE])
  k <- seq_len(K)
  b <- drop(crossprod(s$vt[k, , drop = FALSE], crossprod(s$u[, k, drop = FALSE], R[, i]) / s$d[k]))
  row <- numeric(n)
  row[-i] <- b
  row
}, numeric(n)))
saveRDS(list(network = A, rows = exact_rows, sampled = sampled, seconds = qr_seconds, workers = workers,
             d = svd(R, 0, 0)$d), out)
cat(sprintf("%.1f\n", qr_seconds))
