# Far poles of the secular equation (downdate-secular.R). The K leading
# roots lie above the pole d_{K+1}. Where the poles j > J all lie far below
# it, d_j <= rho d_{K+1} with rho <= series_ratio, their terms enter every
# sum the engine needs through a few moments:
#   sum_{j>J} w_j / (mu - d_j) = (1 / mu) sum_{m>=0} M_m y^m,
#   M_m = sum_{j>J} w_j (d_j / beta)^m,  beta = d_{J+1},  y = beta / mu <= rho,
# with w_j = z_j^2; the derivative's terms are w_j / (mu - d_j)^2 =
# (1 / mu^2) sum_m (m + 1) M_m y^m, and the eigenvectors' inner products,
# sum_j w_j / ((mu_k - d_j)(mu_l - d_j)) = (1 / (mu_k mu_l)) sum_m M_m h_m,
# h_m = sum_{a+b=m} y_k^a y_l^b. All terms are positive, so the sums carry no
# cancellation, and each series truncated after its term L errs, relative
# to its value, by at most
#   sum_{m>L} (m + 1) rho^m = rho^(L+1) ((L + 2) - (L + 1) rho) / (1 - rho)^2,
# which L keeps below fast_tolerances$series, far below the iteration's own
# stopping test (8 eps relative to the sum of the terms' magnitudes). The
# moments of a chunk's targets are one matrix product, the poles 1 ... J near
# the roots keep their exact differences d_j - mu, and so each iteration
# costs O(J + L) per target instead of O(r). The far entries of h,
# z_j sum_k c_k / (d_j - mu_k) with c_k = w_k'z / (mu_k |w_k|^2), are one more
# product: the powers (d_j / beta)^m times the coefficients
# -sum_k (c_k / mu_k) y_k^m of each target. The (K + 1)-th root, sought only
# where the K-th lies within the gap test's reach of its pole, may lie below
# d_{K+1} and takes the plain sums.

# The split of a chunk's poles into near (1 ... J) and far (J + 1 ... p)
# that makes the iterations cheapest, among those whose far poles lie at
# most series_ratio times d_{K+1}; NULL where no split saves anything. The
# k-th root lies above d_{k+1}, so its series needs only terms[k] =
# L_k + 1 <= L + 1 terms, with y <= beta / d_{k+1}; an iteration for it costs
# J + terms[k] rows per target. `cols` are the targets whose first K + 1
# components all couple, for which these bounds hold; `M` holds their
# moments (cols x L + 1), `powers` the (d_j / beta)^m (zero for near poles),
# `beta` the first far pole d_{J+1} (d_far in the functions that take it).
far_poles <- function(down, K) {
  tol <- fast_tolerances
  d <- down$dc
  p <- down$p
  low <- K + 1L
  if (p <= low + 1L) return(NULL)
  cols <- which(down$poles[low, ] == low)
  if (!length(cols)) return(NULL)
  # d decreases, so the terms do with J: the search stops where the near
  # rows alone cost more than the best split found
  best <- list(J = NA, terms = NULL, cost = K * p)
  for (J in seq.int(low, p - 1L)) {
    if (K * (J + 1L) >= best$cost) break
    if (d[J + 1L] > tol$series_ratio * d[low] || d[J + 1L] <= 0) next
    terms <- vapply(d[seq_len(K) + 1L], function(lower) series_terms(d[J + 1L] / lower, tol$series), 0) + 1L
    if (sum(J + terms) < best$cost) best <- list(J = J, terms = terms, cost = sum(J + terms))
  }
  if (is.na(best$J)) return(NULL)
  note_count("far_pole_splits")
  J <- best$J
  L <- best$terms[K] - 1L
  d_far <- d[J + 1L]
  far <- seq.int(J + 1L, p)
  # the powers over all poles, zero for the near ones, so that the moments
  # (targets x L + 1) are one product
  powers <- rbind(matrix(0, J, L + 1L), power_columns(d[far] / d_far, L + 1L))
  # (as t(powers) %*% W: the reference BLAS runs that form several times
  # faster than crossprod(W, powers), and an optimised one alike)
  M <- t(t(powers) %*% (if (length(cols) == ncol(down$weight)) down$weight else down$weight[, cols, drop = FALSE]))
  list(near = seq_len(J), far = far, beta = d_far, powers = powers, cols = cols, M = M,
       pairs = series_pairs(M), terms = best$terms)
}

