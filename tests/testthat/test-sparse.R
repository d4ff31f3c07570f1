# Sparse and array-backed input: matrices of the Matrix package, DelayedArray
# and HDF5-backed matrices, and containers holding them as assays. With at
# least as many observations as variables they take the cross-product route,
# are read block by block and never made dense; by any route they must give
# the network of the same data held as a dense matrix.

cross_gap <- 1e-3

# The description of the data that pc_fast() takes.
data_of <- function(X, assay = NULL) Quenlorit:::network_input(X, 1, assay)$data

# Evaluates expr with the block size option set, restoring the option.
with_block_size <- function(size, expr) {
  op <- options(quenlorit.block.size = size)
  on.exit(options(op))
  expr
}

# How many blocks of observations the evaluation of expr read (sequential plan).
count_blocks <- function(expr) {
  blocks <- Quenlorit:::counted(expr)$counts$blocks_read
  if (is.null(blocks)) 0L else blocks
}

# An HDF5-backed copy of M in a new file (sparse: stored as a sparse dataset,
# read in sparse blocks).
hdf5_matrix <- function(M, sparse = FALSE) {
  HDF5Array::writeHDF5Array(M, tempfile(fileext = ".h5"), name = "m",
                            with.dimnames = TRUE, as.sparse = sparse)
}

# Counts of 40 cells (rows) x 8 genes, mostly zero.
counts_fixture <- function(seed = 320, m = 40, n = 8, rate = 0.9) {
  set.seed(seed)
  matrix(rpois(m * n, rate), m, n, dimnames = list(paste0("c", seq_len(m)), paste0("g", seq_len(n))))
}

# Sparse matrices of several classes with their dense equivalents (doubles,
# observations in rows) and the K at which every row is determined.
sparse_cases <- function() {
  M <- counts_fixture()
  S <- Matrix::Matrix(M + 0, sparse = TRUE)
  set.seed(321)
  symmetric <- crossprod(matrix(rbinom(12 * 12, 1, 0.25), 12, 12)) + diag(2, 12)
  dimnames(symmetric) <- list(paste0("s", 1:12), paste0("s", 1:12))
  triangular <- matrix(0, 9, 9, dimnames = list(NULL, paste0("t", 1:9)))
  triangular[upper.tri(triangular, diag = TRUE)] <- round(rnorm(45), 1)
  wide <- replace(matrix(rnorm(6 * 15), 6, 15), matrix(runif(90) < 0.5, 6, 15), 0)
  colnames(wide) <- paste0("w", 1:15)
  list(
    list(name = "dgCMatrix of counts", X = S, dense = M + 0, Ks = c(1, 3, 5)),
    list(name = "dgTMatrix", X = methods::as(S, "TsparseMatrix"), dense = M + 0, Ks = c(2, 4)),
    list(name = "dgRMatrix", X = methods::as(S, "RsparseMatrix"), dense = M + 0, Ks = c(2, 6)),
    list(name = "lgCMatrix (0/1)", X = Matrix::Matrix(M > 0, sparse = TRUE), dense = (M > 0) + 0,
         Ks = c(1, 3)),
    list(name = "ngCMatrix (pattern)",
         X = methods::as(methods::as(Matrix::Matrix(M > 0, sparse = TRUE), "nMatrix"), "CsparseMatrix"),
         dense = (M > 0) + 0, Ks = c(1, 3)),
    list(name = "dsCMatrix (symmetric)", X = Matrix::Matrix(symmetric, sparse = TRUE),
         dense = symmetric, Ks = c(1, 4, 9)),
    list(name = "dtCMatrix (triangular)", X = Matrix::Matrix(triangular, sparse = TRUE),
         dense = triangular, Ks = c(2, 5)),
    list(name = "dgCMatrix, wide 6 x 15, real values", X = Matrix::Matrix(wide, sparse = TRUE),
         dense = wide, Ks = c(1, 3, 6)),
    list(name = "dgCMatrix without dimnames", X = Matrix::Matrix(unname(M) + 0, sparse = TRUE),
         dense = unname(M + 0), Ks = 3),
    list(name = "dgeMatrix (dense Matrix)", X = Matrix::Matrix(M + 0, sparse = FALSE), dense = M + 0,
         Ks = 3)
  )
}

