# The guard of the per-target downdates (downdate.R).
#
# The guard accepts a target's K leading eigenpairs as determined by X's
# decomposition where every root converged, the K-th eigenvalue lies above
# guard_floor and its gap to the next above guard_gap (or, on the SVD route,
# the roots' residuals show the leading subspace determined all the same:
# resolved_gaps()), and the leading vectors are orthogonal to within
# guard_orthogonality. The network asks this at its K alone, and counts
# uncoupled eigenvalues among the leading ones (downdate_coefficients(),
# the vectors' inner products taken directly where the iteration's sums do
# not settle them: leading_orthogonal()).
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

# The same test without forming most of the inner products: a target whose
# leading eigenvalues are all roots passes where the sums its iteration left
# at them bound every pair's inner product below tol (orthogonal_by_sums(),
# which passes only vectors that pass the direct test), and only the others
# take the direct test. Each of `vectors` also holds those sums (`total`,
# `slope`, `magnitude`) for its columns; `p` is the number of poles.
leading_orthogonal <- function(vectors, nt, p, tol, far = NULL) {
  if (length(vectors) < 2 || any(vapply(vectors, is.null, logical(1)))) {
    return(orthogonal_enough(vectors, nt, tol, far))
  }
  all_roots <- Reduce(intersect, lapply(vectors, `[[`, "cols"))
  if (length(all_roots)) {
    at <- lapply(vectors, function(vk) match(all_roots, vk$cols))
    field <- function(name) do.call(rbind, Map(function(vk, i) vk[[name]][i], vectors, at))
    sums <- list(total = field("total"), slope = field("slope"), magnitude = field("magnitude"))
    passed <- all_roots[orthogonal_by_sums(field("mu"), sums, p, tol)]
    if (length(passed) == nt) return(rep(TRUE, nt))
    if (length(passed)) vectors <- lapply(vectors, function(vk) vector_columns(vk, !(vk$cols %in% passed)))
  }
  orthogonal_enough(vectors, nt, tol, far)
}

# The columns `keep` (logical) of one of the leading vectors.
vector_columns <- function(vk, keep) {
  if (all(keep)) return(vk)
  for (name in setdiff(names(vk), "v")) vk[[name]] <- vk[[name]][keep]
  vk$v <- vk$v[, keep, drop = FALSE]
  vk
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
    resolved <- resolved_gaps(roots, down, dec, gap)
    note_count("resolved", sum(resolved & !wide, na.rm = TRUE))
    wide <- wide | resolved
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
