# Runs the testthat suite against the package installed in the project's
# library, prints "N passed, N failed" and exits non-zero on any failure.
lib <- Sys.getenv("QUENLORIT_LIB", "lib")
.libPaths(c(normalizePath(lib), .libPaths()))
Sys.setenv(NOT_CRAN = "true")
suppressPackageStartupMessages(library(testthat))
testthat::set_max_fails(Inf)

# testthat's progress (a line per file, each failure in full as it
# happens) without its closing summary, so that the log ends with the one
# count below
Progress <- R6::R6Class("Progress", inherit = testthat::ProgressReporter,
                        public = list(end_reporter = function() invisible()))

results <- testthat::test_dir(
  "tests/testthat",
  package = "Quenlorit",
  load_package = "installed",
  # in a log (not a terminal) only each file's final line, without spinner
  # frames
  reporter = Progress$new(show_praise = FALSE, update_interval = if (interactive()) 0.1 else Inf),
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
if (any(skipped)) {
  cat("\nSkipped:\n")
  cat(sprintf("  %s: %s\n", df$file[skipped], df$test[skipped]), sep = "")
}
cat(sprintf("\n%d passed, %d failed\n", sum(!bad & !skipped), sum(bad)))
quit(status = if (any(bad)) 1L else 0L)