test_that("the fixtures are what they claim to be", {
  skip_if_not_installed("Matrix")
  expected <- c("dgCMatrix", "dgTMatrix", "dgRMatrix", "lgCMatrix", "ngCMatrix", "dsCMatrix",
                "dtCMatrix", "dgCMatrix", "dgCMatrix", "dgeMatrix")
  cases <- sparse_cases()
  expect_identical(vapply(cases, function(case) class(case$X)[1], ""), expected)
  for (case in cases) {
    expect_identical(unname(as.matrix(case$X) + 0), unname(case$dense), label = case$name)
    spectra <- reduced_spectra(case$dense)
    for (K in case$Ks) {
      expect_true(all(determined_rows(case$dense, K, gap = cross_gap, spectra = spectra)),
                  label = sprintf("%s, K = %d determined", case$name, K))
    }
  }
  # sparse enough to matter
  expect_lt(length(cases[[1]]$X@x), 0.7 * length(cases[[1]]$dense))
})

test_that("sparse matrices of every class give the dense matrix's network", {
  skip_if_not_installed("Matrix")
  for (case in sparse_cases()) {
    names <- colnames(case$dense)
    if (is.null(names)) names <- paste0("V", seq_len(ncol(case$dense)))
    # sparse data take the cross-product unless they have fewer observations
    # than variables
    tall <- nrow(case$dense) >= ncol(case$dense)
    route <- if (methods::is(case$X, "sparseMatrix") && tall) "crossprod" else "svd"
    for (K in case$Ks) {
      label <- sprintf("%s, K = %d", case$name, K)
      dense <- pcNetwork(case$dense, K, center = FALSE, scale = FALSE)
      A <- pcNetwork(case$X, K, center = FALSE, scale = FALSE)
      expect_identical(dimnames(A), list(names, names), label = label)
      expect_network_equal(A, dense, label = label)
      expect_identical(Quenlorit:::pc_fast(data_of(case$X), K)$route, route, label = label)
      expect_network_equal(pcNetwork(case$X, K, route = "crossprod", center = FALSE, scale = FALSE), dense,
                           label = paste(label, "crossprod route"))
      top <- 2 * ncol(case$dense)
      expect_identical(pcEdges(case$X, K, top, center = FALSE, scale = FALSE), topEdges(A, top),
                       label = paste(label, "edges"))
      # the SVD route and the exact engine make the same dense matrix
      expect_identical(pcNetwork(case$X, K, route = "svd", center = FALSE, scale = FALSE),
                       pcNetwork(case$dense, K, route = "svd", center = FALSE, scale = FALSE),
                       label = paste(label, "svd route"))
      expect_identical(pcNetwork(case$X, K, method = "exact", center = FALSE, scale = FALSE),
                       pcNetwork(case$dense, K, method = "exact", center = FALSE, scale = FALSE),
                       label = paste(label, "exact"))
    }
  }
  # against the definition, without going through a dense pcNetwork()
  S <- sparse_cases()[[1]]$X
  expect_network_equal(pcNetwork(S, 3, center = FALSE, scale = FALSE),
                       as_network(pcr_reference(as.matrix(S), 3), colnames(S)),
                       label = "dgCMatrix against svd()")
  expect_network_equal(pcNetwork(S, 7, center = FALSE, scale = FALSE),
                       as_network(ols_reference(as.matrix(S)), colnames(S)),
                       label = "dgCMatrix against lm.fit()")
})