# The least L with sum_{m>L} (m + 1) rho^m <= tol, for rho < 1. The sum is
# rho^(L+1) times a factor of at least 1, so L + 1 >= log(tol) / log(rho),
# and the search starts there.
series_terms <- function(rho, tol) {
  tail_sum <- function(L) rho^(L + 1) * ((L + 2) - (L + 1) * rho) / (1 - rho)^2
  L <- max(0, ceiling(log(tol) / log(rho)) - 1)
  while (tail_sum(L) > tol) L <- L + 1
  L
}

# The powers y^0 ... y^(terms - 1) of each y, as a length(y) x terms matrix.
power_columns <- function(y, terms) {
  columns <- vector("list", terms)
  power <- rep(1, length(y))
  for (m in seq_len(terms)) {
    columns[[m]] <- power
    power <- power * y
  }
  matrix(unlist(columns, use.names = FALSE), length(y), terms)
}

# The far poles' terms of the secular function and of its derivative at mu
# (one per row `rows` of the moments M, all rows by default):
# sum_{j>J} w_j / (d_j - mu) and sum_{j>J} w_j / (d_j - mu)^2, by Horner's
# rule. `pairs` (series_pairs(M), which a caller evaluating many times makes
# once) holds the moments M_m beside (m + 1) M_m, so that each term of both
# series is one step on a two-column matrix. The series are cut after
# `terms` terms, by default those that the largest y = beta / mu needs (at
# most those M holds).
far_sums <- function(M, d_far, mu, rows = NULL, pairs = series_pairs(M), terms = needed_terms(y, length(pairs))) {
  y <- d_far / mu
  sums <- if (is.null(rows)) pairs[[terms]] else pairs[[terms]][rows, , drop = FALSE]
  for (m in rev(seq_len(terms - 1L))) {
    sums <- sums * y + if (is.null(rows)) pairs[[m]] else pairs[[m]][rows, , drop = FALSE]
  }
  list(value = -sums[, 1] / mu, slope = sums[, 2] / mu^2)
}

# The moments M (targets x L + 1) as the list over m of the matrices
# cbind(M_m, (m + 1) M_m), for far_sums(): both halves made at once, then
# cut into the pairs.
series_pairs <- function(M) {
  terms <- ncol(M)
  both <- cbind(M, M * rep(seq_len(terms), each = nrow(M)))
  lapply(seq_len(terms), function(m) both[, c(m, terms + m), drop = FALSE])
}

# The terms L + 1 that the series need for ratios up to max(y), at most `most`.
needed_terms <- function(y, most) {
  top <- max(y)
  if (!is.finite(top) || top > fast_tolerances$series_ratio) return(most)
  min(most, series_terms(top, fast_tolerances$series) + 1L)
}

# The far poles' part of the eigenvectors' inner products,
# sum_{j>J} w_j / ((d_j - mu_a)(d_j - mu_b)), per row `rows` of M.
far_cross <- function(M, d_far, mu_a, mu_b, rows = seq_len(nrow(M))) {
  ya <- d_far / mu_a
  yb <- d_far / mu_b
  # h_m <= (m + 1) max(ya, yb)^m
  terms <- needed_terms(pmax(ya, yb), ncol(M))
  power <- 1
  h <- 1
  total <- M[rows, 1]
  for (m in seq_len(terms - 1L)) {
    power <- power * ya
    h <- power + yb * h
    total <- total + M[rows, m + 1L] * h
  }
  total / (mu_a * mu_b)
}

# The targets `cols` of the far poles' moments, and their first `terms`.
far_columns <- function(far, cols, terms = ncol(far$M)) {
  all_cols <- length(cols) == nrow(far$M)
  if (all_cols && terms == ncol(far$M)) return(far)
  far$M <- far$M[cols, seq_len(terms), drop = FALSE]
  far$pairs <- far$pairs[seq_len(terms)]
  if (!all_cols) far$pairs <- lapply(far$pairs, function(pair) pair[cols, , drop = FALSE])
  far
}
