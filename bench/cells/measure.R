# One measurement of the many-cells benchmark, in this fresh process:
#   Rscript bench/cells/measure.R WHAT M N PLAN OUT [TOP]
# WHAT is "crossprod" (one Matrix::crossprod(X)), "network" (pcNetwork(X, 3)),
# "edges" (pcEdges(X, 3, top = TOP)), "stable" (stableEdges(X, 3, seed = 1),
# 50 resamples, its edges at the first TOP) or "dense" (pcNetwork(as.matrix(X), 3,
# route = "svd")); X is the cached matrix of M simulated cells x N genes, or,
# where M is "file:PATH", readCells(PATH) (N is then not used); PLAN is
# "sequential" or "multisession:W". Workers get one BLAS thread each. The
# value is saved to OUT; the last line printed is
#   seconds peak_rise_MB rss_before_MB workers_rise_sum_MB workers_rise_max_MB
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
K <- 3L
what <- bench_args[1]
n <- as.integer(bench_args[3])
plan_arg <- bench_args[4]
out <- bench_args[5]
top <- if (length(bench_args) >= 6) as.numeric(bench_args[6]) else 1e5

from_file <- startsWith(bench_args[2], "file:")
X <- if (from_file) readCells(sub("^file:", "", bench_args[2])) else cells_data(as.numeric(bench_args[2]), n)
workers <- if (plan_arg == "sequential") 1L else as.integer(sub("multisession:", "", plan_arg))
if (workers > 1) {
  future::plan(future::multisession, workers = workers, rscript_envs = one_thread_vars)
} else {
  future::plan(future::sequential)
}

call <- switch(what,
  crossprod = function(Y) Matrix::crossprod(Y),
  # the data as they are, as crossprod() takes them
  network = function(Y) pcNetwork(Y, K, center = FALSE, scale = FALSE),
  edges = function(Y) pcEdges(Y, K, top = top, center = FALSE, scale = FALSE),
  stable = function(Y) stableEdges(Y, K, resamples = 50, top = top, seed = 1, center = FALSE, scale = FALSE),
  dense = function(Y) pcNetwork(as.matrix(Y), K, route = "svd", center = FALSE, scale = FALSE),
  stop("unknown measurement ", what))

# Warm up: every library loaded and mapped, here and on each worker, on a
# small slice cut into many blocks so that every worker gets some.
# (a file's container holds the cells in its columns)
small <- if (from_file) X[, seq_len(min(ncol(X), 40L * workers))] else X[seq_len(min(nrow(X), 40L * workers)), ]
old <- options(quenlorit.block.size = 10L)
invisible(suppressWarnings(call(small)))
options(old)
rm(small)

# The workers' process ids. parallelly starts them detached (their parent is
# init), with this process's id in their command line.
worker_pids <- function() {
  tag <- sprintf("parallelly.parent=%d.", Sys.getpid())
  files <- Sys.glob("/proc/[0-9]*/cmdline")
  mine <- vapply(files, function(f) {
    cmd <- tryCatch(readBin(f, "raw", 65536), error = function(e) raw())
    length(cmd) > 0 && grepl(tag, rawToChar(cmd[cmd != as.raw(0)]), fixed = TRUE)
  }, TRUE)
  as.integer(basename(dirname(files[mine])))
}
proc_mb <- function(pid, field) {
  line <- tryCatch(grep(paste0("^", field, ":"), readLines(sprintf("/proc/%d/status", pid)), value = TRUE),
                   error = function(e) character())
  if (!length(line)) return(NA_real_)
  as.numeric(gsub("[^0-9]", "", line)) / 1024
}
pids <- if (workers > 1) worker_pids() else integer()
pids <- pids[!is.na(vapply(pids, proc_mb, 0, "VmRSS"))]
worker_before <- vapply(pids, function(p) {
  try(cat("5", file = sprintf("/proc/%d/clear_refs", p)), silent = TRUE)
  proc_mb(p, "VmRSS")
}, 0)

res <- peak_rise(function() call(X))
worker_rise <- vapply(pids, proc_mb, 0, "VmHWM") - worker_before
future::plan(future::sequential)

if (what != "crossprod") saveRDS(res$value, out)
cat(blas_info()[["BLAS"]], "\n")
cat(sprintf("%.3f %.1f %.1f %.1f %.1f\n", res$seconds, res$mb, res$before,
            if (length(pids)) sum(worker_rise, na.rm = TRUE) else 0,
            if (length(pids)) max(worker_rise, na.rm = TRUE) else 0))
