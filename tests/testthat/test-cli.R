# The command-line program, run as a user would run it (run_quenlorit(), in
# helper-child.R), and in this process.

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

test_that("the program chooses K by default and scores edges in context on request", {
  skip_on_cran()
  data <- as.data.frame(simExpression[, 1:12])
  input <- write_csv(data)
  output <- tempfile(fileext = ".csv")
  on.exit(unlink(c(input, output)))
  run <- run_quenlorit(c("-o", shQuote(output), shQuote(input)))
  expect_identical(run$status, 0L)
  K <- suppressMessages(chooseK(data))$K
  expect_match(paste(run$stdout, collapse = " "),
               sprintf("with K = %d \\(chosen by cross-validation; -k %d skips the choice\\)", K, K))
  expect_identical(run$stderr, "")
  written <- as.matrix(read.csv(output, row.names = 1, check.names = FALSE))
  expect_equal(written, pcNetwork(data, K), tolerance = 1e-12)

  run <- run_quenlorit(c("-k", "2", "--score", "context", "-n", "6", shQuote(input)))
  expect_identical(run$status, 0L)
  expect_equal(read.csv(text = run$stdout, stringsAsFactors = FALSE),
               topEdges(pcNetwork(data, 2), 6, score = "context"), tolerance = 1e-12)
  expect_match(run$stderr, "with K = 2 \\(fast method\\)")
  run <- run_quenlorit(c("--score", "z", shQuote(input)))
  expect_identical(run$status, 1L)
  expect_match(run$stderr, "--score must be 'coefficient' or 'context', not 'z'")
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
    run <- run_quenlorit(c("-k", "2", paste0("--method=", method), "--no-center", "--no-scale", shQuote(input)))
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

test_that("the program reads named pipes and stops quietly when its reader does", {
  skip_on_cran()
  skip_on_os("windows")
  data <- as.data.frame(simExpression[1:40, 1:5])
  input <- write_csv(data)
  fifo <- tempfile()
  status <- tempfile()
  # should the program never open the pipe, a reader opened here on exit
  # lets the writer below finish rather than wait on it for good
  on.exit({
    if (file.exists(fifo)) close(fifo(fifo, "r", blocking = FALSE))
    unlink(c(input, fifo, status))
  })
  expect_identical(system2("mkfifo", shQuote(fifo)), 0L)
  # the writer runs beside the program, as a shell's <(...) would
  system(sprintf("cat %s > %s &", shQuote(input), shQuote(fifo)))
  run <- run_quenlorit(c("-k", "1", "-n", "4", "-q", shQuote(fifo)))
  expect_identical(run$status, 0L)
  expect_identical(run$stderr, "")
  expect_equal(read.csv(text = run$stdout, stringsAsFactors = FALSE),
               topEdges(pcNetwork(data, 1), 4), tolerance = 1e-12)

  # 39,800 edges into a reader that takes one line
  wide <- write_csv(as.data.frame(matrix(rnorm(100 * 200), 100)))
  on.exit(unlink(wide), add = TRUE)
  program <- sprintf("R_LIBS=%s %s %s -k 3 -e -q %s; echo $? > %s", shQuote(child_libs()),
                     shQuote(file.path(R.home("bin"), "Rscript")),
                     shQuote(system.file("exec", "quenlorit", package = "Quenlorit")),
                     shQuote(wide), shQuote(status))
  errors <- tempfile()
  on.exit(unlink(errors), add = TRUE)
  first <- system(sprintf("(%s) 2> %s | head -n 1", program, shQuote(errors)), intern = TRUE)
  expect_identical(first, "\"target\",\"predictor\",\"coefficient\"")
  expect_identical(readLines(status), "0")
  expect_identical(readLines(errors), character())
})

test_that("--help documents the program", {
  skip_on_cran()
  run <- run_quenlorit("--help")
  expect_identical(run$status, 0L)
  help <- paste(run$stdout, collapse = "\n")
  expect_match(help, "^Usage: quenlorit \\[options\\] DATA\n")
  # generated from the option table, every option with its short and long form
  for (option in c("-k, --components=K", "-m, --method=M +fast \\(default", "-o, --output=FILE",
                   "-e, --edges", "-n, --top=N +write only the N strongest edges; implies --edges",
                   "-t, --transpose", " +--center +centre each variable on its mean first \\(the default\\)",
                   " +--no-center", " +--scale +scale each variable to unit variance first",
                   " +--no-scale",
                   "-q, --quiet", "-h, --help")) {
    expect_match(help, paste0("\n  ", option), label = option)
  }
  # the description and the examples
  expect_match(help, "Observations are rows and variables are columns")
  expect_match(help, "Examples:\n  quenlorit -o network.csv expression.csv")
  expect_identical(run_quenlorit("-h")$stdout, run$stdout)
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
    list(shQuote(empty), "cannot parse .* as a delimited file"),
    list(shQuote(text_col), "column 2 \\('gene'\\) holds text, such as 'x' in row 1\n"),
    list(shQuote(missing_value), "1 NA, NaN or infinite value, the first \\(NA\\) at row 3, column 1 \\('a'\\)"),
    list(shQuote(empty_cell), "the first \\(NA\\) at row 2 \\('s2'\\), column 1 \\('a'\\)"),
    list(shQuote(header_only), "the data have no observations \\(rows\\)"),
    list(c("--method", "slow", shQuote(good)), "-m/--method must be 'fast' or 'exact', not 'slow'"),
    list(c(shQuote(good), "-m"), "option -m needs a value"),
    # K's bound in terms of what was read
    list(c("-k", "3", shQuote(good)),
         "-k/--components must be a whole number from 1 to 2 for 3 observations of 3 variables"),
    list(c("-k", "two", shQuote(good)), "-k/--components must be 'auto' or a whole number, not 'two'"),
    list(c("-o", shQuote(file.path(tempdir(), "no-such-dir", "out.csv")), shQuote(good)),
         "cannot write .*out.csv': there is no directory"),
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

test_that("options are read in their short, long, = and joined forms", {
  parse <- function(...) Quenlorit:::parse_cli_args(c(...))
  defaults <- parse("data.csv")
  expect_identical(defaults[c("K", "method", "output", "edges", "top", "transpose", "quiet", "input")],
                   list(K = "auto", method = "fast", output = NULL, edges = FALSE, top = NULL,
                        transpose = FALSE, quiet = FALSE, input = "data.csv"))
  # each row: the arguments, then the options they set
  cases <- list(
    list(c("-k", "2", "x"), list(K = 2)),
    list(c("--components", "2", "x"), list(K = 2)),
    list(c("--components=2", "x"), list(K = 2)),
    list(c("-k2", "x"), list(K = 2)),
    list(c("--comp=2", "x"), list(K = 2)),
    list(c("x", "-k", "2"), list(K = 2)),
    list(c("-k", "2", "-k", "4", "x"), list(K = 4)),
    list(c("-m", "exact", "x"), list(method = "exact")),
    list(c("--method=exact", "x"), list(method = "exact")),
    list(c("-mexact", "x"), list(method = "exact")),
    list(c("-o", "out.csv", "x"), list(output = "out.csv")),
    list(c("--output=a=b.csv", "x"), list(output = "a=b.csv")),
    list(c("-e", "x"), list(edges = TRUE)),
    list(c("--edges", "-q", "x"), list(edges = TRUE, quiet = TRUE)),
    list(c("-eq", "x"), list(edges = TRUE, quiet = TRUE)),
    list(c("-eqk", "1", "x"), list(edges = TRUE, quiet = TRUE, K = 1)),
    list(c("-tek1", "x"), list(transpose = TRUE, edges = TRUE, K = 1)),
    # --top implies --edges
    list(c("-n", "50", "x"), list(top = 50, edges = TRUE)),
    list(c("--top=0", "x"), list(top = 0, edges = TRUE)),
    list(c("-n1e5", "x"), list(top = 1e5, edges = TRUE)),
    list(c("--transpose", "x"), list(transpose = TRUE)),
    list(c("-t", "-"), list(transpose = TRUE, input = "-")),
    # a value that starts with a dash needs the = form
    list(c("--output=-e.csv", "x"), list(output = "-e.csv"))
  )
  for (case in cases) {
    label <- paste(case[[1]], collapse = " ")
    opts <- parse(case[[1]])
    expected <- utils::modifyList(defaults[names(defaults) != "input"], case[[2]])
    if (is.null(case[[2]]$input)) expected$input <- "x"
    expect_identical(opts[names(expected)], expected, label = label)
  }
  expect_true(parse("--help")$help)
  expect_true(parse("-h", "-k", "99")$help)
})

test_that("bad options are refused in the program's terms", {
  refused <- function(...) {
    tryCatch({
      Quenlorit:::parse_cli_args(c(...))
      "accepted"
    }, error = conditionMessage)
  }
  cases <- list(
    list(c("--frobnicate", "x"), "unknown option '--frobnicate'"),
    list(c("-z", "x"), "unknown option '-z'"),
    list(c("--t", "x"), "option '--t' is ambiguous: it could be --top or --transpose or --targets"),
    list(c("x", "-m"), "option -m needs a value"),
    list(c("x", "--method"), "option --method needs a value"),
    list(c("x", "-k"), "option -k needs a value"),
    list(c("x", "--output"), "option --output needs a value"),
    list(c("--edges=yes", "x"), "option --edges takes no value"),
    list(c("-o", "", "x"), "-o/--output needs a file name"),
    list(c("-k", "two", "x"), "-k/--components must be 'auto' or a whole number, not 'two'"),
    list(c("-k", "2.5", "x"), "-k/--components must be a whole number, not '2.5'"),
    list(c("-k", "0", "x"), "-k/--components must be at least 1, not 0"),
    list(c("-k", "-1", "x"), "-k/--components must be at least 1, not -1"),
    list(c("--components=", "x"), "option --components needs a value"),
    list(c("-o", "-e.csv", "x"), "option -o needs a value"),
    list(c("-n", "-5", "x"), "-n/--top must be at least 0, not -5"),
    list(c("--top=Inf", "x"), "-n/--top must be a whole number, not 'Inf'"),
    list(c("-m", "slow", "x"), "-m/--method must be 'fast' or 'exact', not 'slow'"),
    list(character(0), "no data file given"),
    list(c("-e"), "no data file given"),
    list(c("a.csv", "b.csv"), "only one data file can be given, got 'a.csv' and 'b.csv'"),
    list(c("--resamples", "3", "x"), "--resamples must be even (pairs of complementary halves), not 3"),
    list(c("--resamples", "0", "x"), "--resamples must be at least 2, not 0"),
    list(c("--resamples", "many", "x"), "--resamples must be a whole number, not 'many'"),
    list(c("--error", "0", "x"), "--error must be a positive number, not '0'"),
    list(c("--error", "one", "x"), "--error must be a positive number, not 'one'"),
    list(c("--seed", "1", "x"), "--seed is for --resamples or --groups"),
    list(c("--resamples", "4", "--seed", "1.5", "x"), "--seed must be a whole number, not '1.5'"),
    # the seed's range is the one stableEdges() and compareNetworks() take
    list(c("--resamples", "4", "--seed", "3e9", "x"), "--seed must be at most 2147483647, not 3e+09"),
    list(c("--groups", "g.csv", "--seed", "-3e9", "x"), "--seed must be at least -2147483647, not -3e+09"),
    list(c("--groups", "g.csv", "--permutations", "20.5", "x"), "--permutations must be a whole number, not '20.5'"),
    list(c("--resamples", "3", "--error", "0", "x"), "--error must be a positive number, not '0'")
  )
  for (case in cases) {
    expect_identical(refused(case[[1]]), case[[2]], label = paste(case[[1]], collapse = " "))
  }
})

# |read - expected| within `rel` of |expected|, cell by cell; zeros exact.
expect_digits <- function(read, expected, rel = 1e-14, label = NULL) {
  expect_identical(dim(read), dim(expected), label = label)
  expect_true(all(abs(read - expected) <= rel * abs(expected)), label = label)
}

test_that("the program leaves out the K chosen, which its summary says, and no other message", {
  input <- tempfile(fileext = ".csv")
  on.exit(unlink(input))
  utils::write.csv(simExpression[, 1:6], input, row.names = FALSE)
  # a message of the computation, such as a lost worker's rerun
  suppressMessages(trace("pc_fast", quote(message("a note from the computation")), print = FALSE,
                         where = asNamespace("Quenlorit")))
  on.exit(suppressMessages(untrace("pc_fast", where = asNamespace("Quenlorit"))), add = TRUE)
  said <- character()
  run <- withCallingHandlers(cli_here(c("-n", "3", input)), message = function(m) {
    said <<- c(said, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  expect_identical(run$status, 0L)
  expect_identical(said, "a note from the computation\n")
  expect_match(run$stderr, "chosen by cross-validation; -k \\d+ skips the choice")
})

test_that("written files read back equal to the results to 15 digits", {
  set.seed(61)
  # columns on scales from 1e-3 to 1e3, with 12 digits so that the file holds X exactly
  X <- signif(matrix(rnorm(40 * 6) * 10^seq(-3, 3, length.out = 6)[col(matrix(0, 40, 6))], 40, 6), 12)
  # names that need quoting in CSV
  colnames(X) <- c("TP53", "a,b", "say \"hi\"", "g 4", "5", "")[c(1:5, 5)]
  colnames(X)[6] <- "MYC"
  input <- tempfile(fileext = ".csv")
  network <- tempfile(fileext = ".csv")
  edges <- tempfile(fileext = ".csv")
  on.exit(unlink(c(input, network, edges)))
  utils::write.csv(X, input)
  A <- pcNetwork(X, 2)

  run <- cli_here(c("-k", "2", "-q", "-o", network, input))
  expect_identical(run$status, 0L)
  expect_identical(run$stdout, character(0))
  # the layout of write.csv(): a header with "" above the row names, quoted names
  expect_identical(readLines(network, 1),
                   "\"\",\"TP53\",\"a,b\",\"say \"\"hi\"\"\",\"g 4\",\"5\",\"MYC\"")
  read <- as.matrix(utils::read.csv(network, row.names = 1, check.names = FALSE))
  expect_identical(dimnames(read), dimnames(A))
  expect_digits(read, A, label = "network matrix")
  expect_identical(unname(diag(read)), rep(0, 6))

  run <- cli_here(c("-k", "2", "-q", "--edges", "-o", edges, input))
  expect_identical(run$status, 0L)
  read <- utils::read.csv(edges, check.names = FALSE, stringsAsFactors = FALSE)
  expected <- topEdges(A, 30)
  expect_identical(read[1:2], expected[1:2])
  expect_digits(as.matrix(read[3]), as.matrix(expected[3]), label = "edge list")

  # to standard output, through the program in its own process
  skip_on_cran()
  run <- run_quenlorit(c("-k", "2", shQuote(input)))
  expect_identical(run$status, 0L)
  read <- as.matrix(utils::read.csv(text = run$stdout, row.names = 1, check.names = FALSE))
  expect_digits(read, A, label = "network matrix to standard output")
  run <- run_quenlorit(c("-k", "2", "--top", "7", shQuote(input)))
  read <- utils::read.csv(text = run$stdout, check.names = FALSE, stringsAsFactors = FALSE)
  expect_identical(read[1:2], topEdges(A, 7)[1:2])
  expect_digits(as.matrix(read[3]), as.matrix(topEdges(A, 7)[3]), label = "edges to standard output")
  # no edges kept: the header alone
  run <- run_quenlorit(c("-k", "2", "-n", "0", shQuote(input)))
  expect_identical(run$stdout, "\"target\",\"predictor\",\"coefficient\"")
})

test_that("delimited files are read whatever their separator and layout", {
  set.seed(62)
  X <- matrix(round(rnorm(12 * 4), 4), 12, 4,
              dimnames = list(paste0("s", 1:12), c("G1", "G2", "G3", "G4")))
  expected <- topEdges(pcNetwork(X, 2), 5)
  files <- character(0)
  on.exit(unlink(files))
  file_of <- function(write) {
    path <- tempfile(fileext = ".txt")
    files <<- c(files, path)
    write(path)
    path
  }
  genes <- t(X)
  layouts <- list(
    "write.csv() defaults" = list(function(p) utils::write.csv(X, p)),
    "no row names" = list(function(p) utils::write.csv(X, p, row.names = FALSE)),
    "header one name short" = list(function(p) utils::write.table(X, p, sep = ",")),
    "tab-separated" = list(function(p) utils::write.table(X, p, sep = "\t", quote = FALSE, col.names = NA)),
    "tab-separated, no row names" = list(function(p) utils::write.table(X, p, sep = "\t", row.names = FALSE)),
    "semicolons and decimal commas" = list(function(p) utils::write.csv2(X, p)),
    "semicolons and decimal commas, no row names" = list(function(p) utils::write.csv2(X, p, row.names = FALSE)),
    "semicolons" = list(function(p) utils::write.table(X, p, sep = ";", row.names = FALSE)),
    "spaces" = list(function(p) utils::write.table(X, p, quote = FALSE)),
    "a first column headed cell, --row-names" = list(function(p) {
      utils::write.csv(data.frame(cell = rownames(X), X, check.names = FALSE), p, row.names = FALSE)
    }, "--row-names"),
    "gzip-compressed" = list(function(p) {
      con <- gzfile(p, "w")
      utils::write.csv(X, con)
      close(con)
    }),
    # variables in rows
    "genes x samples, write.csv()" = list(function(p) utils::write.csv(genes, p), "--transpose"),
    "genes x samples, a named first column, tabs" = list(function(p) {
      utils::write.table(data.frame(gene = rownames(genes), genes, check.names = FALSE), p,
                         sep = "\t", quote = FALSE, row.names = FALSE)
    }, "-t")
  )
  for (layout in names(layouts)) {
    path <- file_of(layouts[[layout]][[1]])
    run <- cli_here(c("-k", "2", "-n", "5", layouts[[layout]][-1], path))
    expect_identical(run$status, 0L, label = layout)
    edges <- utils::read.csv(text = run$stdout, stringsAsFactors = FALSE)
    expect_equal(edges, expected, tolerance = 1e-12, label = layout)
    expect_match(run$stderr, "Read 12 observations of 4 variables", label = layout)
  }

  # a quoted gene name in the first column of genes x samples reads as written
  quoted <- genes
  rownames(quoted)[2] <- "say \"hi\""
  run <- cli_here(c("-k", "2", "-q", "-t", file_of(function(p) utils::write.csv(quoted, p))))
  expect_identical(run$status, 0L)
  expect_identical(rownames(utils::read.csv(text = run$stdout, row.names = 1, check.names = FALSE)),
                   rownames(quoted))

  # genes x samples read without --transpose is a network of samples, which
  # the summary shows; with numeric names only, the variables are V1 ... Vn
  plain <- file_of(function(p) utils::write.table(genes, p, sep = ",", row.names = FALSE, col.names = FALSE))
  run <- cli_here(c("-k", "1", "-t", "-n", "3", plain))
  expect_identical(run$status, 0L)
  # (the first line is the header, so one variable fewer)
  expect_match(run$stderr, "Read 12 observations of 3 variables .*\\(variables in rows\\)")
  expect_true(all(utils::read.csv(text = run$stdout)$target %in% paste0("V", 1:3)))
  run <- cli_here(c("-k", "1", "-q", file_of(function(p) utils::write.csv(genes, p))))
  expect_identical(run$status, 0L)
  expect_identical(rownames(utils::read.csv(text = run$stdout, row.names = 1)), colnames(genes))

  # standard input, variables in rows
  skip_on_cran()
  tsv <- file_of(function(p) utils::write.table(genes, p, sep = "\t", col.names = NA))
  run <- run_rscript(c(shQuote(system.file("exec", "quenlorit", package = "Quenlorit")),
                       "-k2", "-tn5", "-", "<", shQuote(tsv)))
  expect_identical(run$status, 0L)
  expect_equal(utils::read.csv(text = run$stdout, stringsAsFactors = FALSE), expected,
               tolerance = 1e-12)
})

test_that("files are refused for duplicated names, text and misplaced values, in the file's terms", {
  X <- matrix(c(1, 4, 2, 8, 5, 7, 3, 3, 9, 0, 1, 2), 3, 4,
              dimnames = list(c("s1", "s2", "s3"), c("G1", "G2", "G1", "G4")))
  files <- character(0)
  on.exit(unlink(files))
  file_of <- function(lines) {
    path <- tempfile(fileext = ".csv")
    files <<- c(files, path)
    writeLines(lines, path)
    path
  }
  csv <- function(M) c(paste0("\"\",", paste(colnames(M), collapse = ",")),
                       paste(rownames(M), apply(M, 1, paste, collapse = ","), sep = ","))
  cases <- list(
    list(file_of(csv(X)), NULL,
         "the data has duplicated variable names: 'G1' is the name of columns 1 and 3"),
    list(file_of(csv(t(X))), "-t", "'G1' is the name of rows 1 and 3"),
    list(file_of(gsub(",", "\t", csv(X))), NULL, "'G1' is the name of columns 1 and 3"),
    list(file_of(c("sample,a,b", "s1,1,2", "s2,3,4")), NULL,
         "column 1 \\('sample'\\) holds text, such as 's1' in row 1 \\(a first column of row names is headed \"\".* --row-names"),
    list(file_of(c("\"\",s1,s2,s3", "g1,1,2,3", "g2,4,NA,6", "g3,1,1,1")), "-t",
         "the first \\(NA\\) at row 2 \\('g2'\\), column 2 \\('s2'\\)"),
    list(file_of(c("a,b", "1,2,3,4")), NULL, "the lines hold 4 fields but the header only 2 names"),
    list(file_of(c("\"\",s1", "g1,1", "g2,2")), NULL, "at least 2 variables \\(columns\\); there is 1"),
    list(file_of(c("\"\",s1", "g1,1", "g2,2")), c("-t", "-k", "2"),
         "-k/--components must be 1 for 1 observation of 2 variables"),
    list(file_of(c("\"\",s1", "g1,1", "g2,2")), "-t",
         "-k/--components auto needs at least 2 observations to choose K from; give -k 1"),
    list(file_of(c("\"\",s1,s2", "g1,1,2")), "-t",
         "at least 2 variables \\(columns, or rows with --transpose\\); there is 1")
  )
  for (case in cases) {
    run <- cli_here(c(case[[2]], case[[1]]))
    expect_identical(run$status, 1L, label = case[[3]])
    expect_match(run$stderr, paste0("^quenlorit: .*", case[[3]]), label = case[[3]])
    expect_length(run$stdout, 0)
  }
  # an output that cannot be written is refused before the data are read
  run <- cli_here(c("-o", tempdir(), file.path(tempdir(), "no-such-file.csv")))
  expect_identical(run$status, 1L)
  expect_match(run$stderr, "cannot write .*: it is a directory")
})

test_that("make cli's launcher runs the installed program from any directory", {
  skip_on_cran()
  skip_on_os("windows")
  # the script is in the sources' tools/, beside tests/, and not in an
  # installed package
  script <- test_path("..", "..", "tools", "install-launcher.R")
  skip_if_not(file.exists(script), "tools/install-launcher.R is not beside the tests (no package sources)")
  prefix <- tempfile("prefix")
  work <- tempfile("work")
  dir.create(work)
  on.exit(unlink(c(prefix, work), recursive = TRUE))
  installed <- run_rscript(c(shQuote(script), shQuote(prefix), shQuote(dirname(find.package("Quenlorit")))))
  launcher <- file.path(prefix, "bin", "quenlorit")
  expect_identical(installed$status, 0L)
  expect_identical(installed$stdout, paste("installed", launcher))
  data <- as.data.frame(simExpression[1:50, 1:6])
  utils::write.csv(data, file.path(work, "expression.csv"), row.names = FALSE)
  run <- function(args) {
    out <- tempfile()
    err <- tempfile()
    on.exit(unlink(c(out, err)))
    # a clean environment: the launcher finds R and the package by itself
    status <- system2("env", c("-i", "HOME=/tmp", "PATH=/usr/bin:/bin", "sh", "-c",
                               shQuote(paste("cd", shQuote(work), "&&", shQuote(launcher), args))),
                      stdout = out, stderr = err)
    list(status = status, stdout = readLines(out), stderr = readLines(err))
  }
  result <- run("-k 2 -n 4 -o edges.csv expression.csv")
  expect_identical(result$status, 0L)
  expect_match(paste(result$stdout, collapse = " "), "Read 50 observations of 6 variables")
  expect_equal(utils::read.csv(file.path(work, "edges.csv"), stringsAsFactors = FALSE),
               topEdges(pcNetwork(data, 2), 4), tolerance = 1e-12)
  expect_identical(run("--help")$status, 0L)
  bad <- run("--frobnicate expression.csv")
  expect_identical(bad$status, 1L)
  expect_match(paste(bad$stderr, collapse = "\n"), "^quenlorit: unknown option '--frobnicate'")
})

test_that("--regulators, --targets, --no-center and --no-scale reach the network", {
  data <- as.data.frame(simExpression[1:80, 1:10])
  input <- write_csv(data)
  regulators <- tempfile(fileext = ".txt")
  targets <- tempfile(fileext = ".txt")
  unknown <- tempfile(fileext = ".txt")
  writeLines(c("G01", " G04 ", "", "G07"), regulators)
  writeLines(c("G04", "G09"), targets)
  writeLines(c("G01", "Z1", "Z2"), unknown)
  on.exit(unlink(c(input, regulators, targets, unknown)))
  network <- function(...) {
    pcNetwork(data, 2, regulators = c("G01", "G04", "G07"), targets = c("G04", "G09"), ...)
  }
  expected <- network()

  # centred and scaled by default; --center and --scale say so
  for (flags in list(character(), c("--center", "--scale"))) {
    run <- cli_here(c("-k2", "--regulators", regulators, "--targets", targets, flags, input))
    expect_identical(run$status, 0L)
    written <- as.matrix(read.csv(text = run$stdout, row.names = 1, check.names = FALSE))
    expect_digits(written, expected)
    expect_match(run$stderr, "network of 2 principal-component regressions on 3 regulators .* 5 directed edges")
  }
  # each switched off alone and both together
  off <- list(list("--no-center", FALSE, TRUE), list("--no-scale", TRUE, FALSE),
              list(c("--no-center", "--no-scale"), FALSE, FALSE))
  for (case in off) {
    run <- cli_here(c("-k2", "--regulators", regulators, "--targets", targets, case[[1]], input))
    written <- as.matrix(read.csv(text = run$stdout, row.names = 1, check.names = FALSE))
    reference <- network(center = case[[2]], scale = case[[3]])
    expect_digits(written, reference)
    expect_gt(max(abs(reference - expected)), 1e-3)
  }

  run <- cli_here(c("-k2", "--regulators", regulators, "--targets", targets, "--top", "3", input))
  edges <- read.csv(text = run$stdout, stringsAsFactors = FALSE)
  expect_equal(edges, topEdges(expected, 3), tolerance = 1e-14)
  expect_match(run$stderr, "the 3 strongest of the 5 directed edges")

  refused <- list(
    list(c("-k3", "--regulators", regulators, input),
         "-k/--components must be a whole number from 1 to 2 for 80 observations and 3 regulators (at most the number of observations and the number of regulators - 1), not 3"),
    list(c("--regulators", unknown, input),
         sprintf("--regulators: 2 names in '%s' are not variables of the data: 'Z1', 'Z2'", unknown)),
    list(c("--targets", "no-such-file.txt", input), "cannot read the --targets file 'no-such-file.txt'"),
    list(c("--regulators=", input), "option --regulators needs a value"),
    list(c("--scale", "--no-scale", input), "--scale and --no-scale contradict each other: give one"),
    list(c("--no-center", "--center", input), "--center and --no-center contradict each other: give one")
  )
  for (case in refused) {
    run <- cli_here(case[[1]])
    expect_identical(run$status, 1L, label = case[[2]])
    expect_true(startsWith(run$stderr, paste0("quenlorit: ", case[[2]])), label = case[[2]])
  }
})

test_that("--resamples and --error write the stable edges of stableEdges()", {
  data <- as.data.frame(simExpression[, 1:10])
  input <- write_csv(data)
  output <- tempfile(fileext = ".csv")
  on.exit(unlink(c(input, output)))
  run <- cli_here(c("-k", "2", "--resamples", "6", "--error", "2", "--seed", "-3", "--no-center", "-o", output,
                    input))
  expect_identical(run$status, 0L)
  expected <- stableEdges(data, 2, resamples = 6, error = 2, seed = -3, center = FALSE)
  written <- utils::read.csv(output, stringsAsFactors = FALSE)
  expect_identical(names(written), names(expected))
  expect_identical(written[c("target", "predictor", "selected")], expected[c("target", "predictor", "selected")])
  expect_equal(written[-(1:2)], expected[-(1:2)], tolerance = 1e-14, ignore_attr = TRUE)
  expect_match(paste(run$stdout, collapse = " "),
               sprintf("%d of the 90 directed edges recurring over 6 resamples, %d selected \\(in at least 90%% of the resamples among the %d strongest",
                       nrow(expected), sum(expected$selected), attr(expected, "q")))
  # --error alone takes 50 resamples; --top keeps the most frequent
  run <- cli_here(c("-k", "2", "--error", "1", "-n", "4", "-q", "-o", output, input))
  expect_identical(run$status, 0L)
  written <- utils::read.csv(output, stringsAsFactors = FALSE)
  expect_identical(nrow(written), 4L)
  expect_true(all(written$frequency * 50 == round(written$frequency * 50)))
})

test_that("the front door's refusals reach the command line in the program's words", {
  input <- write_csv(data.frame(a = c(1, 2, 3), b = c(2, 1, 5), c = c(0, 1, 1)))
  regulators <- tempfile(fileext = ".txt")
  writeLines(c("a", "b"), regulators)
  on.exit(unlink(c(input, regulators)))
  cases <- list(
    list(c("-k", "3", input), "quenlorit_bad_K",
         "-k/--components must be a whole number from 1 to 2 for 3 observations of 3 variables"),
    list(c("-k", "2", "--regulators", regulators, input), "quenlorit_bad_K",
         "-k/--components must be 1 for 3 observations and 2 regulators (at most the number of observations and the number of regulators - 1), not 2"),
    list(c("-m", "slow", input), "quenlorit_bad_choice", "-m/--method must be 'fast' or 'exact', not 'slow'")
  )
  for (case in cases) {
    run <- cli_here(case[[1]])
    expect_identical(run$status, 1L)
    expect_true(startsWith(run$stderr, paste0("quenlorit: ", case[[3]])), label = case[[3]])
  }
  # the conditions keep their classes in the program's words
  opts <- Quenlorit:::parse_cli_args(c("-k", "5", input))
  X <- Quenlorit:::read_cli_data(input)
  e <- tryCatch(Quenlorit:::in_cli_terms(Quenlorit:::cli_compute(X, opts), opts, X), error = identity)
  expect_s3_class(e, "quenlorit_bad_K")
  expect_match(conditionMessage(e), "^-k/--components must be a whole number from 1 to 2 for 3 observations")
})