test_that("zero columns and empty rows of a sparse matrix keep the dense structure", {
  skip_if_not_installed("Matrix")
  M <- counts_fixture(322, 30, 7)
  M[, 4] <- 0
  # rows without entries add nothing to X'X
  M[c(3, 8, 20), ] <- 0
  S <- Matrix::Matrix(M + 0, sparse = TRUE)
  for (K in c(1, 3, 5)) {
    A <- pcNetwork(S, K, center = FALSE, scale = FALSE)
    expect_identical(unname(A[4, ]), numeric(7), label = sprintf("K = %d", K))
    expect_lte(max(abs(A[, 4])), 1e-12 * max(abs(A)))
    reference <- pcNetwork(M[-c(3, 8, 20), ] + 0, K, route = "svd", center = FALSE, scale = FALSE)
    determined <- which(determined_rows(M, K, gap = cross_gap))
    expect_network_equal(A, reference, rows = determined,
                         label = sprintf("without the empty rows, K = %d", K))
    # one observation per block: some blocks hold no entries
    expect_network_equal(with_block_size(1, pcNetwork(S, K, center = FALSE, scale = FALSE)), reference,
                         rows = determined,
                         label = sprintf("blocks of one row, K = %d", K))
  }

  # no entries at all: what the dense zero matrix gives, warning included
  for (shape in list(c(10, 4), c(3, 6))) {
    empty <- Matrix::Matrix(0, shape[1], shape[2], sparse = TRUE)
    zero <- matrix(0, shape[1], shape[2])
    label <- sprintf("%d x %d without entries", shape[1], shape[2])
    for (route in c("auto", "crossprod")) {
      sparse <- tryCatch(network_with_warnings(empty, 2, "fast", route = route), error = identity)
      if (inherits(sparse, "error")) {
        fail(sprintf("%s, %s route: %s", label, route, conditionMessage(sparse)))
        next
      }
      dense <- network_with_warnings(zero, 2, "fast", route = "svd")
      expect_identical(sparse$warnings, dense$warnings, label = paste(label, route))
      problem <- finiteness_mismatch(sparse$value, dense$value)
      expect(is.null(problem), sprintf("%s, %s route: %s", label, route,
                                       sub("under exact", "for the dense matrix", problem)))
    }
  }
})

test_that("the block size changes nothing beyond rounding", {
  skip_if_not_installed("Matrix")
  M <- counts_fixture(323)
  S <- Matrix::Matrix(M + 0, sparse = TRUE)
  inputs <- list(
    list(name = "dgCMatrix", X = S, m = 40),
    list(name = "dense, cross-product route", X = M + 0, m = 40, route = "crossprod")
  )
  if (requireNamespace("SingleCellExperiment", quietly = TRUE)) {
    # a container's sparse assay: cells are its columns
    sce <- SingleCellExperiment::SingleCellExperiment(list(counts = Matrix::t(S)))
    inputs <- c(inputs, list(list(name = "sparse assay", X = sce, m = 40)))
  }
  if (requireNamespace("HDF5Array", quietly = TRUE)) {
    H <- hdf5_matrix(M + 0)
    on.exit(unlink(HDF5Array::path(H)))
    inputs <- c(inputs, list(list(name = "HDF5Matrix", X = H, m = 40)))
  }
  for (input in inputs) {
    route <- if (is.null(input$route)) "auto" else input$route
    reference <- pcNetwork(input$X, 3, route = route)
    reference_edges <- pcEdges(input$X, 3, 20, route = route)
    for (size in c(1, 7, input$m, 1e6)) {
      label <- sprintf("%s, block size %g", input$name, size)
      blocks <- count_blocks(A <- with_block_size(size, pcNetwork(input$X, 3, route = route)))
      expect_identical(blocks, as.integer(ceiling(input$m / min(size, input$m))), label = label)
      expect_network_equal(A, reference, tol = 1e-12, label = label)
      edges <- with_block_size(size, pcEdges(input$X, 3, 20, route = route))
      expect_identical(edges[c("target", "predictor")], reference_edges[c("target", "predictor")],
                       label = label)
      expect_equal(edges$coefficient, reference_edges$coefficient, tolerance = 1e-12, label = label)
    }
  }
})

test_that("a sparse matrix in a file is cut into blocks by its stored values, as in memory", {
  skip_if_not_installed("HDF5Array")
  skip_if_not_installed("SummarizedExperiment")
  # 200 genes x 150,000 cells, a tenth of the values stored: 3e6 values, two
  # blocks of about 2^21; counted as if dense, 15 blocks
  set.seed(41)
  S <- Matrix::rsparsematrix(200, 150000, density = 0.1)
  dimnames(S) <- list(sprintf("g%d", 1:200), sprintf("c%d", 1:150000))
  file <- tempfile(fileext = ".h5ad")
  on.exit(unlink(file))
  rhdf5::h5createFile(file)
  h5_attributes(file, "/", list(`encoding-type` = "anndata", `encoding-version` = "0.1.0"))
  suppressMessages(write_h5ad_matrix(file, "X", S, "csr"))
  write_h5ad_frame(file, "obs", colnames(S), "n", rep(1, ncol(S)))
  write_h5ad_frame(file, "var", rownames(S), "n", rep(1, nrow(S)))
  expect_identical(count_blocks(A <- pcNetwork(readCells(file), 3)), 2L)
  expect_identical(count_blocks(B <- pcNetwork(SummarizedExperiment::SummarizedExperiment(list(x = S)), 3)), 2L)
  expect_network_equal(A, B, tol = 1e-12, label = "the file against memory")
})

