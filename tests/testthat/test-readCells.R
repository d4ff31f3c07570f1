# readCells() and the program on single-cell files, written by
# helper-cells.R as the formats' documentation lays them out: AnnData's
# on-disk format (X, layers, raw, obs and var as encoded data frames), 10x
# Genomics' HDF5 and directory layouts, and loom files. Every format must give
# the network of the dense cells x genes matrix of the same numbers.

test_that("every format gives the network of the dense cells x genes matrix, names and all", {
  skip_if_not_installed("Matrix")
  fx <- cells_fixture()
  dir <- tempfile("cells")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  counts <- fx$counts
  # symbols repeated in a 10x file are made unique
  symbols <- replace(rownames(counts), 5, "G2")
  renamed <- counts
  rownames(renamed) <- make.unique(symbols)
  sce <- function(M) SingleCellExperiment::SingleCellExperiment(list(counts = methods::as(M, "CsparseMatrix")))
  # name, HDF5?, writer (to a file named without a suffix), layer, the genes
  # x cells matrix expected
  cases <- list(
    list("h5ad, CSR X", TRUE, function(f) write_h5ad(f, fx), NULL, counts),
    list("h5ad, CSC X in single precision, a named index", TRUE,
         function(f) write_h5ad(f, fx, layout = "csc", float32 = TRUE, gene_index = "symbols"), NULL, counts),
    list("h5ad, dense X", TRUE, function(f) write_h5ad(f, fx, layout = "dense"), NULL, counts),
    list("h5ad, dense X in single precision", TRUE,
         function(f) write_h5ad(f, fx, layout = "dense", float32 = TRUE), NULL, counts),
    list("h5ad, a layer", TRUE,
         function(f) write_h5ad(f, fx, layers = list(counts = counts, doubled = 2 * counts)), "doubled", 2 * counts),
    list("h5ad, raw/X", TRUE, function(f) write_h5ad(f, fx, raw = fx$raw), "raw", fx$raw),
    list("10x .h5, Cell Ranger 3", TRUE, function(f) write_10x_h5(f, fx), NULL, 4 * counts),
    list("10x .h5, Cell Ranger 2", TRUE, function(f) write_10x_h5(f, fx, version = 2), NULL, 4 * counts),
    list("10x .h5, Cell Ranger 2 of two genomes", TRUE,
         function(f) write_10x_h5(f, fx, version = 2, genomes = c("hg19", "mm10")), "mm10", 4 * counts),
    list("loom, matrix", TRUE, function(f) write_loom(f, fx), NULL, counts),
    list("loom, genes named by their accessions alone", TRUE,
         function(f) { write_loom(f, fx); rhdf5::h5delete(f, "row_attrs/Gene"); f }, NULL,
         `rownames<-`(counts, fx$ids)),
    list("loom, a layer", TRUE, function(f) write_loom(f, fx, layers = list(spliced = 3 * counts)), "spliced",
         3 * counts),
    list("10x directory, Cell Ranger 3", FALSE,
         function(f) write_10x_dir(f, fx, symbols = symbols), NULL, 4 * renamed),
    list("10x directory, Cell Ranger 2", FALSE, function(f) write_10x_dir(f, fx, version = 2), NULL, 4 * counts),
    list("rds, a SingleCellExperiment", FALSE, function(f) { saveRDS(sce(counts), f); f }, NULL, counts),
    list("rds, cells x genes, xz", FALSE,
         function(f) { saveRDS(methods::as(t(counts), "CsparseMatrix"), f, compress = "xz"); f }, NULL, counts),
    list("rds, uncompressed", FALSE, function(f) { saveRDS(t(counts), f, compress = FALSE); f }, NULL, counts)
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    label <- case[[1]]
    if (case[[2]] && !has_hdf5()) next
    if (grepl("SingleCell", label) && !requireNamespace("SingleCellExperiment", quietly = TRUE)) next
    path <- case[[3]](file.path(dir, sprintf("case%02d", i)))
    expected <- case[[5]]
    # repeated symbols are told apart by a message, tested below
    cells <- suppressMessages(readCells(path, layer = case[[4]]), classes = "quenlorit_names_made_unique")
    reference <- pcNetwork(t(expected), 2)
    expect_equal(pcNetwork(cells, 2), reference, tolerance = 1e-10, label = label)
    expect_equal(pcEdges(cells, 2, top = 5), pcEdges(t(expected), 2, top = 5), tolerance = 1e-10, label = label)
    if (grepl("^rds", label)) next
    # the program's matrix: cells in rows, never dense
    X <- Quenlorit:::cells_matrix(suppressMessages(Quenlorit:::read_cells(path, case[[4]]),
                                                   classes = "quenlorit_names_made_unique"))
    expect_false(is.matrix(X), label = label)
    expect_equal(pcNetwork(X, 2), reference, tolerance = 1e-10, label = label)
    if (!requireNamespace("SingleCellExperiment", quietly = TRUE)) next
    expect_s4_class(cells, "SingleCellExperiment")
    expect_identical(dimnames(cells), dimnames(expected), label = label)
    A <- SummarizedExperiment::assay(cells, withDimnames = FALSE)
    if (case[[2]]) {
      expect_s4_class(A, "DelayedMatrix")
      expect_identical(normalizePath(DelayedArray::path(A)), normalizePath(path), label = label)
    } else {
      expect_s4_class(A, "dgCMatrix")
    }
    if (grepl("^10x|^loom", label)) {
      expect_identical(SummarizedExperiment::rowData(cells)$ID, fx$ids, label = label)
    }
    expect_identical(open_files(path), 0L, label = label)
  }
})

