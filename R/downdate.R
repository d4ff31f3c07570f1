# The per-target downdates of the decomposition, and the guard.
#
# With X = U S V' (rank r, singular values scaled so that s_1 = 1, d = s^2),
# target i has y = U z with z = S V[i, ]', and the reduced matrix X_i = X[, -i]
# satisfies X_i X_i' = U (D - z z') U'. The K leading eigenpairs (mu_k, w_k) of
# the r x r rank-one downdate D - z z' are X_i's K leading squared singular
# values and (through U) its left singular vectors. The principal-component
# coefficients of y on X_i are then the entries j != i of V S h with
# h = sum_k (w_k' z / mu_k) w_k, so the network's row i is h' S V'.
#
# The eigenvalues are the roots of the secular equation (secular.R), and w_k
# is proportional to (D - mu_k I)^{-1} z. As in the divide-and-conquer
# eigensolvers, components with a negligible z_j are deflated (they keep
# their eigenpair (d_j, e_j)), and nearly equal d_j are merged so that only
# one of them couples to z.
#
# The guard accepts a target's K leading eigenpairs as determined by X's
# decomposition where every root converged, the K-th eigenvalue lies above
# guard_floor and its gap to the next above guard_gap (or, on the SVD route,
# the roots' residuals show the leading subspace determined all the same:
# resolved_gaps()), and the leading vectors are orthogonal to within
# guard_orthogonality. The network asks this at its K alone, and counts
# uncoupled eigenvalues among the leading ones (downdate_coefficients(),
# the vectors' inner products taken directly: orthogonal_enough()).
# chooseK() asks it at every K <= Kmax, for running sums over the roots
# alone: a target with an uncoupled eigenvalue among its Kmax leading ones
# is rejected, and its vectors' orthogonality is bounded from the
# iteration's sums (orthogonal_by_sums(), which passes only vectors that
# pass the direct test, without forming their Kmax^2 inner products). Both
# take the next eigenvalue (next_eigenvalue()), the uncoupled leading
# eigenvalues (uncoupled_leading()) and the floor and gap tests
# (determined_gaps()) from here. A rejected target goes to the SVD of its
# reduced matrix's middle factor (reduced-svd.R) or to its own
# decomposition.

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
    alone <- tabulate(dec$cluster) == 1
    Zc[alone, ] <- Z[first, , drop = FALSE][alone, , drop = FALSE]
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
  for (col_t in which(!plain)) {
    idx <- which(coupled[, col_t])
    idx <- idx[seq_len(min(K + 2, length(idx)))]
    poles[seq_along(idx), col_t] <- idx
  }
  list(Z = Z, Zc = Zc, dc = dc, p = p, coupled = coupled, deflated = length(loose) > 0,
       weight = weight, poles = poles)
}

