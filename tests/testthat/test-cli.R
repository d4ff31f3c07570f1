# The command-line program, run as a user would run it: in its own R process.
run_quenlorit <- function(args) {
  run <- run_rscript(c(shQuote(system.file("exec", "quenlorit", package = "Quenlorit")), args))
  run$stderr <- paste(run$stderr, collapse = "\n")
  run
}

write_csv <- function(df) {
  path <- tempfile(fileext = ".csv")
  utils::write.csv(df, path, row.names = FALSE)
  path
}

test_that("the program writes the network matrix and a summary", {
  skip_on_cran()
  data <- as.data.frame(simExpression[1:60, 1:8])
  input <- write_csv(data)
  output <- tempfile(fileext = ".csv")
  on.exit(unlink(c(input, output)))
  run <- run_quenlorit(c("-k", "2", "--output", shQuote(output), shQuote(input)))
  expect_identical(run$status, 0L)
  expect_match(paste(run$stdout, collapse = " "),
               "Read 60 observations of 8 variables.*K = 2.*56 directed edges")
  written <- as.matrix(read.csv(output, row.names = 1, check.names = FALSE))
  expect_equal(written, pcNetwork(data, 2), tolerance = 1e-12)
})

test_that("the program writes an edge list to standard output", {
  skip_on_cran()
  data <- as.data.frame(simExpression[, c("G01", "G10", "G27", "G05")])
  input <- write_csv(data)
  on.exit(unlink(input))
  run <- run_quenlorit(c("--edges", "--top=5", "--components=1", shQuote(input)))
  expect_identical(run$status, 0L)
  edges <- read.csv(text = run$stdout, stringsAsFactors = FALSE)
  expect_equal(edges, topEdges(pcNetwork(data, 1), 5), tolerance = 1e-12)
  expect_match(run$stderr, "the 5 strongest of the 12 directed edges, with coefficients from")
  expect_match(run$stderr, "Wrote the edge list to standard output")

  # without --top, all n (n - 1) edges
  run <- run_quenlorit(c("-e", "-k", "2", "-m", "exact", shQuote(input)))
  expect_identical(run$status, 0L)
  edges <- read.csv(text = run$stdout, stringsAsFactors = FALSE)
  expect_equal(edges, topEdges(pcNetwork(data, 2), 12), tolerance = 1e-12)
  expect_match(run$stderr, "all 12 directed edges")
})

test_that("--method exact and fast write the same network", {
  skip_on_cran()
  # whole numbers, so that the columns are read as integers
  data <- as.data.frame(round(10 * simExpression[1:30, 1:6]))
  input <- write_csv(data)
  on.exit(unlink(input))
  network <- function(method) {
    run <- run_quenlorit(c("-k", "2", paste0("--method=", method), shQuote(input)))
    expect_identical(run$status, 0L)
    expect_match(run$stderr, sprintf("K = 2 \\(%s method\\)", method))
    as.matrix(read.csv(text = run$stdout, row.names = 1, check.names = FALSE))
  }
  exact <- network("exact")
  expect_equal(network("fast"), exact, tolerance = 1e-8)
  # row i of the network without its diagonal cell is regression i
  off_diagonal <- t(vapply(seq_len(6), function(i) exact[i, -i], numeric(5)))
  expect_equal(off_diagonal, pcr_reference(as.matrix(data), 2), tolerance = 1e-10,
               ignore_attr = TRUE)
})

test_that("warnings of the computation reach standard error and the run succeeds", {
  skip_on_cran()
  # every column a multiple of one vector: rank 1, so K = 2 exceeds it
  data <- as.data.frame(outer(c(1, 3, -2, 5, 4), c(1, 2, -1, 0.5)))
  input <- write_csv(data)
  on.exit(unlink(input))
  run <- run_quenlorit(c("-k", "2", "-q", shQuote(input)))
  expect_identical(run$status, 0L)
  expect_match(run$stderr, "^quenlorit: warning: .*numerical rank")
  expect_length(read.csv(text = run$stdout, row.names = 1), 4)
})

