# Calls that run out of memory, each in a child R process limited (with
# prlimit) to its own measured address space plus a headroom.
run_exhaust <- function(mode, headroom_mb = 256) {
  run <- run_rscript(c(shQuote(test_path("scripts", "exhaust.R")), mode, headroom_mb))
  run$lines <- c(run$stdout, run$stderr)
  run
}
line_of <- function(run, tag) {
  sub(paste0("^", tag, ": "), "", grep(paste0("^", tag, ":"), run$lines, value = TRUE))
}

skip_without_limits <- function() {
  skip_on_cran()
  skip_if_not(file.exists("/proc/self/status") && nzchar(Sys.which("prlimit")),
              "needs Linux and prlimit")
}

test_that("no room for the result: std::bad_alloc, the same again, then a small call works", {
  skip_without_limits()
  run <- run_exhaust("neither")
  info <- paste(run$lines, collapse = "\n")
  expect_identical(run$status, 0L, label = info)
  expect_identical(trimws(line_of(run, "first")), "std::bad_alloc | std::bad_alloc", label = info)
  expect_identical(line_of(run, "again"), line_of(run, "first"), label = info)
  expect_identical(trimws(line_of(run, "small")), "2x1", label = info)
  expect_true("done" %in% run$lines, label = info)
})

test_that("room for the result but not its R copy: R's own error, the same again", {
  skip_without_limits()
  run <- run_exhaust("host-copy")
  info <- paste(run$lines, collapse = "\n")
  expect_identical(run$status, 0L, label = info)
  expect_match(line_of(run, "first"), "^simpleError \\| cannot allocate vector of size", label = info)
  expect_identical(line_of(run, "again"), line_of(run, "first"), label = info)
  expect_identical(trimws(line_of(run, "small")), "2x1", label = info)
  expect_true("done" %in% run$lines, label = info)
})
