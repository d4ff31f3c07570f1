test_that("random pairs of R objects never crash R or change an argument", {
  skip_on_cran()
  seed <- as.integer(Sys.getenv("QUENLORIT_FUZZ_SEED", sample.int(1e6, 1)))
  pairs <- as.integer(Sys.getenv("QUENLORIT_FUZZ_PAIRS", "5000"))
  run <- run_rscript(c(shQuote(test_path("scripts", "fuzz.R")), seed, pairs))
  out <- c(run$stdout, run$stderr)
  info <- paste(c(sprintf("seed %d (rerun with QUENLORIT_FUZZ_SEED=%d)", seed, seed),
                  tail(out, 40)), collapse = "\n")
  expect_identical(run$status, 0L, label = info)
  expect_true(any(grepl(sprintf("^fuzz: seed %d, %d pairs, [0-9]+ returned a matrix, 0 failures$",
                                seed, pairs), out)), label = info)
})
