# Variables are known by their names, in the network's dimnames and in edge
# lists; data whose variables share a name are refused, whatever the storage.

test_that("duplicated variable names are refused with the name and its positions", {
  set.seed(81)
  X <- matrix(rnorm(12 * 6), 12, 6,
              dimnames = list(paste0("s", 1:12), c("G01", "G02", "G03", "G01", "G05", "G01")))
  message <- "X has duplicated variable names: 'G01' is the name of columns 1, 4 and 6; give each"
  inputs <- list(matrix = X, "data frame" = as.data.frame(X))
  if (requireNamespace("Matrix", quietly = TRUE)) {
    inputs$"sparse matrix" <- Matrix::Matrix(X, sparse = TRUE)
  }
  if (requireNamespace("DelayedArray", quietly = TRUE)) {
    inputs$DelayedMatrix <- DelayedArray::DelayedArray(X)
  }
  for (kind in names(inputs)) {
    for (method in c("fast", "exact")) {
      label <- sprintf("%s, %s", kind, method)
      expect_error(pcNetwork(inputs[[kind]], 2, method = method), message, fixed = TRUE, label = label)
      expect_error(pcEdges(inputs[[kind]], 2, top = 5, method = method), message, fixed = TRUE,
                   label = label)
    }
  }

  # two names repeated: the first is spelt out and the others counted
  twice <- X
  colnames(twice)[5] <- "G02"
  expect_error(pcNetwork(twice, 2),
               "'G01' is the name of columns 1, 4 and 6 (and 1 other name is repeated)", fixed = TRUE)
  many <- matrix(rnorm(12 * 8), 12, 8, dimnames = list(NULL, rep("g", 8)))
  expect_error(pcNetwork(many, 2), "columns 1, 2, 3, 4, 5 and 3 more;", fixed = TRUE)
  # empty names count as names
  blank <- X[, 1:3]
  colnames(blank) <- c("", "a", "")
  expect_error(pcNetwork(blank, 1), "'' is the name of columns 1 and 3", fixed = TRUE)

  # observations may share names: they are not nodes of the network
  rownames(X) <- rep("s", 12)
  colnames(X) <- paste0("G", 1:6)
  expect_identical(dimnames(pcNetwork(X, 2)), list(colnames(X), colnames(X)))
})

test_that("a container's genes (its rows) must have distinct names; its samples need not", {
  skip_if_not_installed("SummarizedExperiment")
  set.seed(82)
  M <- matrix(rnorm(5 * 14), 5, 14,
              dimnames = list(c("TP53", "MYC", "TP53", "EGFR", "KRAS"), rep(c("a", "b"), 7)))
  se <- SummarizedExperiment::SummarizedExperiment(list(counts = M))
  for (method in c("fast", "exact")) {
    expect_error(pcNetwork(se, 2, method = method),
                 "X has duplicated variable names: 'TP53' is the name of rows 1 and 3", fixed = TRUE)
  }
  expect_error(pcEdges(se, 2, top = 3), "'TP53' is the name of rows 1 and 3", fixed = TRUE)
  if (requireNamespace("Matrix", quietly = TRUE)) {
    sparse <- SummarizedExperiment::SummarizedExperiment(list(counts = Matrix::Matrix(M, sparse = TRUE)))
    expect_error(pcNetwork(sparse, 2), "'TP53' is the name of rows 1 and 3", fixed = TRUE)
  }
  rownames(se)[3] <- "BRCA1"
  expect_identical(rownames(pcNetwork(se, 2)), rownames(se))
})
