# An ExpressionSet holds genes in rows and samples in columns: its network
# must be exactly that of the transpose of the chosen assayData element.

# 6 genes x 15 samples, and a second element of the same shape.
eset_fixture <- function(seed = 91) {
  set.seed(seed)
  M <- matrix(rnorm(6 * 15, 8), 6, 15, dimnames = list(paste0("g", 1:6), paste0("s", 1:15)))
  list(M = M, se = abs(M) / 10,
       object = Biobase::ExpressionSet(Biobase::assayDataNew(exprs = M, se.exprs = abs(M) / 10)))
}

test_that("an ExpressionSet gives the network of its transposed exprs, or of another element", {
  skip_if_not_installed("Biobase")
  f <- eset_fixture()
  for (method in c("fast", "exact")) {
    A <- pcNetwork(f$object, 2, method = method, center = FALSE, scale = FALSE)
    expect_identical(A, pcNetwork(t(f$M), 2, method = method, center = FALSE, scale = FALSE), label = method)
    expect_identical(dimnames(A), list(rownames(f$M), rownames(f$M)), label = method)
  }
  expect_identical(pcNetwork(f$object, 3, assay = "exprs", center = FALSE, scale = FALSE),
                   pcNetwork(t(f$M), 3, center = FALSE, scale = FALSE))
  expect_identical(pcNetwork(f$object, 3, assay = "se.exprs", center = FALSE, scale = FALSE),
                   pcNetwork(t(f$se), 3, center = FALSE, scale = FALSE))
  expect_identical(pcEdges(f$object, 2, 7, center = FALSE, scale = FALSE),
                   topEdges(pcNetwork(t(f$M), 2, center = FALSE, scale = FALSE), 7))
  # against the definition
  A <- pcNetwork(f$object, 2, method = "exact", center = FALSE, scale = FALSE)
  expect_equal(t(vapply(1:6, function(i) A[i, -i], numeric(5))), pcr_reference(t(f$M), 2),
               tolerance = 1e-10, ignore_attr = TRUE)
  # integer measurements give the network of the doubles
  counts <- round(f$M * 10)
  storage.mode(counts) <- "integer"
  expect_identical(pcNetwork(Biobase::ExpressionSet(counts), 2, center = FALSE, scale = FALSE),
                   pcNetwork(t(counts + 0), 2, center = FALSE, scale = FALSE))
})

test_that("bad assay choices and unusable expression matrices get clear errors", {
  skip_if_not_installed("Biobase")
  f <- eset_fixture()
  ES <- Biobase::ExpressionSet
  with_na <- f$M
  with_na[5, 2] <- Inf
  cases <- list(
    list(f$object, "counts", "assay 'counts' is not an element of assayData\\(X\\); its elements are 'exprs', 'se.exprs'$"),
    list(f$object, 1, "assay must be NULL \\(exprs\\(X\\)\\) or the name of a single element of assayData\\(X\\), not 1$"),
    list(f$object, NA, "not NA$"),
    list(f$object, c("exprs", "se.exprs"), "not a value of length 2$"),
    list(ES(matrix("a", 6, 15)), NULL,
         "assayData element 'exprs' of X must be numeric, integer or logical; it is a character matrix$"),
    # positions are those of the ExpressionSet: genes in rows, samples in columns
    list(ES(with_na), NULL,
         "it has 1 NA, NaN or infinite value, the first \\(Inf\\) at row 5 \\('g5'\\), column 2 \\('s2'\\)$"),
    list(ES(f$M[1, , drop = FALSE]), NULL,
         "X must have at least 2 rows \\(genes or other features\\); it has 1$"),
    list(ES(f$M[, 0]), NULL, "X has no columns \\(samples or cells\\)"),
    list(ES(), NULL, "X must have at least 2 rows")
  )
  for (case in cases) {
    label <- case[[3]]
    expect_error(pcNetwork(case[[1]], 1, assay = case[[2]]), case[[3]], label = label)
    expect_error(pcEdges(case[[1]], 1, 5, assay = case[[2]]), case[[3]], label = label)
  }
  expect_error(pcNetwork(f$object, 2, layer = "data"),
               "layer is only used with a Seurat object; X is an object of class 'ExpressionSet'$")
  # K's bound in the ExpressionSet's terms: 15 samples, 6 genes
  expect_error(pcNetwork(f$object, 6),
               "K must be a whole number from 1 to 5 for this X \\(min\\(ncol\\(X\\), nrow\\(X\\) - 1\\) = 5\\), not 6$")
})

test_that("inputs other than ExpressionSets never load Biobase", {
  skip_if_not_installed("Biobase")
  skip_on_cran()
  expect_namespace_not_loaded("Biobase", c(
    "A <- pcNetwork(simExpression[, 1:5], 2)",
    "A <- pcNetwork(as.data.frame(simExpression[, 1:5]), 2)",
    "if (requireNamespace('Matrix', quietly = TRUE)) A <- pcNetwork(Matrix::Matrix(simExpression[, 1:5], sparse = TRUE), 2)",
    "e <- tryCatch(pcNetwork(simExpression[, 1:5], 2, assay = 'exprs'), error = function(e) 'refused')",
    "stopifnot(identical(e, 'refused'))"))
})
