# The data of the benchmarks: simulations (make_data(), sim_data(),
# regulatory_data(); the simulated cells are in cells.R), the real data sets
# (the ALL arrays, the HSMM single cells, the package's simExpression), and
# bench_matrix(), which makes any of them from the name that child processes
# are given.

# A few strong directions plus noise, like expression data.
make_data <- function(m, n, seed = 1) {
  set.seed(seed)
  S <- matrix(rnorm(m * 4), m, 4)
  W <- matrix(rnorm(4 * n), 4, n)
  S %*% W + matrix(rnorm(m * n), m, n)
}

# A known regulatory structure: m observations of n variables, n / 10
# regulators that load on one or two of `drivers` hidden drivers (weights of
# size 0.8 to 1.5, so regulators are correlated without regulating each
# other) plus their own variation, and the rest targets, each a signed sum
# of 1 to 3 regulators (coefficients of size 0.4 to 0.9) plus standard
# normal noise. Returns the data (unscaled, unnamed), the true edges as
# regulator / target indices with their coefficients, the number of
# regulators (the first columns) and their loadings on the drivers
# (regulators x drivers).
regulatory_data <- function(n, m, seed, drivers = 3L) {
  set.seed(seed)
  nr <- max(3L, n %/% 10L)
  H <- matrix(rnorm(m * drivers), m, drivers)
  loads <- t(vapply(seq_len(nr), function(r) {
    w <- numeric(drivers)
    w[sample(drivers, sample(1:2, 1))] <- runif(1, 0.8, 1.5) * sample(c(-1, 1), 1)
    w
  }, numeric(drivers)))
  R <- H %*% t(loads) + matrix(rnorm(m * nr), m, nr)
  targets <- seq_len(n - nr)
  edges <- do.call(rbind, lapply(targets, function(t) {
    k <- sample(1:3, 1)
    data.frame(regulator = sample(nr, k), target = nr + t,
               b = runif(k, 0.4, 0.9) * sample(c(-1, 1), k, replace = TRUE))
  }))
  Y <- matrix(rnorm(m * length(targets)), m, length(targets))
  for (e in seq_len(nrow(edges))) {
    col <- edges$target[e] - nr
    Y[, col] <- Y[, col] + edges$b[e] * R[, edges$regulator[e]]
  }
  list(X = cbind(R, Y), edges = edges, regulators = nr, loads = loads)
}

# The simulated data of the core's benchmark, with variable names.
sim_data <- function(m, n, seed = 1) {
  X <- make_data(m, n, seed)
  colnames(X) <- sprintf("g%d", seq_len(n))
  X
}

have_all <- function() {
  requireNamespace("ALL", quietly = TRUE) && requireNamespace("Biobase", quietly = TRUE)
}

# The expression matrix (probes in rows) of the ALL package's leukaemia
# expression set (12625 probes x 128 samples).
all_exprs <- function() {
  env <- new.env()
  utils::data("ALL", package = "ALL", envir = env)
  Biobase::exprs(env$ALL)
}

# Observations in rows and the n variables (rows of E) of largest variance in
# columns.
most_variable <- function(E, n) {
  v <- apply(E, 1, stats::var)
  X <- t(E[order(v, decreasing = TRUE)[seq_len(n)], , drop = FALSE])
  storage.mode(X) <- "double"
  X
}

# ALL: samples in rows, the n probes of largest variance across samples in
# columns.
all_data <- function(n) most_variable(all_exprs(), n)

# The HSMM single-cell RNA-seq data (HSMMSingleCell: 47192 genes x 271 cells,
# FPKM), log1p: cells in rows, the n genes of largest variance in columns.
have_hsmm <- function() requireNamespace("HSMMSingleCell", quietly = TRUE)

hsmm_log_expr <- function() {
  env <- new.env()
  utils::data("HSMM_expr_matrix", package = "HSMMSingleCell", envir = env)
  log1p(env$HSMM_expr_matrix)
}

hsmm_data <- function(n) most_variable(hsmm_log_expr(), n)

# A data set named as child processes take it: "sim:M:N", "ALL:N" (the N
# probes of largest variance), "ALL" (all 12,625 probes in their stored
# order), "hsmm:N", "simExpression" (the package's bundled data) or
# "cells:M[:N]" (M simulated cells x N genes, cells.R, cached).
bench_matrix <- function(data_set) {
  fields <- strsplit(data_set, ":", fixed = TRUE)[[1]]
  if (data_set == "ALL") {
    X <- t(all_exprs())
    storage.mode(X) <- "double"
    return(X)
  }
  switch(fields[1],
    sim = sim_data(as.integer(fields[2]), as.integer(fields[3])),
    ALL = all_data(as.integer(fields[2])),
    hsmm = hsmm_data(as.integer(fields[2])),
    simExpression = {
      env <- new.env()
      utils::data("simExpression", package = "Quenlorit", envir = env)
      env$simExpression
    },
    cells = {
      source(file.path(bench_lib_dir, "cells.R"))
      n <- if (length(fields) > 2) as.integer(fields[3]) else cells_genes
      cells_data(as.numeric(fields[2]), n, cores = min(12L, parallel::detectCores()))
    },
    stop("unknown data set ", data_set))
}