test_that("repeated gene names are made unique with one message, in R and in the program", {
  skip_if_not_installed("Matrix")
  fx <- cells_fixture()
  dir <- tempfile("cells")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  symbols <- c("G1", "G2", "G1", "G2", "G1", "G6")
  expected <- "holds 3 genes whose names repeat an earlier one's \\('G1', 'G2'\\); they are renamed as make.unique\\(\\) renames them: 'G1.1', 'G2.1', 'G1.2'"
  writers <- list(function(f) write_10x_dir(f, fx, symbols = symbols))
  if (has_hdf5()) writers <- c(writers, function(f) write_h5ad(f, fx, genes = symbols))
  for (i in seq_along(writers)) {
    path <- writers[[i]](file.path(dir, sprintf("case%d", i)))
    said <- character()
    cells <- withCallingHandlers(readCells(path), quenlorit_names_made_unique = function(m) {
      said <<- c(said, conditionMessage(m))
      invokeRestart("muffleMessage")
    })
    expect_length(said, 1)
    expect_match(said, paste0("^'", path, "' ", expected), fixed = FALSE)
    expect_identical(rownames(cells), make.unique(symbols))
  }
  expect_silent(readCells(write_10x_dir(file.path(dir, "distinct"), fx)))
  skip_on_cran()
  run <- run_quenlorit(c("-k", "2", "-n", "3", shQuote(file.path(dir, "case1"))))
  expect_identical(run$status, 0L)
  expect_match(run$stderr, expected)
})

