# Bioconductor containers hold genes in rows and samples (or cells) in columns;
# the network is among the genes, so a container must give exactly the network
# of the transpose of its chosen assay.

# 6 genes x 15 samples, with gene and sample names.
container_fixture <- function(seed = 71) {
  set.seed(seed)
  M <- matrix(rnorm(6 * 15), 6, 15,
              dimnames = list(paste0("g", 1:6), paste0("s", 1:15)))
  M
}

test_that("a SummarizedExperiment gives the network of its transposed assay", {
  skip_if_not_installed("SummarizedExperiment")
  M <- container_fixture()
  se <- SummarizedExperiment::SummarizedExperiment(list(expr = M))
  for (method in c("fast", "exact")) {
    A <- pcNetwork(se, 2, method = method, center = FALSE, scale = FALSE)
    expect_identical(A, pcNetwork(t(M), 2, method = method, center = FALSE, scale = FALSE), label = method)
    expect_identical(dimnames(A), list(rownames(M), rownames(M)), label = method)
  }
  # against the definition: row i regresses gene i on the other genes
  A <- pcNetwork(se, 2, method = "exact", center = FALSE, scale = FALSE)
  expect_equal(t(vapply(1:6, function(i) A[i, -i], numeric(5))), pcr_reference(t(M), 2),
               tolerance = 1e-10, ignore_attr = TRUE)

  # without gene names the variables are V1 ... V6, as for an unnamed matrix
  unnamed <- SummarizedExperiment::SummarizedExperiment(list(expr = unname(M)))
  expect_identical(dimnames(pcNetwork(unnamed, 2, center = FALSE, scale = FALSE)),
                   list(paste0("V", 1:6), paste0("V", 1:6)))
  expect_identical(pcNetwork(unnamed, 2, center = FALSE, scale = FALSE),
                   pcNetwork(t(unname(M)), 2, center = FALSE, scale = FALSE))

  # a RangedSummarizedExperiment is a SummarizedExperiment too
  ranges <- GenomicRanges::GRanges("chr1", IRanges::IRanges(start = 1:6 * 100, width = 50))
  rse <- SummarizedExperiment::SummarizedExperiment(list(expr = M), rowRanges = ranges)
  expect_s4_class(rse, "RangedSummarizedExperiment")
  expect_identical(pcNetwork(rse, 2, center = FALSE, scale = FALSE),
                   pcNetwork(t(M), 2, center = FALSE, scale = FALSE))
})

test_that("the assay is chosen by name or by index, the first by default", {
  skip_if_not_installed("SummarizedExperiment")
  M <- container_fixture()
  assays <- list(raw = M, squared = M^2, shifted = M + 3)
  se <- SummarizedExperiment::SummarizedExperiment(assays)
  expected <- lapply(assays, function(a) pcNetwork(t(a), 2))
  expect_identical(pcNetwork(se, 2), expected$raw)
  expect_identical(pcNetwork(se, 2, assay = "squared"), expected$squared)
  expect_identical(pcNetwork(se, 2, assay = "shifted"), expected$shifted)
  expect_identical(pcNetwork(se, 2, assay = 2), expected$squared)
  expect_identical(pcNetwork(se, 2, assay = 3L), expected$shifted)
  expect_identical(pcNetwork(se, 2, assay = 1, method = "exact"),
                   pcNetwork(t(M), 2, method = "exact"))

  # assays without names are reached by index
  unnamed <- SummarizedExperiment::SummarizedExperiment(unname(assays))
  expect_null(SummarizedExperiment::assayNames(unnamed))
  expect_identical(pcNetwork(unnamed, 2, assay = 3), expected$shifted)
})

