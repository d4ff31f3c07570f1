# The set-up every benchmark script starts with. A script sources this file
# from its own location,
#   source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
# so that it runs from any directory. It finds the package's root (two levels
# above this file), loads the package from QUENLORIT_LIB (a relative path is
# taken from the caller's directory) or else from the root's lib/, where
# `make install` puts it, and sources the rest of the helper library: the
# data (data.R), child processes and BLAS selection (child.R), timing and
# the report (report.R), and the scores of a ranking of pairs (metrics.R).
# It also reads the arguments (`quick`) and the directories for results
# (BENCH_OUT, by default bench/results/) and for cached data (BENCH_CACHE,
# by default bench/cache/).

bench_lib_dir <- local({
  # the innermost source() call on the stack is the one reading this file
  file <- NULL
  for (i in rev(seq_len(sys.nframe()))) {
    if (exists("ofile", envir = sys.frame(i), inherits = FALSE)) {
      file <- get("ofile", envir = sys.frame(i), inherits = FALSE)
      break
    }
  }
  if (is.null(file)) stop("source bench/lib/setup.R with source()", call. = FALSE)
  dirname(normalizePath(file))
})
bench_dir <- dirname(bench_lib_dir)
package_root <- dirname(bench_dir)

# A file of bench/, e.g. bench_path("engines", "blas.R").
bench_path <- function(...) file.path(bench_dir, ...)

lib <- normalizePath(Sys.getenv("QUENLORIT_LIB", file.path(package_root, "lib")), mustWork = FALSE)
.libPaths(c(lib, .libPaths()))
suppressPackageStartupMessages(library(Quenlorit))

bench_args <- commandArgs(TRUE)
quick <- "quick" %in% bench_args

out_dir <- normalizePath(Sys.getenv("BENCH_OUT", bench_path("results")), mustWork = FALSE)
cache_dir <- normalizePath(Sys.getenv("BENCH_CACHE", bench_path("cache")), mustWork = FALSE)

# Where a benchmark writes its result `name`: the output directory, made if
# needed. `default` is the place used when BENCH_OUT is not set, for a file
# that lives outside bench/results/ (a figure of the package's manual).
result_path <- function(name, default = out_dir) {
  dir <- if (nzchar(Sys.getenv("BENCH_OUT"))) out_dir else default
  dir.create(dir, showWarnings = FALSE, recursive = TRUE)
  file.path(dir, name)
}

# A file of the cache directory, made if needed.
cache_path <- function(name) {
  dir.create(cache_dir, showWarnings = FALSE, recursive = TRUE)
  file.path(cache_dir, name)
}

source(file.path(bench_lib_dir, "data.R"))
source(file.path(bench_lib_dir, "child.R"))
source(file.path(bench_lib_dir, "report.R"))
source(file.path(bench_lib_dir, "metrics.R"))
