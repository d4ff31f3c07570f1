# Shared pieces of the engine and streamed-edge benchmarks (bench/engines.R,
# bench/edges.R and their child scripts): loading the package, the data,
# timing, child processes, peak memory and the report file.
lib <- Sys.getenv("QUENLORIT_LIB", "lib")
.libPaths(c(normalizePath(lib, mustWork = FALSE), .libPaths()))
suppressPackageStartupMessages(library(Quenlorit))
source("bench/shared.R")

K <- 3L
report_file <- "bench/results-engines.md"
rscript <- file.path(R.home("bin"), "Rscript")

# The simulated data of the core's benchmark, with variable names.
sim_data <- function(m, n, seed = 1) {
  X <- make_data(m, n, seed)
  colnames(X) <- sprintf("g%d", seq_len(n))
  X
}

have_all <- function() {
  requireNamespace("ALL", quietly = TRUE) && requireNamespace("Biobase", quietly = TRUE)
}

# The leukaemia expression set of the ALL package (12625 probes x 128
# samples): samples in rows, the n probes of largest variance across samples
# in columns.
all_data <- function(n) {
  env <- new.env()
  utils::data("ALL", package = "ALL", envir = env)
  E <- Biobase::exprs(env$ALL)
  v <- apply(E, 1, stats::var)
  probes <- order(v, decreasing = TRUE)[seq_len(n)]
  X <- t(E[probes, , drop = FALSE])
  storage.mode(X) <- "double"
  X
}

# The HSMM single-cell RNA-seq data (HSMMSingleCell: 47192 genes x 271 cells,
# FPKM), log1p: cells in rows, the n genes of largest variance in columns.
have_hsmm <- function() requireNamespace("HSMMSingleCell", quietly = TRUE)

hsmm_data <- function(n) {
  env <- new.env()
  utils::data("HSMM_expr_matrix", package = "HSMMSingleCell", envir = env)
  E <- log1p(env$HSMM_expr_matrix)
  v <- apply(E, 1, stats::var)
  X <- t(E[order(v, decreasing = TRUE)[seq_len(n)], , drop = FALSE])
  storage.mode(X) <- "double"
  X
}

# A data set named as the child scripts take it: "sim:M:N", "ALL:N" or "hsmm:N".
bench_matrix <- function(data_set) {
  fields <- strsplit(data_set, ":", fixed = TRUE)[[1]]
  switch(fields[1],
    sim = sim_data(as.integer(fields[2]), as.integer(fields[3])),
    ALL = all_data(as.integer(fields[2])),
    hsmm = hsmm_data(as.integer(fields[2])),
    stop("unknown data set ", data_set))
}

# The floor of the fast engine: one thin SVD of X and one n x r x n product
# with r the numerical rank, which any method returning the n x n matrix from
# one decomposition must pay for.
# The product is written as a plain (S V')' times V' product, the fastest of
# its forms on the reference BLAS, as the engine itself computes its rows.
floor_fn <- function(X) {
  s <- La.svd(X)
  r <- Quenlorit:::numerical_rank(s$d, dim(X))
  Vt <- s$vt[seq_len(r), , drop = FALSE]
  t(Vt * s$d[seq_len(r)]) %*% Vt
}

fast_fn <- function(X) pcNetwork(X, K, method = "fast")

# The environment that makes a child process load the reference BLAS or
# Debian's OpenBLAS (R_LD_LIBRARY_PATH), whichever the system default is; a
# BLAS that is not installed is missing from the list.
blas_setups <- function() {
  reference <- unique(dirname(Sys.glob(c("/usr/lib/*/blas/libblas.so.3", "/usr/lib/*/lapack/liblapack.so.3"))))
  openblas <- dirname(Sys.glob("/usr/lib/*/openblas-pthread/libblas.so.3"))
  path <- function(dirs) sprintf("R_LD_LIBRARY_PATH=%s", paste(c(dirs, file.path(R.home(), "lib")), collapse = ":"))
  setups <- list()
  if (length(reference)) setups$reference <- path(reference)
  if (length(openblas)) setups$OpenBLAS <- path(openblas[1])
  setups
}

# Elapsed seconds of f(); a full collection first so that no collection of
# earlier garbage lands in the timed call.
elapsed <- function(f) {
  invisible(gc(FALSE))
  t0 <- proc.time()[["elapsed"]]
  f()
  proc.time()[["elapsed"]] - t0
}


slope <- function(x, t) unname(stats::coef(stats::lm(log(t) ~ log(x)))[2])

blas_line <- function() {
  info <- blas_info()
  sprintf("BLAS `%s`, LAPACK `%s`, threads: %s", info[["BLAS"]], info[["LAPACK"]], info[["threads"]])
}

# Runs an R script of bench/ in a fresh process with the same library and
# extra environment variables; returns its standard output, or stops with it.
child <- function(script, script_args = character(), extra_env = character()) {
  env <- c(sprintf("QUENLORIT_LIB=%s", normalizePath(lib, mustWork = FALSE)), extra_env)
  out <- suppressWarnings(system2(rscript, c(script, script_args), env = env,
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  if (!is.null(status) && status != 0) stop(paste(c(script, out), collapse = "\n"), call. = FALSE)
  out
}

# A fixed mmap threshold makes glibc hand every freed block of 64 kB or more
# straight back, so that the high-water mark counts live data, not blocks the
# allocator happens to keep. One BLAS thread keeps thread stacks out of it.
peak_env <- c("MALLOC_MMAP_THRESHOLD_=65536", "OPENBLAS_NUM_THREADS=1", "OMP_NUM_THREADS=1")

# Rise of this process's VmHWM over its resident size just before f(), in MB.
peak_rise_mb <- function(f) {
  invisible(gc())
  cat("5", file = "/proc/self/clear_refs")   # resets VmHWM to the current RSS
  before <- status_mb("VmRSS")
  t0 <- proc.time()[["elapsed"]]
  f()
  seconds <- proc.time()[["elapsed"]] - t0
  c(mb = status_mb("VmHWM") - before, seconds = seconds)
}

# bench/results-engines.md holds one section per benchmark between marker
# comments; each benchmark replaces its own section and leaves the other.
write_section <- function(key, lines, file = report_file) {
  start <- sprintf("<!-- %s:start -->", key)
  end <- sprintf("<!-- %s:end -->", key)
  header <- c("# Benchmark results: fast and exact engines, streamed edges", "",
              "Written by `make bench-engines` and `make bench-edges` (both run by `make bench`); each replaces its own section.", "")
  old <- if (file.exists(file)) readLines(file) else header
  block <- c(start, lines, end)
  a <- match(start, old)
  b <- match(end, old)
  new <- if (!is.na(a) && !is.na(b) && b > a) {
    c(old[seq_len(a - 1)], block, old[-seq_len(b)])
  } else {
    c(old, block, "")
  }
  writeLines(new, file)
}

fmt_s <- function(x) ifelse(is.na(x), "-", ifelse(x < 10, sprintf("%.3f", x), sprintf("%.1f", x)))
fmt_e <- function(x) ifelse(is.na(x), "-", sprintf("%.1e", x))
fmt_mb <- function(bytes) sprintf("%.1f MB", bytes / 2^20)
verdict <- function(ok) ifelse(is.na(ok), "", ifelse(ok, " (met)", " (**missed**)"))
