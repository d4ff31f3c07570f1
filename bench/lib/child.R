# Measuring in child processes: which BLAS a process runs on, starting a
# benchmark script in a fresh R process on a chosen BLAS, and the memory
# figures of a process.
#
# The BLAS: the reference BLAS and Debian's OpenBLAS (openblas-pthread), side
# by side. A child loads one of them through R_LD_LIBRARY_PATH, which R's
# start-up puts before the system's library path; the system's default BLAS
# (its alternatives) is never changed.

rscript <- file.path(R.home("bin"), "Rscript")

# The directories of each installed BLAS: reference (BLAS and LAPACK) and
# OpenBLAS; a BLAS that is not installed is missing from the list.
blas_dirs <- function() {
  reference <- unique(dirname(Sys.glob(c("/usr/lib/*/blas/libblas.so.3", "/usr/lib/*/lapack/liblapack.so.3"))))
  openblas <- dirname(Sys.glob("/usr/lib/*/openblas-pthread/libblas.so.3"))
  dirs <- list()
  if (length(reference)) dirs$reference <- reference
  if (length(openblas)) dirs$OpenBLAS <- openblas[1]
  dirs
}

# The kind of BLAS this process runs on: "OpenBLAS" or "reference".
default_blas <- function() {
  if (grepl("openblas", utils::sessionInfo()$BLAS, ignore.case = TRUE)) "OpenBLAS" else "reference"
}

# The environment that makes a child load each BLAS, as a named list in the
# order `kinds`. With `plain_default` the BLAS this process runs on is always
# in the list, with no variable set (the child loads it as this process
# did); otherwise every BLAS is loaded through R_LD_LIBRARY_PATH.
blas_setups <- function(kinds = c("reference", "OpenBLAS"), plain_default = FALSE) {
  dirs <- blas_dirs()
  setups <- lapply(dirs, function(d) {
    sprintf("R_LD_LIBRARY_PATH=%s", paste(c(d, file.path(R.home(), "lib")), collapse = ":"))
  })
  if (plain_default) setups[default_blas()] <- list(character())
  setups[intersect(kinds, names(setups))]
}

blas_info <- function() {
  si <- utils::sessionInfo()
  threads <- Sys.getenv("OPENBLAS_NUM_THREADS", "")
  c(BLAS = si$BLAS, LAPACK = si$LAPACK,
    threads = if (grepl("openblas", si$BLAS, ignore.case = TRUE))
      (if (nzchar(threads)) threads else sprintf("OpenBLAS default (%d cores)", parallel::detectCores()))
    else "1 (reference BLAS)")
}

blas_line <- function() {
  info <- blas_info()
  sprintf("BLAS `%s`, LAPACK `%s`, threads: %s", info[["BLAS"]], info[["LAPACK"]], info[["threads"]])
}

# Runs an R script of bench/ (a path from bench_path()) in a fresh process
# with this package library and extra environment variables `env` (a BLAS
# from blas_setups(), peak_env, ...). A `timeout` in seconds ends a child
# that runs longer; `memory_mb` limits its address space (ulimit -v), so
# that a child that would need more fails to allocate instead of pressing
# the machine (0 for no limit, each). Returns list(ok, out, status,
# timed_out): whether it exited with status 0, its standard output and
# error, its exit status, and whether it was ended for its time.
child_run <- function(script, script_args = character(), env = character(), timeout = 0, memory_mb = 0) {
  env <- c(sprintf("QUENLORIT_LIB=%s", lib), env)
  command <- rscript
  words <- c(shQuote(script), script_args)
  if (memory_mb > 0) {
    words <- c("-c", shQuote(sprintf("ulimit -v %.0f && exec %s", memory_mb * 1024,
                                     paste(c(shQuote(rscript), words), collapse = " "))))
    command <- "bash"
  }
  out <- suppressWarnings(system2(command, words, env = env, stdout = TRUE, stderr = TRUE, timeout = timeout))
  status <- attr(out, "status")
  status <- if (is.null(status)) 0L else as.integer(status)
  list(ok = status == 0L, out = out, status = status, timed_out = timeout > 0 && status == 124L)
}

# The same, returning the output, or stopping with it where the child failed.
child <- function(script, script_args = character(), env = character()) {
  r <- child_run(script, script_args, env)
  if (!r$ok) stop(paste(c(script, r$out), collapse = "\n"), call. = FALSE)
  r$out
}

# The fields of the lines of a child's output that start with `key`, each as
# a numeric vector: "time 1.2 3.4" gives c(1.2, 3.4) for key "time".
child_field <- function(out, key) {
  lines <- grep(paste0("^", key, "( |$)"), out, value = TRUE)
  lapply(strsplit(sub(paste0("^", key, " ?"), "", lines), " "), function(v) suppressWarnings(as.numeric(v)))
}

# The same as a matrix, one row per line.
child_rows <- function(out, key) do.call(rbind, child_field(out, key))

# One thread for the BLAS and OpenMP of a child (and of the workers it starts,
# which inherit its environment): as variables (for a future plan's
# rscript_envs) and as the NAME=value strings that child() takes.
one_thread_vars <- c(OPENBLAS_NUM_THREADS = "1", OMP_NUM_THREADS = "1")
one_thread_env <- paste0(names(one_thread_vars), "=", one_thread_vars)

# A fixed mmap threshold makes glibc hand every freed block of 64 kB or more
# straight back, so that the high-water mark counts live data, not blocks the
# allocator happens to keep. One BLAS thread keeps thread stacks out of it.
mmap_env <- "MALLOC_MMAP_THRESHOLD_=65536"
peak_env <- c(mmap_env, one_thread_env)

# A field of /proc/self/status (VmRSS, VmHWM, ...) in MB.
status_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}

# A field of /proc/meminfo in MB.
meminfo_mb <- function(field) {
  line <- grep(paste0("^", field, ":"), readLines("/proc/meminfo"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
mem_available_mb <- function() meminfo_mb("MemAvailable")
mem_total_gb <- function() meminfo_mb("MemTotal") / 1024

# Rise of this process's VmHWM over its resident size just before f(), in
# MB (mb), f()'s elapsed seconds, its value and the resident size before.
peak_rise <- function(f) {
  invisible(gc())
  cat("5", file = "/proc/self/clear_refs")   # resets VmHWM to the current RSS
  before <- status_mb("VmRSS")
  t0 <- proc.time()[["elapsed"]]
  value <- f()
  seconds <- proc.time()[["elapsed"]] - t0
  list(mb = status_mb("VmHWM") - before, seconds = seconds, value = value, before = before)
}