# The columns `cols` of a chunk's downdates.
downdate_columns <- function(down, cols) {
  for (name in c("Z", "Zc", "coupled", "weight", "poles")) down[[name]] <- down[[name]][, cols, drop = FALSE]
  down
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
  lambda_next <- next_eigenvalue(roots, K)
  mixed <- is.na(mu[K, ])
  if (!is.null(uncoupled) && any(uncoupled)) mixed <- mixed | uncoupled_leading(uncoupled, d, lambda_next)
  lead_root[, !mixed] <- TRUE
  lambda_next[!mixed & is.na(lambda_next)] <- 0
  for (col_t in which(mixed)) {
    found <- c(mu[!is.na(mu[, col_t]), col_t], below[col_t][!is.na(below[col_t])])
    loose <- if (is.null(uncoupled)) integer() else which(uncoupled[, col_t])
    vals <- c(found, d[loose])
    ord <- order(vals, decreasing = TRUE)
    vals <- c(vals[ord], 0, 0)
    lambda_K[col_t] <- vals[K]
    lambda_next[col_t] <- vals[K + 1]
    top <- ord[seq_len(min(K, length(ord)))]
    lead_root[top[top <= length(found) & top <= K], col_t] <- TRUE
    j <- loose[top[top > length(found)] - length(found)]
    # only components of an uncoupled cluster carry a coefficient
    if (dec$clustered) j <- j[!coupled[dec$cluster[j], col_t]]
    lead_loose[[col_t]] <- j
  }

  # The guard's floor and gap tests, asked at K alone (row K of their
  # K x nt matrices). With far poles the sums at the roots hold their
  # series, whose terms are all positive and whose truncation lies far below
  # eps, so the rounding bound (p + 4) eps a that resolved_gaps() allows f
  # covers them where the series has fewer terms than there are poles, as
  # where the split pays.
  at_K <- function(x) rbind(matrix(NA_real_, K - 1L, nt), x)
  determined <- determined_gaps(at_K(lambda_K), at_K(lambda_next), roots, down, dec, resolve, ok)[K, ]
  ok <- ok & !is.na(lambda_K) & determined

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
  for (col_t in which(mixed)) {
    j <- lead_loose[[col_t]]
    H[j, col_t] <- H[j, col_t] + s[j] * Z[j, col_t] / d[j]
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

# The eigenvalue after the K-th root of each downdate: the (K + 1)-th root,
# or where that was not sought, its pole as an upper bound (leading_roots()).
next_eigenvalue <- function(roots, K) ifelse(is.na(roots$below), roots$mu[K + 1, ], roots$below)

# TRUE for targets with an uncoupled eigenvalue (`uncoupled`, as
# uncoupled_components() gives it) at or above `following`, the eigenvalue
# after their leading roots (NA: none is known, so every uncoupled one
# counts): their leading eigenvalues are not the roots alone.
uncoupled_leading <- function(uncoupled, d, following) {
  beyond <- ifelse(is.na(following), -Inf, following)
  colSums(uncoupled & outer(d, beyond, ">=")) > 0
}

# The guard's floor and gap tests of the k-th leading eigenvalues `lambda`
# (k by rows, targets by columns; NA rows are not asked) against the next
# ones, `following`: TRUE where lambda_k lies above guard_floor and the gap
# lambda_k - lambda_{k+1} above guard_gap or, with `resolve` (the SVD route),
# where the roots' residuals show the leading k-dimensional subspace
# determined all the same (resolved_gaps()). The residuals are worked out
# only where some target still in question (`ok`, one per column) needs
# them; elsewhere they could only pass targets that are rejected anyway.
determined_gaps <- function(lambda, following, roots, down, dec, resolve, ok = TRUE) {
  tol <- fast_tolerances
  gap <- lambda - following
  wide <- gap > tol$guard_gap
  if (resolve && any(!wide & lambda > tol$guard_floor & rep(ok, each = nrow(gap)), na.rm = TRUE)) {
    wide <- wide | resolved_gaps(roots, down, dec, gap)
  }
  lambda > tol$guard_floor & wide
}

# Which gaps lambda_K - lambda_{K+1} (Kmax x targets) below guard_gap still
# determine a target's leading K-dimensional subspace to the accuracy that
# guard_gap gives at an error of eps, judged from the roots themselves. A
# root's unnormalised vector w = (D - mu I)^{-1} z satisfies
#   (D - z z' - mu I) w = z (1 - z'w) = z f(mu),
# so the unit vector's residual is |z| |f(mu)| / |w|, with z'w = total and
# |w|^2 = slope at the root, and the exact f within
# |1 - total| + (p + 4) eps a of the computed one (a the terms' magnitude).
# By the Davis-Kahan theorem the K leading (orthogonal) vectors span a
# subspace within R_K / gap_K of the exact one, R_K = (sum_{k <= K}
# residual_k^2)^(1/2). The downdate itself is known to the SVD's accuracy:
# z = S v with v off by about eps, which moves D - z z' by up to 2 eps |z|
# (reduced-svd.R). A gap passes where (R_K + 2 eps |z|) / gap_K is at most
# eps / guard_gap. (The differences d_j - mu are accurate to a few eps
# relative, which turns each vector by a few eps more.) The downdate must be
# the target's own: no merged clusters and no deflated component, whose
# perturbations of D and z the residuals do not see.
resolved_gaps <- function(roots, down, dec, gap) {
  Kmax <- nrow(gap)
  nt <- ncol(gap)
  if (dec$clustered) return(matrix(FALSE, Kmax, nt))
  eps <- .Machine$double.eps
  znorm <- sqrt(colSums(down$Z^2))
  residual <- matrix(Inf, Kmax, nt)
  for (k in seq_len(Kmax)) {
    vk <- roots$vectors[[k]]
    if (is.null(vk)) next
    f <- abs(1 - vk$total) + (down$p + 4) * eps * vk$magnitude
    residual[k, vk$cols] <- znorm[vk$cols] * f / sqrt(vk$slope)
  }
  error <- sqrt(apply(residual^2, 2, cumsum)) + rep(2 * eps * znorm, each = Kmax)
  own <- colSums(!down$coupled) == 0
  rep(own, each = Kmax) & !is.na(error) & gap * eps >= fast_tolerances$guard_gap * matrix(error, Kmax)
}

# TRUE for targets whose leading eigenvectors v_k = (D - mu_k I)^{-1} z are
# orthogonal to within tol, from the sums that the secular iteration left at
# each root (`mu` and the elements of `sums`, Kmax x targets: total
# t_k = z'v_k, slope s_k = |v_k|^2 and the magnitude a_k of t_k's p terms).
# By partial fractions v_k'v_l = (t_k - t_l) / (mu_k - mu_l) for the exact
# sums; the computed t_k err by at most (p + 4) eps a_k, the stored roots by
# eps |mu_k| / 2, and the computed vectors' inner product differs from the
# exact one by at most 8 eps |v_k| |v_l|. A pair passes where the bound these
# give on the computed vectors' normalised inner product is at most tol, so a
# target that passes has vectors that pass the direct test as well.
orthogonal_by_sums <- function(mu, sums, p, tol) {
  eps <- .Machine$double.eps
  Kmax <- nrow(mu)
  ok <- rep(TRUE, ncol(mu))
  norms <- sqrt(sums$slope)
  # root k against all the roots l > k at once (rows of the later roots,
  # root k's values repeated down each column)
  for (k in seq_len(Kmax - 1)) {
    l <- seq(k + 1, Kmax)
    at_k <- function(x) rep(x[k, ], each = length(l))
    later <- function(x) x[l, , drop = FALSE]
    numerator <- abs(at_k(sums$total) - later(sums$total)) +
      (p + 4) * eps * (at_k(sums$magnitude) + later(sums$magnitude))
    gap <- abs(at_k(mu) - later(mu)) - eps * (abs(at_k(mu)) + abs(later(mu)))
    bound <- numerator / (pmax(gap, 0) * at_k(norms) * later(norms)) + 8 * eps
    ok <- ok & colSums(is.na(bound) | bound > tol) == 0
  }
  ok
}
