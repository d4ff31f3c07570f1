# One thread for every method of the edge-recovery benchmark, and the name of
# the BLAS it ran on; the scores of a ranking are pair_metrics() of
# bench/lib/metrics.R.

# One thread for the BLAS and for OpenMP loops (parmigene's mutual
# information). The Makefile also sets OPENBLAS_NUM_THREADS and
# OMP_NUM_THREADS before R starts, which covers BLAS builds that read only
# the environment.
one_thread <- function() {
  if (requireNamespace("RhpcBLASctl", quietly = TRUE)) {
    RhpcBLASctl::blas_set_num_threads(1)
    RhpcBLASctl::omp_set_num_threads(1)
  }
  Sys.setenv(OMP_NUM_THREADS = "1", OPENBLAS_NUM_THREADS = "1")
}

blas_name <- function() basename(extSoftVersion()[["BLAS"]])
