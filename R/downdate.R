# The per-target downdates of the decomposition (their guard: downdate-guard.R).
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
# (downdate-secular.R), and w_k is proportional to (D - mu_k I)^{-1} z. As in
# the divide-and-conquer eigensolvers, components with a negligible z_j are
# deflated (they keep their eigenpair (d_j, e_j)), and nearly equal d_j are
# merged so that only one of them couples to z.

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
    lead_vectors[[k]] <- list(cols = cols, v = v, norm = sqrt(norm2), mu = mu_k,
                              total = vk$total[use], slope = vk$slope[use], magnitude = vk$magnitude[use])
  }
  ok <- ok & leading_orthogonal(lead_vectors, nt, p, tol$guard_orthogonality, far)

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

# From merged components back to the original ones: a coupled cluster's
# coefficient is spread over its members along z_C / |z_C|.
expand_clusters <- function(H, Z, Zc, dec) {
  if (!dec$clustered) return(H)
  weight <- H / Zc
  weight[Zc == 0] <- 0
  weight[dec$cluster, , drop = FALSE] * Z
}