test_that("a large, very sparse matrix is never made dense", {
  skip_if_not_installed("Matrix")
  skip_on_cran()
  # 2e5 x 50 (80 MB dense) with 1e5 entries in 5000 rows
  set.seed(324)
  m <- 2e5
  n <- 50
  rows <- sort(sample(m, 5000))
  S <- Matrix::sparseMatrix(i = rep(rows, each = 20), j = as.vector(replicate(5000, sample(n, 20))),
                            x = rnorm(1e5), dims = c(m, n))
  dense_mb <- m * n * 8 / 2^20
  pcNetwork(S[rows[1:100], ], 2, center = FALSE, scale = FALSE)   # loads what the route needs
  before <- gc(reset = TRUE)
  A <- pcNetwork(S, 3, center = FALSE, scale = FALSE)
  edges <- pcEdges(S, 3, 25, center = FALSE, scale = FALSE)
  after <- gc()
  # R's peak heap (vector cells, MB) during the calls
  peak <- after[2, 6] - before[2, 2]
  expect_lt(peak, dense_mb / 4)
  # the empty rows add nothing to X'X: the network is that of the other rows
  expect_network_equal(A, pcNetwork(as.matrix(S[rows, ]), 3, route = "svd", center = FALSE, scale = FALSE),
                       rows = which(determined_rows(as.matrix(S[rows, ]), 3, gap = cross_gap)))
  expect_identical(edges, topEdges(A, 25))
})

test_that("a non-finite value in a sparse matrix gets the dense matrix's error", {
  skip_if_not_installed("Matrix")
  M <- counts_fixture(325, 12, 5) + 0
  cases <- list(
    list("one NA", replace(M, cbind(4, 2), NA)),
    # column-major order decides which comes first
    list("Inf before an NA", replace(M, cbind(c(9, 2), c(1, 3)), c(Inf, NA))),
    list("NaN and -Inf", replace(M, cbind(c(5, 1), c(4, 4)), c(NaN, -Inf))),
    list("without dimnames", unname(replace(M, cbind(12, 5), NA)))
  )
  for (case in cases) {
    S <- Matrix::Matrix(case[[2]], sparse = TRUE)
    dense <- caught(pcNetwork(case[[2]], 2))
    expect_match(conditionMessage(dense), "^X must hold finite values only")
    for (call in list(function(X) pcNetwork(X, 2), function(X) pcEdges(X, 2, 5),
                      function(X) pcNetwork(X, 2, route = "svd"))) {
      expect_identical(conditionMessage(caught(call(S))), conditionMessage(dense), label = case[[1]])
    }
    expect_identical(conditionMessage(caught(pcNetwork(methods::as(S, "TsparseMatrix"), 2))),
                     conditionMessage(dense), label = paste(case[[1]], "dgTMatrix"))
  }
  # in a container, positions are the assay's: genes in rows
  skip_if_not_installed("SingleCellExperiment")
  bad <- t(cases[[2]][[2]])
  sparse <- SingleCellExperiment::SingleCellExperiment(list(counts = Matrix::Matrix(bad, sparse = TRUE)))
  dense <- SingleCellExperiment::SingleCellExperiment(list(counts = bad))
  message <- conditionMessage(caught(pcNetwork(dense, 2)))
  expect_match(message, "the first \\(NA\\) at row 3 \\('g3'\\), column 2 \\('c2'\\)$")
  expect_identical(conditionMessage(caught(pcNetwork(sparse, 2))), message)
  expect_identical(conditionMessage(caught(pcEdges(sparse, 2, 5))), message)
})

