# make bench-cli: the command-line program end to end, with its reading,
# computing and writing timed apart, so that the program is seen never to be
# dominated by its input and output:
#   - a file of 20,000 variables, --edges --top 100000 (the edge list,
#     computed chunk by chunk without the matrix);
#   - a file of 5,000 variables, the n x n network matrix.
# The phases are the program's own functions (read_cli_data, cli_compute,
# write_cli_result) timed in this process; the end-to-end time is the
# program run by Rscript, R's start-up and the package's loading included.
# write.csv(), the writer the program used before, is timed on the same
# results for comparison. One BLAS thread. Writes cli.md in the results
# directory.
#   Rscript bench/cli/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
m <- if (quick) 100L else 300L
K <- 3L
cases <- list(
  list(name = "edges", n = if (quick) 2000L else 20000L, args = c("--edges", "--top", "100000")),
  list(name = "network matrix", n = if (quick) 1000L else 5000L, args = character(0))
)
program <- system.file("exec", "quenlorit", package = "Quenlorit")
env <- c(sprintf("R_LIBS=%s", paste(.libPaths(), collapse = ":")), one_thread_env)
mb <- function(path) file.size(path) / 2^20

rows <- list()
for (case in cases) {
  dir <- tempfile("bench-cli")
  dir.create(dir)
  input <- file.path(dir, "data.csv")
  output <- file.path(dir, "out.csv")
  X <- make_data(m, case$n)
  colnames(X) <- sprintf("G%05d", seq_len(case$n))
  data.table::fwrite(as.data.frame(X), input)
  rm(X)
  opts <- Quenlorit:::parse_cli_args(c("-k", K, case$args, input))
  cat(sprintf("%s: %d x %d, %.0f MB file\n", case$name, m, case$n, mb(input)))

  read <- seconds(data <- Quenlorit:::read_cli_data(input))
  compute <- seconds(result <- Quenlorit:::cli_compute(data, opts))
  write <- seconds(Quenlorit:::write_cli_result(result, output, opts$edges))
  out_mb <- mb(output)
  old <- file.path(dir, "old.csv")
  write_csv <- seconds(if (opts$edges) utils::write.csv(result$edges, old, row.names = FALSE)
                       else utils::write.csv(result$A, old))
  # what each writer wrote, read back, against the result: the largest
  # relative error of a coefficient
  error <- function(path) {
    if (opts$edges) {
      back <- utils::read.csv(path, stringsAsFactors = FALSE)
      stopifnot(identical(back[1:2], result$edges[1:2]))
      max(abs(back[[3]] - result$edges[[3]]) / abs(result$edges[[3]]))
    } else {
      back <- as.matrix(data.table::fread(path)[, -1])
      off <- row(back) != col(back)
      max(abs(back[off] - result$A[off]) / abs(result$A[off]))
    }
  }
  error_fwrite <- error(output)
  error_write_csv <- error(old)
  rm(result, data)
  unlink(c(output, old))
  file_mb <- mb(input)
  end_to_end <- seconds(status <- system2(rscript,
                                           c(shQuote(program), "-q", "-k", K, case$args,
                                             "-o", shQuote(output), shQuote(input)),
                                           env = env))
  stopifnot(status == 0)
  unlink(dir, recursive = TRUE)
  rows[[length(rows) + 1]] <- data.frame(
    case = case$name, m = m, n = case$n, args = paste(c("-k", K, case$args), collapse = " "),
    file_mb = file_mb, out_mb = out_mb, read = read, compute = compute, write = write,
    write_csv = write_csv, error_fwrite = error_fwrite, error_write_csv = error_write_csv,
    end_to_end = end_to_end)
  print(rows[[length(rows)]])
}
res <- do.call(rbind, rows)

f <- function(x) sprintf("%.2f s", x)
pct <- function(x, total) sprintf("%.0f%%", 100 * x / total)
lines <- c(
  "# The command line end to end",
  "",
  sprintf("`make bench-cli`%s: the `quenlorit` program on simulated data (%d observations),",
          if (quick) " (BENCH=quick)" else "", m),
  sprintf("K = %d, %s, one BLAS thread, %s.", K, blas_info()[["BLAS"]], format(Sys.Date())),
  "Read, compute and write are the program's own steps timed in one process",
  "(`read_cli_data()`, `cli_compute()`, `write_cli_result()`); end to end is the",
  "program run by Rscript, R's start-up and the package's loading included.",
  "`write.csv()`, the writer used before `fwrite()`, is timed on the same result.",
  "",
  "| data | command | file in | file out | read | compute | write | read + write share | end to end | write.csv() instead | largest relative error read back, fwrite / write.csv |",
  "|---|---|---|---|---|---|---|---|---|---|---|",
  sprintf("| %d x %d, %s | `quenlorit %s` | %.0f MB | %.1f MB | %s | %s | %s | %s | %s | %s (%.0f x) | %.1e / %.1e |",
          res$m, res$n, res$case, res$args, res$file_mb, res$out_mb, f(res$read), f(res$compute),
          f(res$write), pct(res$read + res$write, res$read + res$compute + res$write),
          f(res$end_to_end), f(res$write_csv), res$write_csv / res$write,
          res$error_fwrite, res$error_write_csv)
)
writeLines(lines, result_path("cli.md"))
cat(lines, sep = "\n")
