# The program in this process, its output caught: status, stdout and stderr.
cli_here <- function(args) {
  out <- textConnection("stdout_lines", "w", local = TRUE)
  err <- textConnection("stderr_lines", "w", local = TRUE)
  status <- Quenlorit:::run_cli(args, stdout = out, stderr = err)
  close(out)
  close(err)
  list(status = status, stdout = stdout_lines, stderr = paste(stderr_lines, collapse = "\n"))
}
