# Compressed files cut short are refused whole, by the program's reader and
# by readCells(), never read as the shorter file their first part makes.

# A table of 50 observations x 20 variables, compressed three ways; each
# file cut at several places: in the header, in the middle, a line's worth
# before the end, and inside the trailer (the last few bytes).
compressed_fixture <- function(dir) {
  set.seed(3)
  X <- matrix(round(rnorm(50 * 20), 6), 50, 20, dimnames = list(NULL, sprintf("g%02d", 1:20)))
  writers <- list(gzip = gzfile, bzip2 = bzfile, xz = xzfile)
  files <- vapply(names(writers), function(kind) {
    path <- file.path(dir, paste0("good.", kind))
    con <- writers[[kind]](path, "w")
    utils::write.csv(X, con, row.names = FALSE)
    close(con)
    path
  }, "")
  list(X = X, files = files)
}

cut_file <- function(from, to, bytes) {
  writeBin(readBin(from, "raw", bytes), to)
  to
}

test_that("a gzip, bzip2 or xz file cut short is refused, a whole one read", {
  for (tool in c("gzip", "bzip2", "xz")) skip_if(!nzchar(Sys.which(tool)), paste("no", tool))
  dir <- tempfile("compressed")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  fx <- compressed_fixture(dir)
  for (kind in names(fx$files)) {
    good <- fx$files[[kind]]
    expect_equal(unname(Quenlorit:::read_cli_data(good)), unname(fx$X), label = kind)
    size <- file.size(good)
    for (bytes in c(12, size %/% 2, size - 60, size - 5, size - 1)) {
      cut <- cut_file(good, file.path(dir, "cut"), bytes)
      label <- sprintf("%s cut at %d of %d bytes", kind, bytes, size)
      expect_error(Quenlorit:::read_cli_data(cut),
                   sprintf("'.*cut' is damaged \\(truncated or corrupted\\): %s says", kind),
                   label = label)
    }
  }
  # a corrupted byte in the middle of a gzip file fails its CRC
  bytes <- readBin(fx$files[["gzip"]], "raw", file.size(fx$files[["gzip"]]))
  middle <- length(bytes) %/% 2
  bytes[middle] <- xor(bytes[middle], as.raw(0x10))
  writeBin(bytes, file.path(dir, "flipped"))
  expect_error(Quenlorit:::read_cli_data(file.path(dir, "flipped")), "'.*flipped' is damaged")
})

test_that("without the formats' tools, a whole file is read and an xz stream cut short refused", {
  dir <- tempfile("compressed")
  dir.create(dir)
  path <- Sys.getenv("PATH")
  on.exit({
    Sys.setenv(PATH = path)
    unlink(dir, recursive = TRUE)
  })
  fx <- compressed_fixture(dir)
  Sys.setenv(PATH = "")
  for (kind in names(fx$files)) {
    expect_equal(unname(Quenlorit:::read_cli_data(fx$files[[kind]])), unname(fx$X), label = kind)
  }
  cut <- cut_file(fx$files[["xz"]], file.path(dir, "cut"), file.size(fx$files[["xz"]]) %/% 2)
  expect_error(Quenlorit:::read_cli_data(cut), "'.*cut' is damaged \\(truncated or corrupted\\): lzma")
})

test_that("the program refuses a file cut short through a pipe, and readCells() a 10x file", {
  skip_on_cran()
  skip_if(!nzchar(Sys.which("gzip")), "no gzip")
  dir <- tempfile("compressed")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  fx <- compressed_fixture(dir)
  cut <- cut_file(fx$files[["gzip"]], file.path(dir, "trunc.csv.gz"), 1991)
  run <- run_quenlorit(c("-k", "2", "--top", "3", "-", "<", shQuote(cut)))
  expect_identical(run$status, 1L)
  expect_match(run$stderr, "^quenlorit: standard input is damaged \\(truncated or corrupted\\): gzip says \"unexpected end of file\"")
  expect_identical(run$stdout, character())

  skip_if_not_installed("Matrix")
  tenx <- file.path(dir, "tenx")
  dir.create(tenx)
  M <- Matrix::rsparsematrix(30, 40, 0.3, rand.x = function(n) rpois(n, 4) + 1)
  Matrix::writeMM(M, file.path(tenx, "matrix.mtx"))
  writeLines(paste0("ENSG", 1:30, "\tG", 1:30), file.path(tenx, "features.tsv"))
  writeLines(paste0("cell", 1:40), file.path(tenx, "barcodes.tsv"))
  mtx <- file.path(tenx, "matrix.mtx")
  system2("gzip", shQuote(mtx))
  gz <- paste0(mtx, ".gz")
  cut_file(gz, gz, file.size(gz) - 200)
  expect_error(readCells(tenx), "'.*matrix.mtx.gz' is damaged \\(truncated or corrupted\\)")
})

test_that("an HDF5 file cut short is named as damaged", {
  skip_if_not_installed("rhdf5")
  skip_if_not_installed("HDF5Array")
  dir <- tempfile("damaged")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  good <- file.path(dir, "good.h5ad")
  rhdf5::h5createFile(good)
  rhdf5::h5write(matrix(as.numeric(1:4000), 200, 20), good, "X")
  size <- file.size(good)
  for (bytes in c(40, 200, size %/% 2, size - 100, size - 1)) {
    cut <- cut_file(good, file.path(dir, "cut.h5ad"), bytes)
    expect_error(readCells(cut), "'.*cut.h5ad' is damaged \\(truncated or corrupted\\)",
                 label = sprintf("cut at %d of %d bytes", bytes, size))
  }
  # the whole file reaches the check of its layout
  expect_error(readCells(good), "an HDF5 file holding X, but neither an AnnData file")
})
