# The libraries a child R process needs to find the package where this
# session loaded it from, joined as R_LIBS takes them.
child_libs <- function() {
  paste(c(dirname(find.package("Quenlorit")), .libPaths()), collapse = .Platform$path.sep)
}

# Runs Rscript in a child process that finds the package where this session
# loaded it from. Returns the exit status and both output streams as lines.
run_rscript <- function(args) {
  out <- tempfile()
  err <- tempfile()
  on.exit(unlink(c(out, err)))
  status <- system2(file.path(R.home("bin"), "Rscript"), args, stdout = out, stderr = err,
                    env = sprintf("R_LIBS=%s", shQuote(child_libs())))
  list(status = status, stdout = readLines(out), stderr = readLines(err))
}

# The command-line program, run as a user would run it: in its own R process,
# its standard error as one string.
run_quenlorit <- function(args) {
  run <- run_rscript(c(shQuote(system.file("exec", "quenlorit", package = "Quenlorit")), args))
  run$stderr <- paste(run$stderr, collapse = "\n")
  run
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