test_that("errors name the file and what is missing or not read", {
  skip_if_not_installed("Matrix")
  fx <- cells_fixture()
  dir <- tempfile("cells")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  file <- function(name) file.path(dir, name)
  hdf5 <- has_hdf5()
  # writer, layer, message; the writers that need HDF5 are marked
  cases <- list(
    list(function(f) f, NULL, "cannot read '.*nothing': no such file or directory"),
    list(function(f) { dir.create(f); f }, NULL, "it is a directory without matrix.mtx or matrix.mtx.gz"),
    list(function(f) { writeLines(c("gene,a,b", "x,1,2"), f); f }, NULL,
         "it looks like a text file \\(its first line is 'gene,a,b'.*the formats read are AnnData .h5ad files, 10x"),
    list(function(f) { saveRDS(list(1, 2), f); f }, NULL,
         "R data file holding an object of type list, which pcNetwork\\(\\) does not take"),
    list(function(f) { write_10x_dir(f, fx); gzip_lines(paste0("g", 1:5), file.path(f, "features.tsv.gz")); f },
         NULL, "features.tsv.gz' lists 5 genes, but '.*matrix.mtx.gz' has 6 rows"),
    list(function(f) { write_10x_dir(f, fx); unlink(file.path(f, "features.tsv.gz")); f }, NULL,
         "directory without its genes: it has matrix.mtx.gz but no features.tsv.gz"),
    list(function(f) write_10x_dir(f, fx), "counts", "layer is for AnnData and loom files"),
    list(hdf5 = TRUE, function(f) write_h5ad(f, fx, X = NULL, layers = list(counts = fx$counts)), NULL,
         "AnnData file without X \\(its main matrix\\); its layers are 'counts' \\(choose one with layer\\)"),
    list(hdf5 = TRUE, function(f) write_h5ad(f, fx, layers = list(counts = fx$counts)), "spliced",
         "has no layer 'spliced'; its layers are 'counts'"),
    list(hdf5 = TRUE, function(f) write_h5ad(f, fx), "raw", "has no raw/X \\(raw data\\) and no layer 'raw'; it has no layers"),
    list(hdf5 = TRUE, function(f) write_h5ad(f, fx, genes = paste0("G", 1:5)), NULL,
         "var of '.*' names 5 genes, but X has 6"),
    list(hdf5 = TRUE, function(f) { write_h5ad(f, fx); rhdf5::h5delete(f, "X/indptr"); f }, NULL,
         "X of '.*' is a sparse matrix without indptr"),
    list(hdf5 = TRUE, function(f) write_10x_h5(f, fx, version = 2, genomes = c("hg19", "mm10")), NULL,
         "matrices of 2 genomes, 'hg19', 'mm10'; choose one with layer"),
    list(hdf5 = TRUE, function(f) { rhdf5::h5createFile(f); h5_values(f, "matrix", fx$counts); f }, NULL,
         "an HDF5 file holding matrix, but neither an AnnData file"),
    list(hdf5 = TRUE, function(f) write_loom(f, fx, layers = list(spliced = fx$counts)), "unspliced",
         "a loom file without the layer 'unspliced'; its layers are 'spliced'"),
    list(hdf5 = TRUE, function(f) { write_loom(f, fx); rhdf5::h5delete(f, "col_attrs/CellID"); f }, NULL,
         "a loom file without the names of its cells \\(col_attrs/CellID\\)"),
    list(hdf5 = TRUE, function(f) {
      write_loom(f, fx)
      rhdf5::h5delete(f, "row_attrs/Gene")
      h5_values(f, "row_attrs/Gene", paste0("G", 1:5))
      f
    }, NULL, "row_attrs/Gene of '.*' names 5 genes, but matrix has 6")
  )
  for (i in seq_along(cases)) {
    case <- cases[[i]]
    if (isTRUE(case$hdf5) && !hdf5) next
    case$hdf5 <- NULL
    path <- case[[1]](file(if (i == 1) "nothing" else sprintf("case%02d", i)))
    connections <- length(getAllConnections())
    expect_error(readCells(path, layer = case[[2]]), case[[3]], label = case[[3]])
    expect_identical(length(getAllConnections()), connections, label = case[[3]])
    if (file.exists(path)) expect_identical(open_files(path), 0L, label = case[[3]])
  }
  expect_error(readCells(c("a", "b")), "path must be the name of a single file or directory")
  expect_error(readCells(file("case03"), layer = 2), "layer must be NULL or the name of a single layer, not 2")
})

