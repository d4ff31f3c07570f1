# A Seurat object holds genes in rows and cells in columns, in several assays
# and, per assay, several matrices (counts, normalised data, scaled data): its
# network must be exactly that of the transpose of the chosen matrix, built
# here from the fixture's own matrices rather than read back through Seurat.

# 6 genes x 15 cells of counts (mostly small, some zero), their log1p as the
# normalised data, and 4 of the genes scaled, as ScaleData() leaves them for
# the variable genes; plus a second assay of 3 features.
seurat_fixture <- function(seed = 81) {
  set.seed(seed)
  counts <- matrix(rpois(6 * 15, 1.5) + 0, 6, 15,
                   dimnames = list(paste0("g", 1:6), paste0("c", 1:15)))
  normalised <- log1p(counts)
  scaled <- t(scale(t(normalised[c(2, 3, 5, 6), ])))
  adt <- matrix(rpois(3 * 15, 20) + 0, 3, 15, dimnames = list(paste0("p", 1:3), colnames(counts)))
  s <- SeuratObject::CreateSeuratObject(counts = Matrix::Matrix(counts, sparse = TRUE))
  s <- SeuratObject::SetAssayData(s, slot = "data", new.data = Matrix::Matrix(normalised, sparse = TRUE))
  s <- SeuratObject::SetAssayData(s, slot = "scale.data", new.data = scaled)
  s[["ADT"]] <- SeuratObject::CreateAssayObject(counts = adt)
  list(object = s, counts = counts, normalised = normalised, scaled = scaled, adt = adt)
}

test_that("a Seurat object gives the network of its default assay's normalised data", {
  skip_if_not_installed("SeuratObject")
  skip_if_not_installed("Matrix")
  f <- seurat_fixture()
  expect_s4_class(SeuratObject::GetAssayData(f$object, slot = "data"), "dgCMatrix")
  expected <- pcNetwork(t(f$normalised), 2, center = FALSE, scale = FALSE)
  # sparse data take the cross-product route, which agrees to rounding
  A <- pcNetwork(f$object, 2, center = FALSE, scale = FALSE)
  expect_identical(dimnames(A), list(rownames(f$counts), rownames(f$counts)))
  expect_network_equal(A, expected, tol = 1e-12)
  # through the SVD route, or the exact engine, the dense result itself
  expect_identical(pcNetwork(f$object, 2, route = "svd", center = FALSE, scale = FALSE), expected)
  expect_identical(pcNetwork(f$object, 2, method = "exact", center = FALSE, scale = FALSE),
                   pcNetwork(t(f$normalised), 2, method = "exact", center = FALSE, scale = FALSE))
  expect_identical(pcNetwork(f$object, 2, layer = "data", route = "svd", center = FALSE, scale = FALSE), expected)
  # against the definition: row i regresses gene i on the other genes
  A <- pcNetwork(f$object, 2, method = "exact", center = FALSE, scale = FALSE)
  expect_equal(t(vapply(1:6, function(i) A[i, -i], numeric(5))), pcr_reference(t(f$normalised), 2),
               tolerance = 1e-10, ignore_attr = TRUE)
  # pcEdges() lists the strongest edges of that network
  expect_identical(pcEdges(f$object, 2, 9, route = "svd", center = FALSE, scale = FALSE), topEdges(expected, 9))
})

test_that("layer chooses the counts or the scaled data, and assay the Seurat assay", {
  skip_if_not_installed("SeuratObject")
  skip_if_not_installed("Matrix")
  f <- seurat_fixture()
  s <- f$object
  # counts: sparse as stored
  expect_identical(pcNetwork(s, 2, layer = "counts", route = "svd"), pcNetwork(t(f$counts), 2))
  expect_network_equal(pcNetwork(s, 3, layer = "counts"), pcNetwork(t(f$counts), 3), tol = 1e-12)
  # scaled data: dense, and only the genes that were scaled
  scaled <- pcNetwork(s, 2, layer = "scale.data")
  expect_identical(scaled, pcNetwork(t(f$scaled), 2))
  expect_identical(rownames(scaled), c("g2", "g3", "g5", "g6"))
  expect_identical(pcEdges(s, 2, 5, layer = "scale.data"), topEdges(pcNetwork(t(f$scaled), 2), 5))

  # another assay by name; the default follows DefaultAssay() (counts stored
  # sparse, so through the SVD route for the dense result itself)
  expect_identical(pcNetwork(s, 2, assay = "ADT", layer = "counts", route = "svd"),
                   pcNetwork(t(f$adt), 2))
  SeuratObject::DefaultAssay(s) <- "ADT"
  expect_identical(pcNetwork(s, 2, layer = "counts", route = "svd"), pcNetwork(t(f$adt), 2))
  expect_network_equal(pcNetwork(s, 2, layer = "counts"), pcNetwork(t(f$adt), 2), tol = 1e-12)
  expect_identical(pcNetwork(s, 2, assay = "RNA", route = "svd"), pcNetwork(t(f$normalised), 2))
})

