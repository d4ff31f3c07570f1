# The fast engine: the whole network from one decomposition of the data,
# taken by either route (decomposition-svd.R: the SVD of X;
# decomposition-crossprod.R: the eigendecomposition of X'X). Both give the
# same `dec`: V' for the numerical rank r, s and d = s^2 scaled so that
# s_1 = 1, and the clusters of nearly equal d.
#
# With X = U S V' (rank r, singular values scaled so that s_1 = 1, d = s^2),
# target i has y = U z with z = S V[i, ]', and the reduced matrix X_i = X[, -i]
# satisfies X_i X_i' = U (D - z z') U'. The K leading eigenpairs (mu_k, w_k) of
# the r x r rank-one downdate D - z z' are X_i's K leading squared singular
# values and (through U) its left singular vectors. The principal-component
# coefficients of y on X_i are then the entries j != i of V S h with
# h = sum_k (w_k' z / mu_k) w_k, so the network's row i is h' S V'.
#
# The eigenvalues are the roots of the secular equation
#   f(mu) = 1 - sum_j z_j^2 / (d_j - mu) = 0,
# one between each pair of neighbouring poles, and w_k is proportional to
# (D - mu_k I)^{-1} z. As in the divide-and-conquer eigensolvers, components
# with a negligible z_j are deflated (they keep their eigenpair (d_j, e_j)),
# nearly equal d_j are merged so that only one of them couples to z, and each
# root is found as an offset from its nearer pole so that the differences
# d_j - mu stay accurate. A target whose K leading eigenpairs are not well
# determined is flagged. On the SVD route its row is then taken from the SVD
# of its reduced matrix's r x r middle factor (cv-fallback.R) where that is
# accurate, and otherwise, as on the cross-product route, computed from its
# own reduced matrix.
#
# Far poles. The K leading roots lie above the pole d_{K+1}. Where the poles
# j > J all lie far below it, d_j <= rho d_{K+1} with rho <= series_ratio,
# their terms enter every sum the engine needs through a few moments:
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

# Tolerances, relative to s_1^2 = 1. Below guard_floor the K-th eigenvalue of a
# target's downdate is too small to be resolved from X's decomposition, and a
# gap below guard_gap between the K-th and (K+1)-th leaves the K-dimensional
# leading subspace ill-determined; either sends the target to its own SVD.
# (On the SVD route, chooseK() and the network also pass a narrower gap where
# the roots' residuals show the subspace determined all the same, and take
# rejected targets from the SVD of their reduced matrix's middle factor where
# that is accurate: the same two tolerances set both.) series_ratio is the
# largest d_j / d_{K+1} of a far pole, series the bound on the far sums'
# relative truncation error.
fast_tolerances <- list(
  cluster = 64 * .Machine$double.eps,
  deflate = 8 * .Machine$double.eps,
  guard_floor = 1e-7,
  guard_gap = 1e-7,
  guard_orthogonality = 1e-9,
  max_iterations = 80L,
  series_ratio = 0.5,
  series = .Machine$double.eps / 64
)

# The rank-one downdates of a chunk of targets, prepared for their leading K
# roots: z for each target (Z, r x nt), merged over clusters (Zc, with the
# poles dc), which components couple to z, the weights z_j^2, and each
# target's poles 1 ... K + 2 (its coupled components in order).
downdates <- function(targets, dec, K) {
  tol <- fast_tolerances
  nt <- length(targets)
  # r x nt, column t is z for targets[t]
  Z <- if (identical(targets, seq_len(ncol(dec$Vt)))) dec$Vt * dec$s else dec$Vt[, targets, drop = FALSE] * dec$s
  W <- Z^2
  znorm <- sqrt(colSums(W))

  # Merged components: each cluster of (nearly) equal d couples to z through
  # one direction, z_C / |z_C|, whose weight is |z_C|; the others are
  # eigenvectors with eigenvalue d and no coupling.
  if (dec$clustered) {
    first <- !duplicated(dec$cluster)
    dc <- dec$d[first]
    Zc <- sqrt(rowsum(Z^2, dec$cluster, reorder = FALSE))
    single <- tabulate(dec$cluster) == 1
    Zc[single, ] <- Z[first, , drop = FALSE][single, , drop = FALSE]
  } else {
    dc <- dec$d
    Zc <- Z
  }
  p <- length(dc)
  # A component couples where |z_j| |z| > deflate. Only entries below
  # 2 deflate / min |z| can fail that, so the test runs on those alone.
  # (a check of the smallest weight first spares the scan where none is small)
  limit <- (2 * tol$deflate / min(znorm))^2
  small <- if (dec$clustered) which(Zc^2 <= limit) else if (min(W) <= limit) which(W <= limit) else integer()
  loose <- small[abs(Zc[small]) * znorm[(small - 1L) %/% p + 1L] <= tol$deflate]
  coupled <- matrix(TRUE, p, nt)
  if (length(loose)) {
    coupled[loose] <- FALSE
    Zc[loose] <- 0
  }
  weight <- if (dec$clustered) Zc^2 else W
  if (length(loose) && !dec$clustered) weight[loose] <- 0
  rm(W)

  poles <- matrix(NA_integer_, K + 2, nt)
  lead <- seq_len(min(K + 2, p))
  plain <- colSums(coupled[lead, , drop = FALSE]) == length(lead)
  poles[lead, plain] <- lead
  for (t in which(!plain)) {
    idx <- which(coupled[, t])
    idx <- idx[seq_len(min(K + 2, length(idx)))]
    poles[seq_along(idx), t] <- idx
  }
  list(Z = Z, Zc = Zc, dc = dc, p = p, coupled = coupled, deflated = length(loose) > 0,
       weight = weight, poles = poles)
}

