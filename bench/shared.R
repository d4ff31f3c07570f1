# Pieces that every benchmark script shares: the simulated data, the BLAS in
# use, and this process's memory figures.

# A few strong directions plus noise, like expression data.
make_data <- function(m, n, seed = 1) {
  set.seed(seed)
  F <- matrix(rnorm(m * 4), m, 4)
  W <- matrix(rnorm(4 * n), 4, n)
  F %*% W + matrix(rnorm(m * n), m, n)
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
