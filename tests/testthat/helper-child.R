# Runs Rscript in a child process that finds the package where this session
# loaded it from. Returns the exit status and both output streams as lines.
run_rscript <- function(args) {
  libs <- paste(c(dirname(find.package("Quenlorit")), .libPaths()), collapse = .Platform$path.sep)
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = out, stderr = err,
                    env = sprintf("R_LIBS=%s", shQuote(libs)))
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# Runs the lines `code` in a fresh R session that has attached the package,
# and expects them to succeed without loading the namespace `namespace`.
expect_namespace_not_loaded <- function(namespace, code) {
  code <- paste(c("library(Quenlorit)", code,
                  sprintf("cat(isNamespaceLoaded('%s'), '\\n')", namespace)), collapse = "; ")
  result <- run_rscript(c("-e", shQuote(code)))
  expect_identical(result$status, 0L, label = paste(result$stderr, collapse = "\n"))
  expect_identical(trimws(result$stdout), "FALSE", label = namespace)
}
