# The program's --groups, --permutations and --genes against
# compareNetworks(), and its refusals of bad comparison options.

test_that("--groups writes the edges of compareNetworks() and --genes its genes", {
  X <- simExpression[1:80, 1:8]
  rownames(X) <- sprintf("s%02d", 1:80)
  input <- tempfile(fileext = ".csv")
  utils::write.csv(X, input)
  groups <- rep(c("treated", "control"), 40)
  # listed in another order than the data's, with a header
  order <- rev(seq_len(80))
  file <- tempfile(fileext = ".csv")
  writeLines(c("cell,condition", paste(rownames(X)[order], groups[order], sep = ",")), file)
  edges <- tempfile(fileext = ".csv")
  genes <- tempfile(fileext = ".csv")
  on.exit(unlink(c(input, file, edges, genes)))
  run <- cli_here(c("-k", "2", "--groups", file, "--permutations", "30", "--seed", "4", "--genes", genes,
                    "-o", edges, input))
  expect_identical(run$status, 0L, label = run$stderr)
  expected <- compareNetworks(X, groups, K = 2, permutations = 30, seed = 4)
  expect_equal(utils::read.csv(edges, stringsAsFactors = FALSE), expected$edges, tolerance = 1e-13)
  expect_equal(utils::read.csv(genes, stringsAsFactors = FALSE), expected$genes, tolerance = 1e-13)
  expect_match(paste(run$stdout, collapse = " "),
               "56 of the 56 directed edges compared between 'control' \\(40 observations\\) and 'treated' \\(40\\) over 30 permutations")

  cases <- list(
    list(c("--permutations", "30", input), "--permutations is for --groups"),
    list(c("--genes", genes, input), "--genes is for --groups"),
    list(c("--groups", file, "--resamples", "4", input), "does not go with --resamples"),
    list(c("--groups", file, "--permutations", "5", input), "--permutations must be at least 20, not 5"))
  short <- tempfile(fileext = ".csv")
  writeLines(paste(rownames(X)[-1], groups[-1], sep = ","), short)
  on.exit(unlink(short), add = TRUE)
  cases <- c(cases, list(list(c("--groups", short, input), "gives no group for 1 of the 80 observations: 's01'")))
  for (case in cases) {
    run <- cli_here(case[[1]])
    expect_identical(run$status, 1L)
    expect_match(run$stderr, case[[2]])
  }
})

test_that("--groups names a column of an .h5ad file's obs, categorical or text", {
  skip_if_not_installed("rhdf5")
  X <- simExpression[1:60, 1:6]
  cells <- sprintf("c%02d", 1:60)
  groups <- rep(c("healthy", "disease"), each = 30)
  file <- tempfile(fileext = ".h5ad")
  on.exit(unlink(file))
  rhdf5::h5createFile(file)
  write_h5ad_matrix(file, "X", t(X), "dense")
  write_h5ad_frame(file, "obs", cells, "state", groups)
  write_h5ad_frame(file, "var", colnames(X), "gene_ids", colnames(X))
  rhdf5::h5createGroup(file, "obs/condition")
  h5_values(file, "obs/condition/codes", as.integer(groups == "healthy"))
  h5_strings(file, "obs/condition/categories", c("disease", "healthy"))
  h5_attributes(file, "obs/condition", list(`encoding-type` = "categorical", `encoding-version` = "0.2.0",
                                            ordered = 0L))
  expected <- compareNetworks(X, groups, K = 2, permutations = 20, seed = 2)
  for (column in c("condition", "state")) {
    output <- tempfile(fileext = ".csv")
    run <- cli_here(c("-k", "2", "--groups", column, "--permutations", "20", "--seed", "2", "-o", output, file))
    expect_identical(run$status, 0L, label = run$stderr)
    expect_equal(utils::read.csv(output, stringsAsFactors = FALSE), expected$edges, tolerance = 1e-13,
                 label = column)
    unlink(output)
  }
  run <- cli_here(c("--groups", "batch", file))
  expect_identical(run$status, 1L)
  expect_match(run$stderr, "--groups 'batch' is neither a file nor a column of the obs of .*; its columns are 'condition', 'state'")
})
