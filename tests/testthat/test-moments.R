# The far poles' moments: the sums over poles far below the roots taken from
# a truncated power series in d_j / mu, against the plain sums, on spectra
# with clusters of close poles, roots close to their poles and tiny weights.

far_moments <- Quenlorit:::far_poles
far_sums <- Quenlorit:::far_sums
far_cross <- Quenlorit:::far_cross
secular_root <- Quenlorit:::secular_root

# A chunk's downdates from a diagonal spectrum d and weights W (length(d) x
# targets), every component coupled.
spectrum_downdates <- function(d, W, K) {
  p <- length(d)
  Zc <- sqrt(W)
  list(Z = Zc, Zc = Zc, dc = d, p = p, coupled = matrix(TRUE, p, ncol(W)), deflated = FALSE,
       weight = W, poles = matrix(seq_len(K + 2), K + 2, ncol(W)))
}

# A spectrum: a few leading values (some nearly tied), then a band far below.
structured_spectrum <- function(lead, band, seed) {
  set.seed(seed)
  sort(c(lead, band * runif(200, 0.01, 1)), decreasing = TRUE)
}

spectra <- list(
  "separated leading values" = structured_spectrum(c(1, 0.6, 0.3, 0.2), 0.05, 1),
  "a cluster of close poles at the top" = structured_spectrum(c(1, 1 - 1e-9, 1 - 2e-9, 0.4), 0.1, 2),
  "a band reaching half the last root's pole" = structured_spectrum(c(1, 0.5, 0.25, 0.12), 0.06, 3)
)
weights <- list(
  "tiny weights (roots next to their poles)" = function(p, nt) matrix(runif(p * nt, 0, 1e-10), p),
  "ordinary weights" = function(p, nt) matrix(rexp(p * nt) / p, p),
  "weights of mixed size" = function(p, nt) matrix(10^runif(p * nt, -14, -1), p)
)

test_that("the far sums equal the plain sums over the far poles", {
  K <- 3L
  for (sname in names(spectra)) for (wname in names(weights)) {
    d <- spectra[[sname]]
    W <- weights[[wname]](length(d), 40)
    far <- far_moments(spectrum_downdates(d, W, K), K)
    expect_false(is.null(far), info = sname)
    # points in every leading root's interval, down to its lower pole
    for (k in seq_len(K)) {
      mu <- d[k + 1] + (d[k] - d[k + 1]) * c(1e-12, 0.3, 1 - 1e-12)
      for (x in mu) {
        plain <- colSums(W[far$far, , drop = FALSE] / (d[far$far] - x))
        plain2 <- colSums(W[far$far, , drop = FALSE] / (d[far$far] - x)^2)
        got <- far_sums(far$M, far$beta, rep(x, ncol(W)))
        expect_lt(max(abs(got$value - plain) / abs(plain)), 1e-14, label = paste(sname, wname, "value"))
        expect_lt(max(abs(got$slope - plain2) / plain2), 1e-14, label = paste(sname, wname, "slope"))
      }
    }
    # the inner products of two leading eigenvectors, far part
    a <- d[2] + 0.5 * (d[1] - d[2])
    b <- d[4] + 1e-3 * (d[3] - d[4])
    plain <- colSums(W[far$far, , drop = FALSE] / ((d[far$far] - a) * (d[far$far] - b)))
    got <- far_cross(far$M, far$beta, rep(a, ncol(W)), rep(b, ncol(W)))
    expect_lt(max(abs(got - plain) / plain), 1e-14, label = paste(sname, wname, "cross"))
  }
})

test_that("roots found with the far moments equal those from the plain sums", {
  K <- 3L
  for (sname in names(spectra)) for (wname in names(weights)) {
    d <- spectra[[sname]]
    W <- weights[[wname]](length(d), 40)
    far <- far_moments(spectrum_downdates(d, W, K), K)
    near <- far$near
    for (k in seq_len(K)) {
      hi <- rep(k, ncol(W))
      lo <- rep(k + 1L, ncol(W))
      plain <- secular_root(d, W, hi, lo)
      series <- secular_root(d[near], W[near, , drop = FALSE], hi, lo, far)
      expect_true(all(plain$converged) && all(series$converged), label = paste(sname, wname, k))
      # the offsets from the nearer pole agree to rounding, relative to the gap
      gap <- d[k] - d[k + 1]
      expect_lt(max(abs(series$mu - plain$mu)) / gap, 1e-13, label = paste(sname, wname, k))
      expect_equal(series$delta, plain$delta[near, , drop = FALSE], tolerance = 1e-12,
                   label = paste(sname, wname, k))
      # the sums kept at the root are the whole sums at that root (the near
      # poles' exact differences, the far ones' by subtraction), to rounding
      # relative to the sum of the terms' magnitudes
      delta <- rbind(series$delta, outer(d[-near], series$mu, "-"))
      terms <- W / delta
      expect_lt(max(abs(series$total - colSums(terms)) / colSums(abs(terms))), 1e-13,
                label = paste(sname, wname, k, "total"))
      expect_lt(max(abs(series$slope - colSums(terms / delta)) / colSums(terms / delta)), 1e-13,
                label = paste(sname, wname, k, "slope"))
    }
  }
})