test_that("the reader keeps the rules of read.csv", {
  skip_on_cran()
  # a header with one name fewer than the rows: the first column holds row
  # names; the file is gzip-compressed
  data <- data.frame(a = c(1L, 4L, 2L, 7L), b = c(2L, 1L, 5L, 3L), c = c(0L, 1L, 1L, 9L))
  input <- tempfile(fileext = ".csv.gz")
  on.exit(unlink(input))
  con <- gzfile(input, "w")
  writeLines(c("a,b,c", paste0("s", 1:4, ",", do.call(paste, c(data, sep = ",")))), con)
  close(con)
  run <- run_quenlorit(c("-k", "1", shQuote(input)))
  expect_identical(run$status, 0L)
  expect_equal(as.matrix(read.csv(text = run$stdout, row.names = 1)), pcNetwork(data, 1),
               tolerance = 1e-12)
})

test_that("the program reads standard input when the file is -", {
  skip_on_cran()
  data <- as.data.frame(simExpression[1:40, 1:5])
  input <- write_csv(data)
  on.exit(unlink(input))
  run <- run_rscript(c(shQuote(system.file("exec", "quenlorit", package = "Quenlorit")),
                       "-k", "1", "--edges", "-n", "4", "-", "<", shQuote(input)))
  expect_identical(run$status, 0L)
  expect_equal(read.csv(text = run$stdout, stringsAsFactors = FALSE),
               topEdges(pcNetwork(data, 1), 4), tolerance = 1e-12)
})

test_that("--help documents the program", {
  skip_on_cran()
  run <- run_quenlorit("--help")
  expect_identical(run$status, 0L)
  expect_match(paste(run$stdout, collapse = "\n"), "Usage: quenlorit \\[options\\] DATA.csv")
  expect_match(paste(run$stdout, collapse = "\n"), "--components K")
  expect_match(paste(run$stdout, collapse = "\n"), "-m, --method M +fast \\(default")
})

test_that("bad input gives a clear message and a non-zero exit status", {
  skip_on_cran()
  good <- write_csv(data.frame(a = c(1, 2, 3), b = c(2, 1, 5), c = c(0, 1, 1)))
  text_col <- write_csv(data.frame(a = c(1, 2), gene = c("x", "y")))
  missing_value <- write_csv(data.frame(a = c(1, 2, NA), b = c(1, 5, 2)))
  empty <- tempfile(fileext = ".csv")
  file.create(empty)
  header_only <- tempfile(fileext = ".csv")
  writeLines("a,b,c", header_only)
  # an empty cell, in a file whose first column holds row names
  empty_cell <- tempfile(fileext = ".csv")
  writeLines(c("a,b", "s1,1,2", "s2,,4", "s3,5,6"), empty_cell)
  on.exit(unlink(c(good, text_col, missing_value, empty, header_only, empty_cell)))
  cases <- list(
    list(shQuote(file.path(tempdir(), "no-such-file.csv")), "cannot read .*no-such-file.csv.*no such file"),
    list(shQuote(tempdir()), "it is a directory"),
    list(shQuote(empty), "cannot parse .* as CSV"),
    list(shQuote(text_col), "column 'gene' is a character vector"),
    list(shQuote(missing_value), "1 NA, NaN or infinite value, the first \\(NA\\) at row 3, column 1 \\('a'\\)"),
    list(shQuote(empty_cell), "the first \\(NA\\) at row 2 \\('s2'\\), column 1 \\('a'\\)"),
    list(shQuote(header_only), "X has no rows"),
    list(c("--method", "slow", shQuote(good)), "method must be 'fast' or 'exact', not 'slow'"),
    list(c(shQuote(good), "-m"), "option -m needs a value"),
    list(c("-k", "3", shQuote(good)), "K must be a whole number from 1 to 2"),
    list(c("-k", "two", shQuote(good)), "K must be a whole number, not 'two'"),
    list(c("--frobnicate", shQuote(good)), "unknown option '--frobnicate'"),
    list(character(0), "no data file given")
  )
  for (case in cases) {
    run <- run_quenlorit(case[[1]])
    expect_identical(run$status, 1L, label = case[[2]])
    expect_match(run$stderr, paste0("^quenlorit: .*", case[[2]]), label = case[[2]])
    expect_length(run$stdout, 0)
  }
})
