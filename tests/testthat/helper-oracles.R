# Independent references for the coefficient network, written from the
# definition rather than from the compiled code's steps.

# Principal-component regression of column i on the others, through R's svd():
# b = V_K diag(1 / s_K) U_K' y.
pcr_reference <- function(X, K) {
  n <- ncol(X)
  t(vapply(seq_len(n), function(i) {
    dec <- svd(X[, -i, drop = FALSE], nu = K, nv = K)
    keep <- seq_len(K)
    drop(dec$v[, keep, drop = FALSE] %*%
           (crossprod(dec$u[, keep, drop = FALSE], X[, i]) / dec$d[keep]))
  }, numeric(n - 1)))
}

# Ordinary least squares without intercept, column i on the others.
ols_reference <- function(X) {
  n <- ncol(X)
  t(vapply(seq_len(n), function(i) {
    unname(stats::lm.fit(X[, -i, drop = FALSE], X[, i])$coefficients)
  }, numeric(n - 1)))
}

# The condition object raised by an expression, or NULL.
caught <- function(expr) tryCatch({ expr; NULL }, error = function(e) e)

cols_message <- "Mat::cols(): indices out of bounds or incorrectly used"
size_message <- "Mat::init(): requested size is too large; suggest to enable ARMA_64BIT_WORD"

# Resident memory of this R process in MB (Linux only), and R's own heap.
rss_mb <- function() {
  statm <- "/proc/self/statm"
  if (!file.exists(statm)) return(NA_real_)
  pages <- scan(statm, what = numeric(), quiet = TRUE)[2]
  pages * 4096 / 2^20
}
heap_mb <- function() sum(gc(full = TRUE)[, 2])

# A network `fit(X, K)` against references computed apart from the package:
# svd() of each reduced matrix for the fixtures `pcr` (list(name, K) pairs of
# `cases`), lm.fit() at K = n - 1 for the full-rank cases named in `ols`, and
# the closed-form slopes of two columns for the matrices in `pairs`.
expect_matches_references <- function(fit, cases, pcr, ols, pairs) {
  names_of <- function(X) paste0("V", seq_len(ncol(X)))
  for (fixture in pcr) {
    X <- cases[[fixture[[1]]]]$X
    K <- fixture[[2]]
    expect_network_equal(fit(X, K), as_network(pcr_reference(X, K), names_of(X)),
                         label = sprintf("%s, K = %d against svd()", fixture[[1]], K))
  }
  for (name in ols) {
    X <- cases[[name]]$X
    expect_network_equal(fit(X, ncol(X) - 1), as_network(ols_reference(X), names_of(X)),
                         label = sprintf("%s against lm.fit()", name))
  }
  for (X in pairs) {
    x0 <- X[, 1]
    x1 <- X[, 2]
    closed <- matrix(c(0, sum(x0 * x1) / sum(x0^2), sum(x0 * x1) / sum(x1^2), 0), 2, 2,
                     dimnames = list(c("V1", "V2"), c("V1", "V2")))
    expect_network_equal(fit(X, 1), closed, tol = 1e-12, label = sprintf("%d x 2 closed form", nrow(X)))
  }
}
