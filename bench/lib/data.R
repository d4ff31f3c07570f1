# Pieces that every benchmark script shares: the simulated data, the BLAS in
# use, and this process's memory figures.

# A few strong directions plus noise, like expression data.
make_data <- function(m, n, seed = 1) {
  set.seed(seed)
  F <- matrix(rnorm(m * 4), m, 4)
  W <- matrix(rnorm(4 * n), 4, n)
  F %*% W + matrix(rnorm(m * n), m, n)
}

# A known regulatory structure: m observations of n variables, n / 10
# regulators that load on one or two of `drivers` hidden drivers (weights of
# size 0.8 to 1.5, so regulators are correlated without regulating each
# other) plus their own variation, and the rest targets, each a signed sum
# of 1 to 3 regulators (coefficients of size 0.4 to 0.9) plus standard
# normal noise. Returns the data (unscaled, unnamed), the true edges as
# regulator / target indices with their coefficients, and the number of
# regulators (the first columns).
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
  list(X = cbind(R, Y), edges = edges, regulators = nr)
}

blas_info <- function() {
  si <- utils::sessionInfo()
  threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "")
  c(BLAS = si$BLAS, LAPACK = si$LAPACK,
    threads = if (grepl("openblas", si$BLAS, ignore.case = TRUE))
      (if (nzchar(threads)) threads else sprintf("OpenBLAS default (%d cores)", parallel::detectCores()))
    else "1 (reference BLAS)")
}

# A field of /proc/self/status (VmRSS, VmHWM, ...) in MB.
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