test_that("bad assay and layer choices get errors in the object's own terms", {
  skip_if_not_installed("SeuratObject")
  skip_if_not_installed("Matrix")
  f <- seurat_fixture()
  s <- f$object
  bare <- SeuratObject::CreateSeuratObject(counts = f$counts)   # data but no scaled data
  one_gene <- SeuratObject::SetAssayData(s, slot = "scale.data", new.data = f$scaled[1, , drop = FALSE])
  with_na <- f$normalised
  with_na[4, 7] <- NA
  missing <- SeuratObject::SetAssayData(bare, slot = "data", new.data = with_na)
  cases <- list(
    list(s, "protein", NULL, "assay 'protein' is not an assay of X; its assays are 'RNA', 'ADT'$"),
    list(s, 1, NULL, "assay must be NULL \\(the default assay of X, 'RNA'\\) or a single assay name, not 1$"),
    list(s, NA, NULL, "single assay name, not NA$"),
    list(s, c("RNA", "ADT"), NULL, "not a value of length 2$"),
    list(s, "", NULL, "not \"\"$"),
    list(s, factor("RNA"), NULL, "not a factor$"),
    list(s, NULL, "logcounts", "layer 'logcounts' is not a layer of assay 'RNA' of X; its layers are 'counts', 'data', 'scale.data'$"),
    list(s, NULL, 2, "layer must be NULL \\(the normalised data, \"data\"\\) or a single layer name such as \"counts\" or \"scale.data\", not 2$"),
    list(s, NULL, NA_character_, "layer name such as .*, not NA$"),
    list(s, NULL, c("counts", "data"), "not a value of length 2$"),
    list(bare, NULL, "scale.data", "layer 'scale.data' of assay 'RNA' of X is empty \\(ScaleData\\(\\) fills it\\); the layers that hold data are 'counts', 'data'$"),
    list(s, "ADT", "scale.data", "layer 'scale.data' of assay 'ADT' of X is empty"),
    list(one_gene, NULL, "scale.data", "layer 'scale.data' of assay 'RNA' of X must have at least 2 rows \\(genes or other features\\); it has 1$"),
    # positions are those of the layer: genes in rows, cells in columns
    list(missing, NULL, NULL, "it has 1 NA, NaN or infinite value, the first \\(NA\\) at row 4 \\('g4'\\), column 7 \\('c7'\\)$")
  )
  for (case in cases) {
    label <- case[[4]]
    expect_error(pcNetwork(case[[1]], 1, assay = case[[2]], layer = case[[3]]), case[[4]], label = label)
    expect_error(pcEdges(case[[1]], 1, 5, assay = case[[2]], layer = case[[3]]), case[[4]], label = label)
  }
  # K's bound speaks of the chosen layer, which may hold fewer genes than X
  expect_error(pcNetwork(s, 4, layer = "scale.data"),
               "K must be a whole number from 1 to 3 for this X \\(min\\(cells, genes - 1\\) in layer 'scale.data' of assay 'RNA' = 3\\), not 4$")
  expect_error(pcNetwork(s, 6), "K must be a whole number from 1 to 5 .*in layer 'data' of assay 'RNA' = 5\\), not 6$")
})

test_that("layer is refused for anything but a Seurat object", {
  X <- matrix(rnorm(40), 10, 4)
  cases <- list(
    list(X, "layer is only used with a Seurat object; X is a double matrix$"),
    list(as.data.frame(X), "X is an object of class 'data.frame'$")
  )
  if (requireNamespace("SummarizedExperiment", quietly = TRUE)) {
    se <- SummarizedExperiment::SummarizedExperiment(list(counts = t(X)))
    cases <- c(cases, list(list(se, "X is an object of class 'SummarizedExperiment'$")))
  }
  for (case in cases) {
    expect_error(pcNetwork(case[[1]], 2, layer = "counts"), case[[2]])
    expect_error(pcEdges(case[[1]], 2, 5, layer = "data"), case[[2]])
  }
})

test_that("inputs other than Seurat objects never load SeuratObject", {
  skip_if_not_installed("SeuratObject")
  skip_on_cran()
  expect_namespace_not_loaded("SeuratObject", c(
    "A <- pcNetwork(simExpression[, 1:5], 2)",
    "A <- pcNetwork(as.data.frame(simExpression[, 1:5]), 2)",
    "if (requireNamespace('Matrix', quietly = TRUE)) A <- pcNetwork(Matrix::Matrix(simExpression[, 1:5], sparse = TRUE), 2)",
    "e <- tryCatch(pcNetwork(simExpression[, 1:5], 2, layer = 'data'), error = function(e) 'refused')",
    "stopifnot(identical(e, 'refused'))"))
})
