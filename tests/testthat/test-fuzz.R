test_that("random pairs of R objects never crash R or change an argument", {
  skip_on_cran()
  seed <- as.integer(Sys.getenv("QUENLORIT_FUZZ_SEED", sample.int(1e6, 1)))
  pairs <- as.integer(Sys.getenv("QUENLORIT_FUZZ_PAIRS", "5000"))
  libs <- paste(c(dirname(find.package("Quenlorit")), .libPaths()), collapse = .Platform$path.sep)
  old <- Sys.getenv("R_LIBS")
  Sys.setenv(R_LIBS = libs)
  on.exit(Sys.setenv(R_LIBS = old))
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c(shQuote(test_path("scripts", "fuzz.R")), seed, pairs),
                                  stdout = TRUE, stderr = TRUE))
  status <- attr(out, "status")
  info <- paste(c(sprintf("seed %d (rerun with QUENLORIT_FUZZ_SEED=%d)", seed, seed),
                  tail(out, 40)), collapse = "\n")
  expect_null(status, label = info)
  expect_true(any(grepl(sprintf("^fuzz: seed %d, %d pairs, [0-9]+ returned a matrix, 0 failures$",
                                seed, pairs), out)), label = info)
})
