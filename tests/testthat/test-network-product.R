# The network's final product in blocks equals the one BLAS call, whichever
# blocks the probes choose; blocks are forced with tiny budgets.

test_that("the product in blocks of rows or columns equals one call", {
  set.seed(3)
  cases <- list(list(nt = 70, r = 9, n = 700), list(nt = 700, r = 40, n = 650), list(nt = 33, r = 1, n = 999))
  for (case in cases) {
    Fr <- matrix(rnorm(case$nt * case$r), case$nt, case$r)
    Vt <- matrix(rnorm(case$r * case$n), case$r, case$n)
    expected <- Fr %*% Vt
    for (by in list("rows", "columns", NULL)) {
      got <- Quenlorit:::blocked_product(Fr, Vt, seconds = 1e-6, whole = 0, by = by)
      expect_equal(got, expected, tolerance = 1e-13, info = paste(case$nt, case$n, format(by)))
    }
    # a whole that the probes say fits is one call
    expect_identical(Quenlorit:::blocked_product(Fr, Vt, seconds = 1, whole = Inf), expected)
  }
})

test_that("the blocked product's result is the caller's alone, so writing into it copies nothing", {
  skip_if_not(capabilities("profmem"))
  set.seed(4)
  Fr <- matrix(rnorm(300 * 5), 300, 5)
  Vt <- matrix(rnorm(5 * 400), 5, 400)
  for (by in list("rows", "columns", NULL)) {
    got <- Quenlorit:::blocked_product(Fr, Vt, seconds = 1e-6, whole = 0, by = by)
    tracemem(got)
    copies <- utils::capture.output(got[cbind(1:3, 1:3)] <- 0)
    untracemem(got)
    expect_length(copies, 0)
  }
})