# A SingleCellExperiment of 8 genes x 40 cells: sparse counts and HDF5-backed
# log counts, with the dense assays they hold.
sce_fixture <- function() {
  counts <- t(counts_fixture(326))
  logcounts <- log1p(counts)
  H <- hdf5_matrix(logcounts)
  sce <- SingleCellExperiment::SingleCellExperiment(
    list(counts = Matrix::Matrix(counts + 0, sparse = TRUE), logcounts = H))
  list(sce = sce, counts = counts + 0, logcounts = logcounts, file = HDF5Array::path(H))
}

test_that("sparse and HDF5-backed assays give the network of the transposed assay", {
  skip_if_not_installed("SingleCellExperiment")
  skip_if_not_installed("HDF5Array")
  fixture <- sce_fixture()
  on.exit(unlink(fixture$file))
  sce <- fixture$sce
  expect_s4_class(SummarizedExperiment::assay(sce, "counts"), "dgCMatrix")
  expect_s4_class(SummarizedExperiment::assay(sce, "logcounts"), "DelayedMatrix")
  genes <- rownames(fixture$counts)
  for (K in c(1, 3, 6)) {
    for (assay in list("counts", "logcounts", 2L)) {
      dense <- t(if (identical(assay, "counts")) fixture$counts else fixture$logcounts)
      label <- sprintf("assay %s, K = %d", assay, K)
      expect_true(all(determined_rows(dense, K, gap = cross_gap)), label = paste(label, "determined"))
      A <- pcNetwork(sce, K, assay = assay, center = FALSE, scale = FALSE)
      expect_identical(dimnames(A), list(genes, genes), label = label)
      expect_network_equal(A, pcNetwork(dense, K, route = "svd", center = FALSE, scale = FALSE), label = label)
      expect_identical(Quenlorit:::pc_fast(data_of(sce, assay), K)$route, "crossprod", label = label)
      expect_identical(pcEdges(sce, K, 15, assay = assay, center = FALSE, scale = FALSE), topEdges(A, 15),
                       label = label)
    }
  }
  expect_identical(pcNetwork(sce, 3, center = FALSE, scale = FALSE),
                   pcNetwork(sce, 3, assay = "counts", center = FALSE, scale = FALSE))
  # a sparse assay without gene names: V1 ... V8, and nothing printed
  unnamed <- suppressMessages(SingleCellExperiment::SingleCellExperiment(
    list(counts = Matrix::Matrix(unname(fixture$counts), sparse = TRUE))))
  expect_silent(A <- pcNetwork(unnamed, 3, center = FALSE, scale = FALSE))
  expect_identical(dimnames(A), list(paste0("V", 1:8), paste0("V", 1:8)))
  expect_network_equal(A, pcNetwork(t(unname(fixture$counts)), 3, center = FALSE, scale = FALSE),
                       label = "unnamed sparse assay")
  expect_network_equal(pcNetwork(sce, 3, assay = "logcounts", center = FALSE, scale = FALSE),
                       as_network(pcr_reference(t(fixture$logcounts), 3), genes),
                       label = "HDF5 assay against svd()")
})

test_that("DelayedMatrix input, cells in rows, gives the dense matrix's network", {
  skip_if_not_installed("DelayedArray")
  skip_if_not_installed("HDF5Array")
  skip_if_not_installed("Matrix")
  M <- counts_fixture(327)
  files <- character()
  on.exit(unlink(files))
  hdf5 <- function(M, sparse = FALSE) {
    H <- hdf5_matrix(M, sparse)
    files <<- c(files, HDF5Array::path(H))
    H
  }
  cases <- list(
    list("HDF5Matrix", hdf5(log1p(M)), log1p(M)),
    list("sparse HDF5Matrix", hdf5(M + 0, sparse = TRUE), M + 0),
    list("delayed operations on an HDF5Matrix", 2 * log1p(hdf5(M + 0)) - 1, 2 * log1p(M) - 1),
    list("in-memory DelayedMatrix of integers", DelayedArray::DelayedArray(M), M + 0),
    list("in-memory DelayedMatrix of logicals", DelayedArray::DelayedArray(M > 1), (M > 1) + 0),
    list("DelayedMatrix over a dgCMatrix", DelayedArray::DelayedArray(Matrix::Matrix(M + 0, sparse = TRUE)),
         M + 0),
    list("transposed HDF5Matrix", t(hdf5(t(log1p(M)))), log1p(M)),
    list("unnamed DelayedMatrix", DelayedArray::DelayedArray(unname(log1p(M))), unname(log1p(M)))
  )
  expect_true(DelayedArray::is_sparse(cases[[2]][[2]]))
  for (case in cases) {
    expect_s4_class(case[[2]], "DelayedMatrix")
    names <- colnames(case[[3]])
    if (is.null(names)) names <- paste0("V", seq_len(ncol(case[[3]])))
    for (K in c(2, 5)) {
      label <- sprintf("%s, K = %d", case[[1]], K)
      expect_true(all(determined_rows(case[[3]], K, gap = cross_gap)), label = paste(label, "determined"))
      A <- with_block_size(9, pcNetwork(case[[2]], K))
      expect_identical(dimnames(A), list(names, names), label = label)
      expect_network_equal(A, pcNetwork(case[[3]], K, route = "svd"), label = label)
      expect_identical(Quenlorit:::pc_fast(data_of(case[[2]]), K)$route, "crossprod", label = label)
      expect_identical(with_block_size(9, pcEdges(case[[2]], K, 12)), topEdges(A, 12), label = label)
    }
  }
})

