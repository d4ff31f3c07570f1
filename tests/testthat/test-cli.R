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
  expect_match(run$stderr, "Wrote the edge list to standard output")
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
})

test_that("bad input gives a clear message and a non-zero exit status", {
  skip_on_cran()
  good <- write_csv(data.frame(a = c(1, 2, 3), b = c(2, 1, 5), c = c(0, 1, 1)))
  text_col <- write_csv(data.frame(a = c(1, 2), gene = c("x", "y")))
  missing_value <- write_csv(data.frame(a = c(1, 2, NA), b = c(1, 5, 2)))
  empty <- tempfile(fileext = ".csv")
  file.create(empty)
  on.exit(unlink(c(good, text_col, missing_value, empty)))
  cases <- list(
    list(shQuote(file.path(tempdir(), "no-such-file.csv")), "cannot read .*no-such-file.csv.*no such file"),
    list(shQuote(tempdir()), "it is a directory"),
    list(shQuote(empty), "cannot parse .* as CSV"),
    list(shQuote(text_col), "column 'gene' is a character vector"),
    list(shQuote(missing_value), "1 NA, NaN or infinite value, the first \\(NA\\) at row 3, column 1 \\('a'\\)"),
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