test_that("sparse and delayed assays give the dense result", {
  skip_if_not_installed("SingleCellExperiment")
  skip_if_not_installed("Matrix")
  set.seed(72)
  # counts, mostly zero, as single-cell data are
  counts <- matrix(rpois(6 * 15, 0.8), 6, 15,
                   dimnames = list(paste0("g", 1:6), paste0("c", 1:15)))
  sparse <- Matrix::Matrix(counts + 0, sparse = TRUE)
  expect_s4_class(sparse, "dgCMatrix")
  sce <- SingleCellExperiment::SingleCellExperiment(
    list(counts = sparse, logcounts = log1p(counts)))
  expect_s4_class(SummarizedExperiment::assay(sce, "counts"), "dgCMatrix")
  # the sparse assay takes the cross-product route, or through the SVD route
  # gives the dense result exactly
  expect_identical(pcNetwork(sce, 2, method = "exact"), pcNetwork(t(counts + 0), 2, method = "exact"))
  expect_identical(pcNetwork(sce, 2, route = "svd"), pcNetwork(t(counts + 0), 2))
  expect_network_equal(pcNetwork(sce, 2), pcNetwork(t(counts + 0), 2), tol = 1e-12)
  expect_identical(pcNetwork(sce, 2, assay = "logcounts"), pcNetwork(t(log1p(counts)), 2))
  # integer counts stored densely give the same network as the doubles
  dense <- SingleCellExperiment::SingleCellExperiment(list(counts = counts))
  expect_type(SummarizedExperiment::assay(dense), "integer")
  expect_identical(pcNetwork(dense, 2), pcNetwork(sce, 2, route = "svd"))

  skip_if_not_installed("DelayedArray")
  delayed <- SummarizedExperiment::SummarizedExperiment(
    list(expr = DelayedArray::DelayedArray(log1p(counts))))
  expect_s4_class(SummarizedExperiment::assay(delayed), "DelayedMatrix")
  expect_identical(pcNetwork(delayed, 2, route = "svd"), pcNetwork(t(log1p(counts)), 2))
  expect_network_equal(pcNetwork(delayed, 2), pcNetwork(t(log1p(counts)), 2), tol = 1e-12)
})

test_that("bad assay choices and unusable assays get clear errors", {
  skip_if_not_installed("SummarizedExperiment")
  SE <- SummarizedExperiment::SummarizedExperiment
  M <- container_fixture()
  se <- SE(list(counts = M, logcounts = M))
  with_assay <- function(a) SE(list(odd = a))
  with_na <- M
  with_na[2, 3] <- NA
  cases <- list(
    list(se, "tpm", "assay 'tpm' is not an assay of X; its assays are 'counts', 'logcounts'$"),
    list(se, "Counts", "assay 'Counts' is not an assay of X"),
    list(se, 3, "assay index 3 is out of range: X has 2 assays$"),
    list(se, 0, "assay index 0 is out of range"),
    list(se, -1, "assay index -1 is out of range"),
    list(se, 1e10, "assay index 1e\\+10 is out of range"),
    list(SE(list(only = M)), 2, "out of range: X has 1 assay$"),
    list(se, 1.5, "assay must be NULL \\(the first assay\\), a single assay name or a single whole-number index, not 1.5$"),
    list(se, NA, "whole-number index, not NA$"),
    list(se, NA_character_, "not NA$"),
    list(se, NA_integer_, "not NA$"),
    list(se, Inf, "not Inf$"),
    list(se, TRUE, "not TRUE$"),
    list(se, "", "whole-number index, not \"\"$"),
    list(se, c("counts", "logcounts"), "not a value of length 2$"),
    list(se, character(0), "not a value of length 0$"),
    list(se, list("counts"), "not of type list$"),
    list(se, factor("counts"), "not a factor$"),
    list(se, identity, "not a function$"),
    list(SE(unname(list(M, M))), "counts",
         "assay 'counts' is not an assay of X; X's assays have no names; choose one by index \\(X has 2 assays\\)"),
    list(SE(colData = S4Vectors::DataFrame(row.names = paste0("s", 1:3))), NULL,
         "X has no assays; a SummarizedExperiment needs at least one"),
    list(SE(list(tab = S4Vectors::DataFrame(matrix(1, 6, 3)))), NULL,
         "assay 'tab' of X is a table \\(an object of class 'DFrame'\\), not a matrix"),
    list(SE(list(tab = as.data.frame(matrix(1, 6, 3)))), NULL, "assay 'tab' of X is a table"),
    list(with_assay(array(1, c(6, 3, 2))), NULL,
         "assay 'odd' of X must be a genes x samples matrix; it has 3 dimensions"),
    list(SE(list(M, words = matrix("a", 6, 15))), 2,
         "assay 'words' of X must be numeric, integer or logical; it is a character matrix"),
    list(SE(unname(list(M, matrix(1i, 6, 15)))), 2, "assay 2 of X must be numeric.*complex matrix"),
    # positions are those of the container: genes in rows, samples in columns
    list(SE(list(counts = M, bad = with_na)), "bad",
         "it has 1 NA, NaN or infinite value, the first \\(NA\\) at row 2 \\('g2'\\), column 3 \\('s3'\\)$"),
    list(with_assay(M[1, , drop = FALSE]), NULL,
         "X must have at least 2 rows \\(genes or other features\\); it has 1$"),
    list(with_assay(M[, 0]), NULL, "X has no columns \\(samples or cells\\)")
  )
  for (case in cases) {
    label <- paste(deparse(case[[3]]), collapse = "")
    expect_error(pcNetwork(case[[1]], 1, assay = case[[2]]), case[[3]], label = label)
    expect_error(pcEdges(case[[1]], 1, 5, assay = case[[2]]), case[[3]], label = label)
  }
  # K's bound is stated in the container's own terms: 15 samples, 6 genes
  expect_error(pcNetwork(se, 6), "K must be a whole number from 1 to 5 for this X \\(min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 5\\), not 6")
})

