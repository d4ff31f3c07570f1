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