# The columns `cols` of a chunk's downdates.
downdate_columns <- function(down, cols) {
  for (name in c("Z", "Zc", "coupled", "weight", "poles")) down[[name]] <- down[[name]][, cols, drop = FALSE]
  down
}

# The split of a chunk's poles into near (1 ... J) and far (J + 1 ... p)
# that makes the iterations cheapest, among those whose far poles lie at
# most series_ratio times d_{K+1}; NULL where no split saves anything. The
# k-th root lies above d_{k+1}, so its series needs only terms[k] =
# L_k + 1 <= L + 1 terms, with y <= beta / d_{k+1}; an iteration for it costs
# J + terms[k] rows per target. `cols` are the targets whose first K + 1
# components all couple, for which these bounds hold; `M` holds their
# moments (cols x L + 1), `powers` the (d_j / beta)^m (zero for near poles).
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
  J <- best$J
  L <- best$terms[K] - 1L
  beta <- d[J + 1L]
  far <- seq.int(J + 1L, p)
  # the powers over all poles, zero for the near ones, so that the moments
  # (targets x L + 1) are one product
  powers <- rbind(matrix(0, J, L + 1L), power_columns(d[far] / beta, L + 1L))
  # (as t(powers) %*% W: the reference BLAS runs that form several times
  # faster than crossprod(W, powers), and an optimised one alike)
  M <- t(t(powers) %*% (if (length(cols) == ncol(down$weight)) down$weight else down$weight[, cols, drop = FALSE]))
  list(near = seq_len(J), far = far, beta = beta, powers = powers, cols = cols, M = M,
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
# series is one step on a two-column matrix. The series are cut after the
# terms that the largest y = beta / mu needs (at most those M holds).
far_sums <- function(M, beta, mu, rows = NULL, pairs = series_pairs(M)) {
  y <- beta / mu
  terms <- needed_terms(y, length(pairs))
  sums <- if (is.null(rows)) pairs[[terms]] else pairs[[terms]][rows, , drop = FALSE]
  for (m in rev(seq_len(terms - 1L))) {
    sums <- sums * y + if (is.null(rows)) pairs[[m]] else pairs[[m]][rows, , drop = FALSE]
  }
  list(value = -sums[, 1] / mu, slope = sums[, 2] / mu^2)
}

# The moments M (targets x L + 1) as the list over m of the matrices
# cbind(M_m, (m + 1) M_m), for far_sums().
series_pairs <- function(M) {
  lapply(seq_len(ncol(M)), function(m) {
    moment <- M[, m]
    matrix(c(moment, m * moment), nrow(M), 2)
  })
}

# The terms L + 1 that the series need for ratios up to max(y), at most `most`.
needed_terms <- function(y, most) {
  top <- max(y)
  if (!is.finite(top) || top > fast_tolerances$series_ratio) return(most)
  min(most, series_terms(top, fast_tolerances$series) + 1L)
}

# The far poles' part of the eigenvectors' inner products,
# sum_{j>J} w_j / ((d_j - mu_a)(d_j - mu_b)), per row `rows` of M.
far_cross <- function(M, beta, mu_a, mu_b, rows = seq_len(nrow(M))) {
  ya <- beta / mu_a
  yb <- beta / mu_b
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

# The K + 1 largest roots of each downdate (the (K + 1)-th only for the gap
# test: where its pole lies well below the K-th root, `below` holds that pole
# as an upper bound instead), whether they converged, and for the first K
# the unnormalised eigenvectors (D - mu I)^{-1} z. With `far` (far_poles(),
# for every column of `down`), the far poles of the K leading roots enter
# through their moments, the vectors hold only the near rows, and `total` and
# `slope` the whole sums z'(D - mu I)^{-1} z and |(D - mu I)^{-1} z|^2.
leading_roots <- function(down, K, far = NULL) {
  tol <- fast_tolerances
  poles <- down$poles
  nt <- ncol(poles)
  rows <- if (is.null(far)) seq_len(down$p) else far$near
  d <- down$dc[rows]
  # the near rows' weights and couplings, taken once for all the roots
  near_weight <- if (!is.null(far)) down$weight[rows, , drop = FALSE]
  near_Zc <- if (!is.null(far)) down$Zc[rows, , drop = FALSE]
  mu <- matrix(NA_real_, K + 1, nt)
  below <- rep(NA_real_, nt)
  converged <- rep(TRUE, nt)
  vectors <- vector("list", K)
  for (k in seq_len(K + 1)) {
    has <- which(!is.na(poles[k, ]))
    if (k == K + 1) {
      near <- is.na(mu[K, has]) | mu[K, has] - down$dc[poles[k, has]] <= 2 * tol$guard_gap
      below[has[!near]] <- down$dc[poles[k, has[!near]]]
      has <- has[near]
    }
    if (!length(has)) break
    series <- !is.null(far) && k <= K
    all_cols <- length(has) == nt
    w <- if (series) {
      if (all_cols) near_weight else near_weight[, has, drop = FALSE]
    } else if (all_cols) down$weight else down$weight[, has, drop = FALSE]
    root <- if (series) {
      secular_root(d, w, poles[k, has], poles[k + 1, has], far_columns(far, has, far$terms[k]))
    } else {
      secular_root(down$dc, w, poles[k, has], poles[k + 1, has])
    }
    mu[k, has] <- root$mu
    converged[has[!root$converged]] <- FALSE
    if (k <= K) {
      Zc <- if (series) {
        if (all_cols) near_Zc else near_Zc[, has, drop = FALSE]
      } else if (all_cols) down$Zc else down$Zc[, has, drop = FALSE]
      vectors[[k]] <- list(cols = has, v = Zc / root$delta, total = root$total, slope = root$slope,
                           magnitude = root$magnitude)
    }
  }
  list(mu = mu, below = below, converged = converged, vectors = vectors)
}

# Rows of the network for the targets `targets`, as a length(targets) x n
# matrix, and which of them the guard rejected (their rows are left zero).
# With product = FALSE, `rows` holds instead their factor F (length(targets)
# x r), rows = F %*% dec$Vt before the targets' own cells are set to zero.
# `shape`, the data's dimensions, is given on the SVD route only: there the
# guard also passes narrow gaps that the roots' residuals resolve, and the
# targets it rejects take their rows from their reduced matrix's middle
# factor where that is accurate (reduced_rows()).
fast_rows <- function(targets, dec, K, product = TRUE, shape = NULL, ...) {
  nt <- length(targets)
  resolve <- !is.null(shape)
  down <- downdates(targets, dec, K)
  far <- far_poles(down, K)
  if (is.null(far)) {
    part <- downdate_coefficients(down, dec, K, resolve = resolve)
    H <- part$H
    ok <- part$ok
  } else if (length(far$cols) == nt) {
    part <- downdate_coefficients(down, dec, K, far, resolve = resolve)
    H <- part$H
    ok <- part$ok
  } else {
    # the targets whose poles the split does not fit take the plain sums
    rest <- seq_len(nt)[-far$cols]
    H <- matrix(0, nrow(dec$Vt), nt)
    ok <- logical(nt)
    part <- downdate_coefficients(downdate_columns(down, far$cols), dec, K, far, resolve = resolve)
    H[, far$cols] <- part$H
    ok[far$cols] <- part$ok
    part <- downdate_coefficients(downdate_columns(down, rest), dec, K, resolve = resolve)
    H[, rest] <- part$H
    ok[rest] <- part$ok
  }
  rm(down, part)
  if (resolve && !all(ok)) {
    rejected <- which(!ok)
    reduced <- reduced_rows(targets[rejected], dec, K, shape)
    taken <- rejected[reduced$ok]
    H[, taken] <- reduced$H[, reduced$ok, drop = FALSE]
    ok[taken] <- TRUE
  }
  # (H holds h S; the plain product of t(H S) and V' runs markedly faster
  # than crossprod() on the reference BLAS)
  rows <- t(H)
  if (product) {
    rows <- rows %*% dec$Vt
    rows[cbind(seq_len(nt), targets)] <- 0
  }
  list(targets = targets, rows = rows, fallback = targets[!ok])
}

# h S (r x length(targets), as downdate_coefficients() gives it) for targets
# of the SVD route from the SVD of their reduced matrix's middle factor
# (reduced_svd_components(), with the gap tested at K alone): h = c_K, the
# sum of its K increments p_k (p_k'z) / mu_k. `ok` says which targets its
# tests accept (the others' columns are zero). Its increments are
# r x K x targets, so the targets go through it in blocks of about 2^22
# numbers.
reduced_rows <- function(targets, dec, K, shape) {
  r <- nrow(dec$Vt)
  H <- matrix(0, r, length(targets))
  ok <- logical(length(targets))
  block <- max(1L, floor(2^22 / (r * K)))
  for (b in split(seq_along(targets), (seq_along(targets) - 1L) %/% block)) {
    part <- reduced_svd_components(targets[b], dec, K, shape, gaps = K)
    taken <- which(part$ok)
    if (!length(taken)) next
    h <- matrix(0, r, length(taken))
    for (k in seq_len(K)) h <- h + part$C[, k, taken]
    H[, b[taken]] <- h * dec$s
    ok[b[taken]] <- TRUE
  }
  list(H = H, ok = ok)
}

# h S for each target of `down` (r x nt, h scaled by the singular values;
# zero for targets the guard rejects) and whether the guard accepts it. With
# `far`, for targets whose poles it fits (all of them), the far poles' sums
# come from its moments. With `resolve` (the SVD route), a gap at K below
# guard_gap passes where the roots' residuals show the K leading subspace
# determined to the accuracy that guard_gap gives (resolved_gaps()).
downdate_coefficients <- function(down, dec, K, far = NULL, resolve = FALSE) {
  tol <- fast_tolerances
  d <- dec$d
  Z <- down$Z
  Zc <- down$Zc
  p <- down$p
  nt <- ncol(Z)
  coupled <- down$coupled
  roots <- leading_roots(down, K, far)
  mu <- roots$mu
  below <- roots$below
  ok <- roots$converged
  vectors <- roots$vectors

  # The K leading eigenvalues of each target among its roots and its
  # uncoupled components. Usually no uncoupled eigenvalue reaches the (K+1)-th
  # root, and the roots alone are the leading ones.
  uncoupled <- uncoupled_components(dec, coupled, down$deflated)
  lead_root <- matrix(FALSE, K, nt)
  lead_loose <- vector("list", nt)
  lambda_K <- mu[K, ]
  lambda_next <- ifelse(is.na(below), mu[K + 1, ], below)
  beyond <- ifelse(is.na(lambda_next), -Inf, lambda_next)
  mixed <- is.na(mu[K, ])
  if (!is.null(uncoupled) && any(uncoupled)) mixed <- mixed | colSums(uncoupled & outer(d, beyond, ">=")) > 0
  lead_root[, !mixed] <- TRUE
  lambda_next[!mixed & is.na(lambda_next)] <- 0
  for (t in which(mixed)) {
    found <- c(mu[!is.na(mu[, t]), t], below[t][!is.na(below[t])])
    loose <- if (is.null(uncoupled)) integer() else which(uncoupled[, t])
    vals <- c(found, d[loose])
    ord <- order(vals, decreasing = TRUE)
    vals <- c(vals[ord], 0, 0)
    lambda_K[t] <- vals[K]
    lambda_next[t] <- vals[K + 1]
    top <- ord[seq_len(min(K, length(ord)))]
    lead_root[top[top <= length(found) & top <= K], t] <- TRUE
    j <- loose[top[top > length(found)] - length(found)]
    # only components of an uncoupled cluster carry a coefficient
    if (dec$clustered) j <- j[!coupled[dec$cluster[j], t]]
    lead_loose[[t]] <- j
  }

  wide <- lambda_K - lambda_next > tol$guard_gap
  if (resolve && any(!wide & lambda_K > tol$guard_floor & ok, na.rm = TRUE)) {
    # resolved_gaps() judges a gap at each k of its Kmax x nt matrix; only
    # row K is asked. With far poles the sums at the roots hold their
    # series, whose terms are all positive and whose truncation lies far
    # below eps, so the rounding bound (p + 4) eps a that it allows f covers
    # them where the series has fewer terms than there are poles, as where
    # the split pays.
    gap <- matrix(NA_real_, K, nt)
    gap[K, ] <- lambda_K - lambda_next
    wide <- wide | resolved_gaps(roots, down, dec, gap)[K, ]
  }
  ok <- ok & !is.na(lambda_K) & lambda_K > tol$guard_floor & wide

  # h = sum over the leading roots of (w'z / mu) w for unit w, plus z_j / d_j
  # for leading uncoupled components. The leading vectors are kept, scaled to
  # unit length, for the orthogonality test. With far poles, h is summed here
  # over the near rows, and C collects the far rows' coefficients.
  near <- if (is.null(far)) seq_len(p) else far$near
  H <- matrix(0, length(near), nt)
  if (!is.null(far)) C <- matrix(0, nt, ncol(far$M))
  lead_vectors <- vector("list", K)
  for (k in seq_len(K)) {
    vk <- vectors[[k]]
    if (is.null(vk)) next
    use <- lead_root[k, vk$cols]
    cols <- vk$cols[use]
    if (!length(cols)) next
    whole <- length(cols) == nt
    v <- if (all(use)) vk$v else vk$v[, use, drop = FALSE]
    vectors[k] <- list(NULL)
    mu_k <- mu[k, cols]
    if (is.null(far)) {
      norm2 <- colSums(v^2)
      total <- colSums(v * (if (whole) Zc else Zc[, cols, drop = FALSE]))
    } else {
      # the sums of the iteration's last step, at mu_k itself
      norm2 <- vk$slope[use]
      total <- vk$total[use]
    }
    coef <- total / (mu_k * norm2)
    if (whole) H <- H + v * rep(coef, each = nrow(v)) else H[, cols] <- H[, cols] + v * rep(coef, each = nrow(v))
    if (!is.null(far)) {
      y <- far$beta / mu_k
      power <- coef / mu_k
      for (m in seq_len(needed_terms(y, far$terms[k]))) {
        C[cols, m] <- C[cols, m] - power
        power <- power * y
      }
    }
    lead_vectors[[k]] <- list(cols = cols, v = v, norm = sqrt(norm2), mu = mu_k)
  }
  ok <- ok & orthogonal_enough(lead_vectors, nt, tol$guard_orthogonality, far)

  # The rows' factors need h S. Without clusters, S enters the far rows
  # through the powers (p x L + 1) and the near rows through their few
  # coefficients, which saves a pass over the r x nt matrix; a cluster's
  # members differ in s, so there it is applied after the clusters are spread.
  s <- dec$s
  fold <- !is.null(far) && !dec$clustered
  if (!is.null(far)) {
    Hn <- H
    # (powers %*% t(C) runs faster than tcrossprod() on the reference BLAS)
    H <- Zc * ((if (fold) far$powers * s else far$powers) %*% t(C))
    H[near, ] <- if (fold) Hn * s[near] else Hn
    rm(Hn)
  }
  H <- expand_clusters(H, Z, Zc, dec)
  if (!fold) H <- H * s
  for (t in which(mixed)) {
    j <- lead_loose[[t]]
    H[j, t] <- H[j, t] + s[j] * Z[j, t] / d[j]
  }
  if (!all(ok)) H[, !ok] <- 0
  list(H = H, ok = ok)
}

# Uncoupled eigenvalues of each target, indexed by component (r x nt): every
# member of a cluster that does not couple, and all members but the first of
# a cluster that does. NULL where there are none (no clusters, and
# `deflated` FALSE: every component couples).
uncoupled_components <- function(dec, coupled, deflated = TRUE) {
  if (!dec$clustered) return(if (deflated) !coupled)
  first <- !duplicated(dec$cluster)
  out <- !coupled[dec$cluster, , drop = FALSE]
  out[!first, ] <- TRUE
  out
}

# From merged components back to the original ones: a coupled cluster's
# coefficient is spread over its members along z_C / |z_C|.
expand_clusters <- function(H, Z, Zc, dec) {
  if (!dec$clustered) return(H)
  weight <- H / Zc
  weight[Zc == 0] <- 0
  weight[dec$cluster, , drop = FALSE] * Z
}

# TRUE for targets whose leading eigenvectors are orthogonal to within tol.
# With `far`, the vectors hold the near rows and their roots (`mu`), and the
# far poles' part of each inner product comes from the moments.
orthogonal_enough <- function(vectors, nt, tol, far = NULL) {
  ok <- rep(TRUE, nt)
  K <- length(vectors)
  for (k in seq_len(K - 1)) for (l in seq(k + 1, length.out = K - k)) {
    a <- vectors[[k]]
    b <- vectors[[l]]
    if (is.null(a) || is.null(b)) next
    if (identical(a$cols, b$cols)) {
      cols <- a$cols
      ia <- ib <- seq_along(cols)
      dots <- colSums(a$v * b$v)
    } else {
      cols <- intersect(a$cols, b$cols)
      if (!length(cols)) next
      ia <- match(cols, a$cols)
      ib <- match(cols, b$cols)
      dots <- colSums(a$v[, ia, drop = FALSE] * b$v[, ib, drop = FALSE])
    }
    if (!is.null(far)) dots <- dots + far_cross(far$M, far$beta, a$mu[ia], b$mu[ib], cols)
    dots <- dots / (a$norm[ia] * b$norm[ib])
    ok[cols[abs(dots) > tol]] <- FALSE
  }
  ok
}

# One root of the secular equation 1 - sum_j w_j / (d_j - mu) = 0 per column,
# in the interval between its poles d[hi] > mu > d[lo] (lo NA: below the last
# pole). d is decreasing; w (length(d) x columns) holds the weights z_j^2,
# zero for uncoupled components. With `far` (far_poles(), its columns those
# of w), d and w are the near poles only and the far poles' terms come from
# their moments.
#
# Each root is sought as mu = d_o + tau from the nearer pole d_o, by the
# rational model of Bunch, Nielsen and Sorensen: the terms of the poles above
# and below are each matched, in value and derivative, by c + a / (delta - tau)
# with the pole next to the root, and the model's root is the next iterate. The
# iterate stays inside a bracket kept by the sign of f, with bisection when the
# model's root leaves it. Returns mu, the differences d_j - mu (Inf where w_j is
# zero), whether each root converged, and at a converged root the sums
# sum_j w_j / (d_j - mu) (`total`) and sum_j w_j / (d_j - mu)^2 (`slope`),
# and the sum of the first one's terms' magnitudes (`magnitude`).
#
# The nearer pole is the upper one unless f at the interval's midpoint is
# negative. With many variables the weights are small and nearly every root
# lies just below its upper pole, so the search first takes the upper pole
# as origin for all, with the whole interval as bracket, and only the roots
# that end in the lower half (or fail) are sought again from the midpoint's
# test (`midpoint` TRUE), so that their differences to the lower pole keep
# their accuracy. That saves one evaluation of the sums per root.
secular_root <- function(d, w, hi, lo, far = NULL, midpoint = FALSE) {
  eps <- .Machine$double.eps
  p <- length(d)
  nc <- ncol(w)
  # the far poles' terms at mu, for the columns `cols`
  far_at <- function(mu, cols = NULL) {
    if (is.null(far)) return(list(value = 0, slope = 0))
    far_sums(far$M, far$beta, mu, cols, far$pairs)
  }
  P <- matrix(d, p, nc)
  P[w == 0] <- Inf   # uncoupled components are not poles
  last <- is.na(lo)
  d_hi <- d[hi]
  d_lo <- d[ifelse(last, 1L, lo)]
  d_lo[last] <- d_hi[last] - colSums(w[, last, drop = FALSE]) -
    (if (is.null(far)) 0 else far$M[last, 1])
  half <- (d_hi - d_lo) / 2
  if (midpoint) {
    f_mid <- 1 - colSums(w / (P - rep(d_hi - half, each = p))) - far_at(d_hi - half)$value
    # Origin at the upper pole when the root lies in the upper half (and
    # always for the last root, whose lower end is not a pole).
    upper <- f_mid > 0 | last
  } else {
    upper <- rep(TRUE, nc)
  }
  origin <- ifelse(upper, hi, lo)
  d_o <- d[origin]
  Delta <- P - rep(d_o, each = p)
  D_hi <- ifelse(upper, 0, 2 * half)
  D_lo <- ifelse(upper, -2 * half, 0)
  D_lo[last] <- d_lo[last] - d_hi[last]
  # The bracket: without the midpoint's test the whole interval below the
  # upper pole, with it the half that the test found.
  lower <- ifelse(upper, D_lo, 0)
  upper_end <- ifelse(upper, 0, half)
  if (midpoint) {
    upper_half <- which(upper & f_mid > 0)
    lower_half <- which(upper & !(f_mid > 0))   # the last roots' lower halves
    lower[upper_half] <- -half[upper_half]
    upper_end[lower_half] <- -half[lower_half]
  }
  tau <- ifelse(upper, -half, half)

  # A better start where the root lies close to its pole (a small weight, the
  # usual case with many variables): the root of
  # 1 - w_o / (d_o - mu) - (the other terms at mu = d_o).
  near_origin <- cbind(origin, seq_len(nc))
  q <- w / Delta
  q[near_origin] <- 0
  guess <- w[near_origin] / (colSums(q) + far_at(d_o)$value - 1)
  good <- is.finite(guess) & guess > lower & guess < upper_end
  tau[good] <- guess[good]

  # Rows of the poles above (rows <= hi) and below each root, summed by one
  # product; rows between the smallest and the largest hi are split per
  # column.
  hi_min <- min(hi)
  hi_max <- max(hi)
  sides <- cbind(seq_len(p) <= hi_min, seq_len(p) > hi_max) + 0
  mixed_rows <- if (hi_max > hi_min) seq(hi_min + 1L, hi_max) else integer()

  converged <- rep(FALSE, nc)
  total <- slope <- magnitude <- rep(NA_real_, nc)
  active <- seq_len(nc)
  for (iteration in seq_len(fast_tolerances$max_iterations)) {
    t <- tau[active]
    all_active <- length(active) == nc
    delta <- (if (all_active) Delta else Delta[, active, drop = FALSE]) - rep(t, each = p)
    q <- (if (all_active) w else w[, active, drop = FALSE]) / delta
    q2 <- q / delta
    sums <- crossprod(sides, q)
    sums2 <- crossprod(sides, q2)
    A <- sums[1, ]
    B <- sums[2, ]
    A2 <- sums2[1, ]
    B2 <- sums2[2, ]
    if (length(mixed_rows)) {
      up <- outer(mixed_rows, hi[active], "<=")
      qm <- q[mixed_rows, , drop = FALSE]
      q2m <- q2[mixed_rows, , drop = FALSE]
      A <- A + colSums(qm * up)
      A2 <- A2 + colSums(q2m * up)
      B <- B + colSums(qm * !up)
      B2 <- B2 + colSums(q2m * !up)
    }
    if (!is.null(far)) {
      # the far poles all lie below the root
      sums <- far_at(d_o[active] + t, if (!all_active) active)
      B <- B + sums$value
      B2 <- B2 + sums$slope
    }
    f <- 1 - A - B
    total[active] <- A + B
    slope[active] <- A2 + B2
    magnitude[active] <- A - B
    bound <- eps * (8 * (1 + A - B) + abs(t) * (A2 + B2))
    lo_end <- lower[active]
    hi_end <- upper_end[active]
    lo_end[f > 0] <- t[f > 0]
    hi_end[f <= 0] <- t[f <= 0]
    lower[active] <- lo_end
    upper_end[active] <- hi_end

    # The model c - alpha / (dh - eta) - beta / (dl - eta) through the poles
    # next to the root, solved for the step eta.
    dh <- D_hi[active] - t
    dl <- D_lo[active] - t
    alpha <- A2 * dh^2
    beta <- B2 * dl^2
    C <- 1 - (A - A2 * dh) - (B - B2 * dl)
    b <- C * (dh + dl) - alpha - beta
    c0 <- dh * dl * f
    root <- sqrt(pmax(b^2 - 4 * C * c0, 0))
    half_q <- (b + ifelse(b >= 0, root, -root)) / 2
    eta1 <- half_q / C
    eta2 <- c0 / half_q
    # The bracket's ends count as inside, but not the poles: the lower end of
    # the last root is a bound, not a pole, and can be the root itself.
    inside <- function(eta) {
      x <- t + eta
      is.finite(eta) & x >= lo_end & x <= hi_end & x != D_hi[active] & (x != D_lo[active] | last[active])
    }
    in1 <- inside(eta1)
    in2 <- inside(eta2)
    step <- ifelse(in1 & (!in2 | abs(eta1) <= abs(eta2)), eta1, ifelse(in2, eta2, NA))
    next_tau <- ifelse(is.na(step), (lo_end + hi_end) / 2, t + step)

    done <- abs(f) <= bound | hi_end - lo_end <= 4 * eps * pmax(abs(lo_end), abs(hi_end)) |
      abs(next_tau - t) <= 2 * eps * abs(t) | f == 0
    tau[active] <- ifelse(done, t, next_tau)
    converged[active[done]] <- TRUE
    active <- active[!done]
    if (!length(active)) break
  }
  out <- list(mu = d_o + tau, delta = Delta - rep(tau, each = p), converged = converged,
              total = total, slope = slope, magnitude = magnitude)
  again <- if (!midpoint) which(!last & (!converged | tau < -half))
  if (length(again)) {
    redo <- secular_root(d, w[, again, drop = FALSE], hi[again], lo[again],
                         if (!is.null(far)) far_columns(far, again), midpoint = TRUE)
    for (name in c("mu", "converged", "total", "slope", "magnitude")) out[[name]][again] <- redo[[name]]
    out$delta[, again] <- redo$delta
  }
  out
}

# The fast network of the data (a description from network_input(), or a
# validated double matrix with column names): the network matrix, or with
# `top` only the `top` strongest edges (an edge list of indices, see
# select_edges()), never holding the whole matrix. `selection` restricts the
# regulators and targets (variable_selection()); `standard` centres and
# scales the columns (check_standardisation()). Also returns which targets
# the guard sent to their own decomposition, the regulators' numerical rank,
# the number of chunks and the route taken.
#
# The computation reads the regulators' columns and then those of the
# targets that are not regulators. One decomposition of the regulators'
# columns serves every target: a target among them gets its row from the
# downdate, the others share its K leading components.
pc_fast <- function(data, K, top = NULL, route = "auto", checkpoint = NULL,
                    selection = NULL, standard = NULL, score = "coefficient") {
  if (is.matrix(data)) data <- dense_input(data)
  if (is.null(selection)) selection <- variable_selection(NULL, NULL, data$names)
  route <- choose_route(data, route)
  R <- selection$regulators
  outer <- which(is.na(selection$self))        # output rows of targets that are not regulators
  inner <- which(!is.na(selection$self))       # output rows of targets that are
  nR <- length(R)
  all_names <- data$names
  if (selection$given) data <- subset_variables(data, c(R, selection$targets[outer]))
  checkpoint <- checkpoint_open(checkpoint, data, K, top, route,
                                if (selection$given) selection[c("regulators", "targets")], standard,
                                score)
  context <- !is.null(top) && score == "context"
  if (route == "svd") {
    X <- standardise_dense(dense_data(data), standard)
    basis <- list(X = if (ncol(X) == nR) X else X[, seq_len(nR), drop = FALSE])
    others <- if (length(outer)) X[, nR + seq_along(outer), drop = FALSE]
    rm(X)
    dec <- checkpointed(checkpoint, "decomposition", function() fast_decomposition(basis$X))
  } else {
    cross <- cross_product(data, checkpoint = checkpoint)
    G <- standardise_gram(cross$G, cross$sums, data$m, standard, data$names)
    rm(cross)
    basis <- list(G = if (ncol(G) == nR) G else G[seq_len(nR), seq_len(nR), drop = FALSE], m = data$m)
    others <- if (length(outer)) G[seq_len(nR), nR + seq_along(outer), drop = FALSE]
    rm(G)
    dec <- checkpointed(checkpoint, "decomposition", function() cross_decomposition(basis$G, data$m))
  }
  own <- selection$self[inner]                 # their columns among the regulators
  rm(data)
  if (length(outer)) {
    loadings <- shared_loadings(basis, dec, K)
    rows_out <- shared_rows(basis, loadings$L, others)
  }
  # scored in context, the columns' statistics gather every row first
  columns <- if (context && length(outer)) column_stats(rows_out, rep(NA_integer_, length(outer)))
  rows_in <- if (length(inner)) {
    regulator_rows(basis, dec, K, top, own, inner, checkpoint, selection$given,
                   names = if (!length(outer)) list(all_names[selection$targets], all_names[R]),
                   context = context, columns = columns)
  } else {
    list(network = NULL, edges = no_edges(), fallback = integer(), short = integer(), chunks = 0L,
         columns = columns)
  }
  rm(basis, others)
  short <- c(rows_in$short, if (length(outer) && loadings$short) outer)
  warn_rank_short(short, length(selection$targets), K)

  if (is.null(top)) {
    A <- rows_in$network
    if (is.null(A) || length(outer)) {
      A <- matrix(0, length(selection$targets), nR)
      if (length(inner)) A[inner, ] <- rows_in$network
      A[outer, ] <- rows_out
    }
    names <- list(all_names[selection$targets], all_names[R])
    if (!identical(dimnames(A), names)) dimnames(A) <- names
    edges <- NULL
  } else {
    edges <- rows_in$edges
    if (length(outer)) {
      scores <- if (context) context_block(rows_out, rep(NA_integer_, length(outer)), rows_in$columns)
      edges <- merge_edges(edges, row_edges(rows_out, outer, top, self = NA, scores = scores), top)
    }
    A <- NULL
  }
  list(network = A, edges = edges, fallback = inner[match(rows_in$fallback, own)], rank = dec$r,
       chunks = rows_in$chunks, route = route)
}

# The rows of the targets that are regulators (`own`: their columns among
# them; `ids`: their rows in the result): from the downdates, chunk by chunk,
# with the guard's rejects from their reduced matrices' middle factors (SVD
# route, where accurate) or else their own reduced matrices. Without `top`,
# `network` holds the rows in the order of `ids`; with it, `edges` the
# strongest edges, targets numbered by `ids`; `names`, if given, are set as
# the network's dimnames where that takes no copy of it. With `context`, the
# edges are scored in context (context.R): a first pass over the chunks adds
# their columns' statistics to `columns` (those of the other rows), a second
# scores and selects the edges; the statistics are returned as `columns`.
regulator_rows <- function(basis, dec, K, top, own, ids, checkpoint, restricted, names = NULL,
                           context = FALSE, columns = NULL) {
  nt <- length(own)
  nR <- ncol(dec$Vt)
  if (K > dec$r) {
    # Every reduced matrix has rank below K: each target needs its own
    # decomposition.
    rows <- if (!is.null(basis$X) && !restricted) {
      expand_network(pcNetCoreRcpp(basis$X, K), character(nR))
    } else {
      do.call(rbind, lapply(own, function(i) fallback_row(basis, i, K)$row))
    }
    dimnames(rows) <- NULL
    if (context) columns <- combine_stats(columns, column_stats(rows, own))
    return(list(network = if (is.null(top)) rows,
                edges = if (!is.null(top)) {
                  row_edges(rows, ids, top, self = own, scores = if (context) context_block(rows, own, columns))
                },
                fallback = own, short = ids, chunks = 0L, columns = columns))
  }
  size <- if (is.null(top)) factor_chunk_size(nt, dec$r) else chunk_size(nt, dec$r)
  # (the SVD route gives the data's shape, for the reduced SVDs' rank test)
  shape <- if (!is.null(basis$X)) dim(basis$X)
  run <- function(fold, stage, ...) {
    run_chunks(nt, size, downdate_rows, fold, dec = dec, K = K, top = top, own = own, ids = ids,
               shape = shape, r = dec$r, checkpoint = if (!is.null(top)) checkpoint, stage = stage, ...)
  }
  fallback_rows_of <- function(groups) {
    fallback <- sort(unlist(lapply(groups, `[[`, "fallback")))
    exact <- lapply(fallback, function(i) fallback_row(basis, i, K))
    list(fallback = fallback, exact = exact, rows = do.call(rbind, lapply(exact, `[[`, "row")))
  }
  if (context) {
    groups <- run(fold_column_stats, "columns")
    rejected <- fallback_rows_of(groups)
    columns <- Reduce(combine_stats, unlist(lapply(groups, `[[`, "folded"), recursive = FALSE), columns)
    rm(groups)
    if (length(rejected$fallback)) columns <- combine_stats(columns, column_stats(rejected$rows, rejected$fallback))
    groups <- run(fold_edges, "batch", columns = columns)
  } else {
    groups <- run(if (!is.null(top)) fold_edges, "batch")
    rejected <- fallback_rows_of(groups)
  }
  fallback <- rejected$fallback
  exact <- rejected$exact
  fallback_rows <- rejected$rows
  at <- match(fallback, own)
  short <- ids[at[vapply(exact, `[[`, logical(1), "rank_short")]]
  network <- edges <- NULL
  if (is.null(top)) {
    # The chunks returned the rows' factors (nt x r): the rows are one product,
    # in blocks of rows at the BLAS's full speed, and the targets' own cells
    # and the fallback rows are written into it in place.
    network <- if (length(groups) == 1) groups[[1]]$rows else do.call(rbind, lapply(groups, `[[`, "rows"))
    rm(groups)
    network <- block_product(network, dec$Vt)
    if (!is.null(names)) dimnames(network) <- names
    network[cbind(seq_len(nt), own)] <- 0
    if (length(fallback)) network[at, ] <- fallback_rows
  } else {
    edges <- Reduce(function(a, b) merge_edges(a, b$folded, top), groups, no_edges())
    if (length(fallback)) {
      scores <- if (context) context_block(fallback_rows, fallback, columns)
      edges <- merge_edges(edges, row_edges(fallback_rows, ids[at], top, self = fallback, scores = scores), top)
    }
  }
  list(network = network, edges = edges, fallback = fallback, short = short,
       chunks = as.integer(ceiling(nt / size)), columns = columns)
}

# fast_rows() for chunk `idx` of the targets that are regulators; the rows'
# targets are renumbered as rows of the result, with their own columns kept
# in `self`. Without `top` the chunk returns the rows' factor, not the rows.
downdate_rows <- function(idx, dec, K, own, ids, top = NULL, shape = NULL, ...) {
  chunk <- fast_rows(own[idx], dec, K, product = !is.null(top), shape = shape)
  chunk$self <- chunk$targets
  chunk$targets <- ids[idx]
  chunk
}

# Folds a chunk's rows into the strongest edges kept so far (NULL before the
# first chunk), leaving out the targets the chunk could not compute; with
# `columns`, the columns' statistics, the edges are scored in context.
fold_edges <- function(kept, chunk, top, columns = NULL, ...) {
  skip <- chunk$self %in% chunk$fallback
  new <- row_edges(chunk$rows, chunk$targets, top, self = chunk$self, skip = skip,
                   floor = edge_floor(kept, top),
                   scores = if (!is.null(columns)) context_block(chunk$rows, chunk$self, columns, skip))
  merge_edges(kept, new, top)
}

# Adds a chunk's statistics of the network's columns to those of the chunks
# before it, kept apart so that they are combined in chunk order whatever
# the batches (and so the plan) are.
fold_column_stats <- function(kept, chunk, ...) {
  c(kept, list(column_stats(chunk$rows, chunk$self, skip = chunk$self %in% chunk$fallback)))
}