test_that("assay is refused for anything but a container", {
  X <- t(container_fixture())
  cases <- list(
    list(X, "assay is only used with a SummarizedExperiment, SingleCellExperiment, Seurat object or ExpressionSet; X is a double matrix$"),
    list(as.data.frame(X), "X is an object of class 'data.frame'$"),
    list(1:5, "X is an integer vector$")
  )
  # S4 matrices are not containers
  if (requireNamespace("Matrix", quietly = TRUE)) {
    cases <- c(cases, list(list(Matrix::Matrix(X, sparse = TRUE), "X is an object of class 'dgCMatrix'$")))
  }
  for (case in cases) {
    expect_error(pcNetwork(case[[1]], 2, assay = "counts"), case[[2]])
    expect_error(pcEdges(case[[1]], 2, 5, assay = 1), case[[2]])
  }
  # NULL is the default and changes nothing
  expect_identical(pcNetwork(X, 2, assay = NULL), pcNetwork(X, 2))
})

test_that("pcEdges() on a container lists the strongest edges of its network", {
  skip_if_not_installed("SummarizedExperiment")
  M <- container_fixture()
  se <- SummarizedExperiment::SummarizedExperiment(list(raw = M, shifted = M + 3))
  for (method in c("fast", "exact")) {
    expect_identical(pcEdges(se, 2, 7, method = method),
                     topEdges(pcNetwork(se, 2, method = method), 7), label = method)
  }
  expect_identical(pcEdges(se, 3, 30, assay = "shifted"),
                   topEdges(pcNetwork(t(M + 3), 3), 30))
})

test_that("inputs other than containers never load SummarizedExperiment", {
  skip_if_not_installed("SummarizedExperiment")
  skip_on_cran()
  expect_namespace_not_loaded("SummarizedExperiment", c(
    "A <- pcNetwork(simExpression[, 1:5], 2)",
    "e <- tryCatch(pcNetwork(simExpression[, 1:5], 2, assay = 1), error = function(e) 'refused')",
    "stopifnot(identical(e, 'refused'), !Quenlorit:::is_container(as.data.frame(A)))"))
})
