# Runs the testthat suite against the package installed in the project's
# library, prints "N passed, N failed" and exits non-zero on any failure.
lib <- Sys.getenv("QUENLORIT_LIB", "lib")
.libPaths(c(normalizePath(lib), .libPaths()))
Sys.setenv(NOT_CRAN = "true")
suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)

results <- testthat::test_dir(
  "tests/testthat",
  package = "Quenlorit",
  load_package = "installed",
  # in a log (not a terminal) only each file's final line, without spinner
  # frames
  reporter = testthat::ProgressReporter$new(show_praise = FALSE,
                                            update_interval = if (interactive()) 0.1 else Inf),
  stop_on_failure = FALSE,
  stop_on_warning = FALSE
)
df <- as.data.frame(results)
bad <- df$failed > 0 | df$error
skipped <- !bad & df$skipped
# name the failing tests again at the end, where a log's tail shows them
if (any(bad)) {
  cat("\nFailed:\n")
  cat(sprintf("  %s: %s\n", df$file[bad], df$test[bad]), sep = "")
}
if (any(skipped)) cat(sprintf("\n%d skipped\n", sum(skipped)))
cat(sprintf("\n%d passed, %d failed\n", sum(!bad & !skipped), sum(bad)))
quit(status = if (any(bad)) 1L else 0L)