test_that("the program reads an .h5ad file and a 10x directory by their content", {
  skip_on_cran()
  skip_if_no_hdf5()
  fx <- cells_fixture()
  dir <- tempfile("cells")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  h5ad <- write_h5ad(file.path(dir, "cells.h5ad"), fx, layers = list(counts = 3 * fx$counts))
  tenx <- write_10x_dir(file.path(dir, "filtered"), fx)
  regulators <- file.path(dir, "regulators.txt")
  writeLines(c("G1", "G3", "G4", "G6"), regulators)
  targets <- file.path(dir, "targets.txt")
  writeLines(c("G5", "G2"), targets)
  output <- file.path(dir, "out.csv")

  run <- run_quenlorit(c("-k", "2", "--layer", "counts", "--center", "--scale", "--regulators",
                         shQuote(regulators), "-o", shQuote(output), shQuote(h5ad)))
  expect_identical(run$status, 0L, label = run$stderr)
  expect_match(paste(run$stdout, collapse = " "),
               paste("Read 14 observations of 6 variables from '.*cells.h5ad'",
                     "\\(an AnnData file, layer 'counts', genes as variables\\)"))
  written <- as.matrix(read.csv(output, row.names = 1, check.names = FALSE))
  expect_equal(written, pcNetwork(t(3 * fx$counts), 2, regulators = c("G1", "G3", "G4", "G6"),
                                  center = TRUE, scale = TRUE), tolerance = 1e-10)

  run <- run_quenlorit(c("-k", "2", "--top", "7", "--targets", shQuote(targets), "-o", shQuote(output),
                         shQuote(tenx)))
  expect_identical(run$status, 0L, label = run$stderr)
  expect_match(paste(run$stdout, collapse = " "),
               "\\(a 10x Genomics directory, matrix.mtx.gz, genes as variables\\)")
  edges <- read.csv(output, stringsAsFactors = FALSE)
  expect_equal(edges, pcEdges(t(4 * fx$counts), 2, top = 7, targets = c("G5", "G2")), tolerance = 1e-10,
               ignore_attr = TRUE)

  # what the program refuses, in its own terms
  text <- file.path(dir, "data.csv")
  write.csv(t(fx$counts), text)
  refused <- list(
    list(c("--transpose", shQuote(h5ad)), "--transpose is for delimited text files; .* is an HDF5 file"),
    list(c("--layer", "spliced", shQuote(h5ad)), "has no layer 'spliced'; its layers are 'counts'"),
    list(c("--row-names", shQuote(h5ad)), "--row-names is for delimited text files; .* is a single-cell file"),
    list(c("--layer", "counts", shQuote(text)), "--layer is for AnnData .h5ad and loom files.*data.csv' is read as delimited text"))
  for (case in refused) {
    run <- run_quenlorit(case[[1]])
    expect_identical(run$status, 1L, label = case[[2]])
    expect_match(run$stderr, paste0("^quenlorit: .*", case[[2]]), label = case[[2]])
  }
})

test_that("the program sniffs a cell file once and reads it as pcNetwork(readCells()) does", {
  skip_if_no_hdf5()
  skip_if_not_installed("SingleCellExperiment")
  fx <- cells_fixture()
  dir <- tempfile("cells")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  files <- c(h5ad = write_h5ad(file.path(dir, "cells.h5ad"), fx), tenx = write_10x_dir(file.path(dir, "tenx"), fx))
  for (file in files) {
    output <- tempfile(fileext = ".csv", tmpdir = dir)
    counted <- Quenlorit:::counted(cli_here(c("-k", "2", "-q", "-o", output, file)))
    run <- counted$value
    expect_identical(run$status, 0L, label = run$stderr)
    expect_identical(counted$counts$cells_kind, 1L, label = file)
    # the container that readCells() returns, through the input stage's
    # adapter for containers (described once by the program, once by pcNetwork())
    expect_identical(counted$counts$container_input, 2L, label = file)
    expected <- pcNetwork(readCells(file), 2)
    written <- as.matrix(utils::read.csv(output, row.names = 1, check.names = FALSE))
    expect_identical(dimnames(written), dimnames(expected))
    expect_true(all(abs(written - expected) <= 1e-14 * abs(expected)), label = file)
  }
  # what the front door refuses, in the file's terms
  one <- fx
  one$counts <- fx$counts[1, , drop = FALSE]
  one$ids <- fx$ids[1]
  refused <- list(
    list(c("-k", "7", files[["h5ad"]]),
         "-k/--components must be a whole number from 1 to 5 for 14 observations of 6 variables (at most the number of observations and the number of variables - 1), not 7"),
    list(c("-k", "1", write_h5ad(file.path(dir, "one.h5ad"), one)),
         sprintf("'%s' holds 1 gene; the network needs at least 2", file.path(dir, "one.h5ad"))))
  for (case in refused) {
    run <- cli_here(case[[1]])
    expect_identical(run$status, 1L)
    expect_true(startsWith(run$stderr, paste0("quenlorit: ", case[[2]], "\n")), label = case[[2]])
  }
})