test_that("an HDF5 file deleted from under its matrix is a clear error", {
  skip_if_not_installed("SingleCellExperiment")
  skip_if_not_installed("HDF5Array")
  fixture <- sce_fixture()
  sce <- fixture$sce
  se <- SummarizedExperiment::SummarizedExperiment(
    list(counts = SummarizedExperiment::assay(sce, "counts"),
         logcounts = SummarizedExperiment::assay(sce, "logcounts")))
  direct <- hdf5_matrix(t(fixture$logcounts))
  unlink(c(fixture$file, HDF5Array::path(direct)))
  message <- "^assay 'logcounts' of X could not be read: (.|\n)*does not exist"
  for (X in list(sce, se)) {
    label <- class(X)[1]
    expect_error(pcNetwork(X, 2, assay = "logcounts"), message, label = label)
    expect_error(pcEdges(X, 2, 5, assay = "logcounts"), message, label = label)
    expect_error(pcNetwork(X, 2, assay = 2), "^assay 'logcounts' of X could not be read", label = label)
    expect_error(pcNetwork(X, 2, assay = "logcounts", route = "svd"), message, label = label)
    expect_error(pcNetwork(X, 2, assay = "logcounts", method = "exact"), message, label = label)
  }
  # a DelayedMatrix given directly is X itself
  for (call in list(function(X) pcNetwork(X, 2), function(X) pcEdges(X, 2, 5))) {
    expect_match(conditionMessage(caught(call(direct))), "^X could not be read: (.|\n)*does not exist",
                 label = "the error for a DelayedMatrix given directly")
  }

  # the in-memory counts assay does not depend on the deleted file
  expected <- pcNetwork(t(fixture$counts), 2)
  for (X in list(sce, se)) {
    label <- sprintf("%s, assay 'counts'", class(X)[1])
    A <- tryCatch(pcNetwork(X, 2, assay = "counts"), error = conditionMessage)
    expect_true(is.matrix(A), label = label)
    if (is.matrix(A)) expect_network_equal(A, expected, tol = 1e-12, label = label)
  }
})

