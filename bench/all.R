# make bench: every benchmark in turn, each in a fresh process, skipping the
# ones whose packages are missing and saying why; where only optional data
# or OpenBLAS are missing the benchmark runs and leaves those rows out.
#   Rscript bench/all.R [quick] [list] [NAME ...]
# `list` prints what would run and what would be skipped, and runs nothing;
# names (e.g. core cli) run only those. Returns a failing status if any
# benchmark failed.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "lib", "setup.R"))

# One entry per benchmark, in the order they run (autok reads the engines'
# results): its make target, its script, the packages it cannot run without,
# the data and OpenBLAS it leaves rows out without, what else it needs (a
# compiled harness), and extra environment for its process.
benchmarks <- list(
  list(name = "core", target = "bench-core", script = "core/run.R", packages = "RcppArmadillo",
       optional = "pls", files = "build/bare.so"),
  list(name = "engines", target = "bench-engines", script = "engines/run.R",
       optional = c("ALL", "Biobase", "HSMMSingleCell"), openblas = TRUE),
  list(name = "edges", target = "bench-edges", script = "edges/run.R", packages = c("future", "parallelly")),
  list(name = "cli", target = "bench-cli", script = "cli/run.R", packages = "data.table"),
  list(name = "choosek", target = "bench-choosek", script = "choosek/run.R"),
  list(name = "choosek-kmax", target = "bench-choosek-kmax", script = "choosek/kmax.R", optional = c("ALL", "Biobase")),
  list(name = "recovery", target = "bench-recovery", script = "recovery/run.R", packages = "corpcor"),
  list(name = "compare", target = "bench-compare", script = "compare/run.R",
       optional = c("SeqNet", "DGCA", "DiffCorr"), env = one_thread_env),
  list(name = "quality", target = "bench-quality", script = "quality/run.R",
       packages = c("corpcor", "parmigene", "glmnet", "ranger", "SeqNet"), optional = "RhpcBLASctl",
       env = one_thread_env),
  list(name = "defaults", target = "bench-defaults", script = "defaults/run.R", packages = "SeqNet",
       optional = c("HSMMSingleCell", "RhpcBLASctl"), env = one_thread_env),
  list(name = "cells", target = "bench-cells", script = "cells/run.R", packages = c("Matrix", "future", "parallelly"),
       optional = c("ALL", "Biobase", "HSMMSingleCell"), openblas = TRUE),
  list(name = "autok", target = "bench-autok", script = "autok/run.R", packages = "Matrix",
       optional = c("ALL", "Biobase", "HSMMSingleCell"), openblas = TRUE),
  list(name = "guard", target = "bench-guard", script = "guard/run.R", packages = "Matrix",
       optional = "HSMMSingleCell", openblas = TRUE),
  list(name = "stable", target = "bench-stable", script = "stable/run.R",
       packages = c("ranger", "future", "parallelly", "Matrix"), optional = c("HSMMSingleCell", "RhpcBLASctl"),
       env = one_thread_env)
)

installed <- function(p) vapply(p, requireNamespace, TRUE, quietly = TRUE)
have_openblas <- "OpenBLAS" %in% names(blas_dirs())

# What keeps a benchmark from running ("" if nothing), and what it will run
# without.
check <- function(b) {
  missing <- b$packages[!installed(b$packages)]
  files <- b$files[!file.exists(bench_path(b$files))]
  skip <- c(if (length(missing)) sprintf("missing package%s %s", if (length(missing) > 1) "s" else "",
                                         paste(missing, collapse = ", ")),
            if (length(files)) sprintf("missing %s (bash bench/core/build.sh)", paste(files, collapse = ", ")))
  without <- c(b$optional[!installed(b$optional)], if (isTRUE(b$openblas) && !have_openblas) "OpenBLAS")
  list(skip = paste(skip, collapse = "; "), without = without)
}

names_given <- setdiff(bench_args, c("quick", "list"))
unknown <- setdiff(names_given, vapply(benchmarks, `[[`, "", "name"))
if (length(unknown)) stop("unknown benchmark ", paste(unknown, collapse = ", "), call. = FALSE)
chosen <- Filter(function(b) !length(names_given) || b$name %in% names_given, benchmarks)

status <- character()
for (b in chosen) {
  ck <- check(b)
  label <- sprintf("%-13s (make %s)", b$name, b$target)
  if (nzchar(ck$skip)) {
    cat(sprintf("== %s: skipped, %s\n", label, ck$skip))
    status[b$name] <- paste("skipped:", ck$skip)
    next
  }
  note <- if (length(ck$without)) sprintf(", without %s (those rows left out)", paste(ck$without, collapse = ", ")) else ""
  if ("list" %in% bench_args) {
    cat(sprintf("== %s: would run%s\n", label, note))
    next
  }
  cat(sprintf("== %s: running%s\n", label, note))
  t0 <- proc.time()[["elapsed"]]
  code <- system2(rscript, c(shQuote(bench_path(b$script)), if (quick) "quick"),
                  env = c(sprintf("QUENLORIT_LIB=%s", lib), b$env))
  took <- proc.time()[["elapsed"]] - t0
  status[b$name] <- sprintf("%s after %.0f s", if (code == 0) "done" else sprintf("**failed** (status %d)", code), took)
  cat(sprintf("== %s: %s\n", label, status[b$name]))
}
if (length(status)) {
  cat("\nSummary:\n")
  cat(sprintf("  %-13s %s\n", names(status), status), sep = "")
}
if (any(grepl("failed", status))) quit(save = "no", status = 1)
