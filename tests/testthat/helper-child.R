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