test_that("a non-finite value in an HDF5-backed matrix gets the dense matrix's error, whatever the blocks", {
  skip_if_not_installed("SingleCellExperiment")
  skip_if_not_installed("HDF5Array")
  SCE <- SingleCellExperiment::SingleCellExperiment
  logcounts <- log1p(t(counts_fixture(328)))
  files <- character()
  on.exit(unlink(files))
  hdf5 <- function(M, sparse = FALSE) {
    H <- hdf5_matrix(M, sparse)
    files <<- c(files, HDF5Array::path(H))
    H
  }
  # genes x cells: observations are columns, read in blocks of columns
  bad <- replace(logcounts, cbind(c(5, 1, 3), c(2, 30, 30)), c(NA, Inf, NaN))
  # cells x genes: observations are rows; the first value in column-major
  # order (row 30, column 1) lies in a later block than another (row 2,
  # column 5)
  rows_bad <- replace(t(logcounts), cbind(c(30, 2), c(1, 5)), c(NA, -Inf))
  counts_bad <- replace(t(counts_fixture(328)) + 0, cbind(c(7, 2), c(1, 3)), c(Inf, NA))
  cases <- list(
    list("HDF5 assay", SCE(list(counts = hdf5(bad))), SCE(list(counts = bad)),
         "3 NA, NaN or infinite values, the first \\(NA\\) at row 5 \\('g5'\\), column 2 \\('c2'\\)$"),
    list("sparse HDF5 assay", SCE(list(counts = hdf5(counts_bad, sparse = TRUE))),
         SCE(list(counts = counts_bad)),
         "2 NA, NaN or infinite values, the first \\(Inf\\) at row 7 \\('g7'\\), column 1 \\('c1'\\)$"),
    list("HDF5Matrix, cells in rows", hdf5(rows_bad), rows_bad,
         "2 NA, NaN or infinite values, the first \\(NA\\) at row 30 \\('c30'\\), column 1 \\('g1'\\)$"),
    list("sparse HDF5Matrix, cells in rows", hdf5(t(counts_bad), sparse = TRUE), t(counts_bad),
         "the first \\(NA\\) at row 3 \\('c3'\\), column 2 \\('g2'\\)$")
  )
  for (case in cases) {
    message <- conditionMessage(caught(pcNetwork(case[[3]], 2)))
    expect_match(message, "^X must hold finite values only; it has ")
    expect_match(message, case[[4]], label = case[[1]])
    for (size in c(1, 4, 40)) {
      label <- sprintf("%s, block size %d", case[[1]], size)
      expect_identical(conditionMessage(caught(with_block_size(size, pcNetwork(case[[2]], 2)))), message,
                       label = label)
      expect_identical(conditionMessage(caught(with_block_size(size, pcEdges(case[[2]], 2, 5)))), message,
                       label = label)
    }
  }
})

test_that("results are identical under a multisession plan", {
  skip_on_cran()
  skip_if_not_installed("Matrix")
  S <- Matrix::Matrix(counts_fixture(329, 60, 9) + 0, sparse = TRUE)
  op <- options(quenlorit.block.size = 5)
  on.exit(options(op))
  run <- function() {
    out <- list(network = pcNetwork(S, 3), edges = pcEdges(S, 3, 30),
                fast = Quenlorit:::pc_fast(data_of(S), 3),
                fast_edges = Quenlorit:::pc_fast(data_of(S), 3, top = 30),
                bad = conditionMessage(caught(pcNetwork(replace(S, cbind(c(44, 3), c(2, 7)), NA), 3))))
    if (!is.null(fixture)) {
      out$hdf5 <- pcNetwork(fixture$sce, 3, assay = "logcounts")
      out$hdf5_edges <- pcEdges(fixture$sce, 3, 20, assay = "logcounts")
      out$hdf5_bad <- conditionMessage(caught(pcNetwork(bad_sce, 3)))
      # 1.6 MB on disk, read in 7 blocks: with futures' globals limited to
      # 200 kB, only workers that read their blocks themselves, and get the
      # matrix without its 1.3 MB of names, can finish
      olimit <- options(future.globals.maxSize = 2e5)
      on.exit(options(olimit))
      out$hdf5_large <- tryCatch(with_block_size(3000, pcNetwork(large, 3)), error = conditionMessage)
    }
    out
  }
  fixture <- NULL
  if (requireNamespace("SingleCellExperiment", quietly = TRUE) &&
      requireNamespace("HDF5Array", quietly = TRUE)) {
    fixture <- sce_fixture()
    bad <- replace(fixture$logcounts, cbind(c(4, 2), c(33, 12)), c(NA, Inf))
    bad_h5 <- hdf5_matrix(bad)
    bad_sce <- SingleCellExperiment::SingleCellExperiment(list(logcounts = bad_h5))
    set.seed(331)
    large <- hdf5_matrix(normal_matrix(20000, 10))
    # its cells' names alone are above the limit: the workers go without them
    rownames(large) <- sprintf("cell%05d", seq_len(20000))
    on.exit(unlink(c(fixture$file, HDF5Array::path(bad_h5), HDF5Array::path(large))), add = TRUE)
  }
  sequential <- run()
  if (!is.null(fixture)) expect_true(is.matrix(sequential$hdf5_large))
  expect_match(sequential$bad, "the first \\(NA\\) at row 44 \\('c44'\\), column 2 \\('g2'\\)$")

  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  expect_equal(future::nbrOfWorkers(), 2)
  # the workers load the array packages, and say so
  parallel <- suppressPackageStartupMessages(run())
  for (name in names(sequential)) {
    expect_identical(parallel[[name]], sequential[[name]], label = name)
  }
})