# Data with prescribed singular values: leading ones (some nearly tied) above
# a band of small ones, so that the engine takes the moments for most poles.
prescribed <- function(m, n, s, seed) {
  set.seed(seed)
  U <- qr.Q(qr(matrix(rnorm(m * length(s)), m)))
  V <- qr.Q(qr(matrix(rnorm(n * length(s)), n)))
  X <- U %*% (s * t(V))
  colnames(X) <- sprintf("v%d", seq_len(n))
  X
}

test_that("network rows through the moments match each target's own decomposition", {
  K <- 3L
  cases <- list(
    "separated" = c(10, 6, 4, 3, seq(0.8, 0.05, length.out = 56)),
    "close leading values" = c(10, 10 * (1 - 1e-7), 5, 3, seq(1, 0.1, length.out = 56)),
    "a band up to half the K-th" = c(10, 7, 5, 3, 1.5, seq(1.4, 0.1, length.out = 55))
  )
  for (name in names(cases)) {
    X <- prescribed(80, 120, cases[[name]], seed = 7)
    dec <- Quenlorit:::fast_decomposition(X)
    down <- Quenlorit:::downdates(seq_len(ncol(X)), dec, K)
    far <- far_moments(down, K)
    expect_false(is.null(far), info = name)
    expect_lt(length(far$near), dec$r / 2, label = name)
    A <- pcNetwork(X, K, center = FALSE, scale = FALSE)
    reference <- pcr_reference(X, K)
    determined <- determined_rows(X, K)
    for (i in which(determined)) {
      scale <- max(abs(reference[i, ]))
      expect_lt(max(abs(A[i, -i] - reference[i, ])) / scale, 1e-10, label = paste(name, i))
    }
  }
})

test_that("targets whose leading components do not all couple take the plain sums beside the others", {
  K <- 3L
  set.seed(11)
  m <- 60
  n <- 90
  s <- c(10, 6, 4, 3, seq(0.8, 0.05, length.out = 50))
  U <- qr.Q(qr(matrix(rnorm(m * length(s)), m)))
  V <- matrix(rnorm(n * length(s)), n)
  # the first columns of V' miss the leading directions: their z deflates there
  V[1:5, 1:2] <- 0
  V <- qr.Q(qr(V))
  V[1:5, 1:2] <- 0
  X <- U %*% (s * t(V))
  colnames(X) <- sprintf("v%d", seq_len(n))
  dec <- Quenlorit:::fast_decomposition(X)
  far <- far_moments(Quenlorit:::downdates(seq_len(n), dec, K), K)
  expect_false(is.null(far))
  expect_true(length(far$cols) < n && length(far$cols) > n / 2)
  A <- suppressWarnings(pcNetwork(X, K, center = FALSE, scale = FALSE))
  reference <- pcr_reference(X, K)
  for (i in which(determined_rows(X, K))) {
    expect_lt(max(abs(A[i, -i] - reference[i, ])) / max(abs(reference[i, ])), 1e-10, label = i)
  }
})

test_that("every root of a downdate matches eigen(), wherever it lies between its poles", {
  # Large weights put roots in the lower half of their intervals (sought again
  # from the midpoint) and small ones just below their upper poles; a tie and
  # a tiny weight sit among them.
  d <- c(1, 0.7, 0.7 - 1e-12, 0.4, 0.1, 0.02)
  W <- cbind(c(0.5, 0.3, 0.2, 0.4, 0.1, 0.05),
             c(1e-6, 2e-6, 1e-6, 3e-6, 1e-6, 1e-7),
             c(0.2, 1e-14, 0.3, 0.6, 0.01, 0.3),
             c(2, 1, 0.5, 0.3, 0.2, 0.1))
  for (k in seq_along(d)) {
    lo <- if (k < length(d)) k + 1L else NA_integer_
    root <- secular_root(d, W, rep(k, ncol(W)), rep(lo, ncol(W)))
    expect_true(all(root$converged))
    oracle <- apply(W, 2, function(w) {
      sort(eigen(diag(d) - tcrossprod(sqrt(w)), symmetric = TRUE, only.values = TRUE)$values,
           decreasing = TRUE)[k]
    })
    expect_equal(root$mu, oracle, tolerance = 1e-12, label = sprintf("root %d", k))
  }
})