test_that("bad block sizes and K out of range are clear errors", {
  skip_if_not_installed("Matrix")
  M <- counts_fixture(330, 15, 6)
  S <- Matrix::Matrix(M + 0, sparse = TRUE)
  inputs <- list(sparse = list(S, "auto"), dense = list(M, "crossprod"))
  if (requireNamespace("DelayedArray", quietly = TRUE)) {
    inputs$delayed <- list(DelayedArray::DelayedArray(M), "auto")
  }
  for (bad in list(0, -1, "a", NA, Inf, c(2, 3), TRUE, 2.5)) {
    for (input in names(inputs)) {
      label <- sprintf("%s input, block size %s", input, deparse(bad))
      X <- inputs[[input]][[1]]
      route <- inputs[[input]][[2]]
      expect_error(with_block_size(bad, pcNetwork(X, 2, route = route)),
                   "^option quenlorit.block.size must be a whole number of at least 1, not ", label = label)
      expect_error(with_block_size(bad, pcEdges(X, 2, 5, route = route)),
                   "^option quenlorit.block.size must be a whole number of at least 1, not ", label = label)
    }
  }
  expect_error(with_block_size(0, pcNetwork(S, 2)), "at least 1, not 0$")
  expect_error(with_block_size("a", pcNetwork(S, 2)), "at least 1, not \"a\"$")
  expect_error(with_block_size(c(2, 3), pcNetwork(S, 2)), "at least 1, not a value of length 2$")

  # K's bound in the terms of what was passed: a matrix has its variables in
  # columns, a container in rows
  wide <- Matrix::Matrix(matrix(rpois(36, 2), 4, 9) + 0, sparse = TRUE)
  expect_error(pcNetwork(wide, 5),
               "^K must be a whole number from 1 to 4 for this X \\(min\\(nrow\\(X\\), ncol\\(X\\) - 1\\) = 4\\), not 5$")
  expect_error(pcNetwork(S, 6), "from 1 to 5 .*= 5\\), not 6$")
  skip_if_not_installed("SingleCellExperiment")
  SCE <- SingleCellExperiment::SingleCellExperiment
  genes_in_rows <- SCE(list(counts = Matrix::t(S)))   # 6 genes x 15 cells
  expect_error(pcNetwork(genes_in_rows, 6),
               "^K must be a whole number from 1 to 5 for this X \\(min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 5\\), not 6$")
  expect_error(pcEdges(genes_in_rows, 6, 5), "min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 5\\), not 6$")
  expect_error(pcNetwork(suppressMessages(SCE(list(counts = Matrix::t(wide)))), 5), "from 1 to 4 .*= 4\\), not 5$")
  skip_if_not_installed("HDF5Array")
  H <- hdf5_matrix(matrix(rnorm(40), 10, 4, dimnames = list(paste0("g", 1:10), NULL)))
  on.exit(unlink(HDF5Array::path(H)))
  few_cells <- SCE(list(logcounts = H))   # 10 genes x 4 cells
  expect_error(pcNetwork(few_cells, 5),
               "^K must be a whole number from 1 to 4 for this X \\(min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 4\\), not 5$")
  expect_identical(dim(pcNetwork(few_cells, 4, center = FALSE, scale = FALSE)), c(10L, 10L))

  # array-backed data of a type that is not numbers
  words <- DelayedArray::DelayedArray(matrix("a", 5, 3))
  expect_error(pcNetwork(words, 1), "^X must be numeric, integer or logical; it is a character DelayedMatrix$")
  expect_error(pcNetwork(SCE(list(counts = Matrix::t(S), words = DelayedArray::DelayedArray(matrix("a", 6, 15)))),
                         1, assay = "words"),
               "^assay 'words' of X must be numeric, integer or logical; it is a character DelayedMatrix$")
})
