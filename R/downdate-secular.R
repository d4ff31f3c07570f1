# The secular equation of a rank-one downdate D - z z' (downdate.R),
#   f(mu) = 1 - sum_j z_j^2 / (d_j - mu) = 0,
# has one root between each pair of neighbouring poles d_j, and one below
# the last. Each root is found as an offset from its nearer pole, so that the
# differences d_j - mu stay accurate, by the rational model of Bunch,
# Nielsen and Sorensen inside a bracket kept by the sign of f
# (secular_root()); leading_roots() seeks the K + 1 largest of a chunk of
# downdates at once, the far poles' terms through their moments where they
# pay (downdate-far-poles.R).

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
  # the far poles' terms at mu, for every column
  far_at <- function(mu) {
    if (is.null(far)) return(list(value = 0, slope = 0))
    far_sums(far$M, far$beta, mu, pairs = far$pairs)
  }
  # d_j - x for every column's x (p x nc), Inf where w_j is zero: uncoupled
  # components are not poles (d is recycled down the columns, so no
  # p x nc matrix of the poles is made; the test for zero weights is
  # spared where the smallest weight is positive)
  uncoupled <- if (min(w) == 0) which(w == 0)
  pole_gaps <- function(x) {
    gaps <- d - rep(x, each = p)
    gaps[uncoupled] <- Inf
    dim(gaps) <- c(p, nc)
    gaps
  }
  last <- is.na(lo)
  d_hi <- d[hi]
  d_lo <- d[ifelse(last, 1L, lo)]
  d_lo[last] <- d_hi[last] - colSums(w[, last, drop = FALSE]) -
    (if (is.null(far)) 0 else far$M[last, 1])
  half <- (d_hi - d_lo) / 2
  if (midpoint) {
    f_mid <- 1 - colSums(w / pole_gaps(d_hi - half)) - far_at(d_hi - half)$value
    # Origin at the upper pole when the root lies in the upper half (and
    # always for the last root, whose lower end is not a pole).
    upper <- f_mid > 0 | last
  } else {
    upper <- rep(TRUE, nc)
  }
  origin <- ifelse(upper, hi, lo)
  d_o <- d[origin]
  Delta <- pole_gaps(d_o)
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
  quotient <- w / Delta
  quotient[near_origin] <- 0
  guess <- w[near_origin] / (colSums(quotient) + far_at(d_o)$value - 1)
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
  # the far poles' moments of the columns `far_cols`, a set that holds the
  # active ones and shrinks to them once they are at most half of it
  far_active <- far
  far_cols <- active
  for (iteration in seq_len(fast_tolerances$max_iterations)) {
    offset <- tau[active]
    all_active <- length(active) == nc
    delta <- (if (all_active) Delta else Delta[, active, drop = FALSE]) - rep(offset, each = p)
    quotient <- (if (all_active) w else w[, active, drop = FALSE]) / delta
    q2 <- quotient / delta
    sums <- crossprod(sides, quotient)
    sums2 <- crossprod(sides, q2)
    A <- sums[1, ]
    B <- sums[2, ]
    A2 <- sums2[1, ]
    B2 <- sums2[2, ]
    if (length(mixed_rows)) {
      up <- outer(mixed_rows, hi[active], "<=")
      qm <- quotient[mixed_rows, , drop = FALSE]
      q2m <- q2[mixed_rows, , drop = FALSE]
      A <- A + colSums(qm * up)
      A2 <- A2 + colSums(q2m * up)
      B <- B + colSums(qm * !up)
      B2 <- B2 + colSums(q2m * !up)
    }
    if (!is.null(far)) {
      # the far poles all lie below the root; their sums are taken over
      # far_cols, with as many terms as the active columns need
      x <- d_o[active] + offset
      if (length(far_cols) > length(active)) {
        at <- match(active, far_cols)
        whole <- d_o[far_cols] + tau[far_cols]
        whole[at] <- x
        sums <- far_sums(far_active$M, far$beta, whole, pairs = far_active$pairs,
                         terms = needed_terms(far$beta / x, length(far_active$pairs)))
        sums <- list(value = sums$value[at], slope = sums$slope[at])
      } else {
        sums <- far_sums(far_active$M, far$beta, x, pairs = far_active$pairs)
      }
      B <- B + sums$value
      B2 <- B2 + sums$slope
    }
    f <- 1 - A - B
    total[active] <- A + B
    slope[active] <- A2 + B2
    magnitude[active] <- A - B
    bound <- eps * (8 * (1 + A - B) + abs(offset) * (A2 + B2))
    lo_end <- lower[active]
    hi_end <- upper_end[active]
    lo_end[f > 0] <- offset[f > 0]
    hi_end[f <= 0] <- offset[f <= 0]
    lower[active] <- lo_end
    upper_end[active] <- hi_end

    # The model c - weight_hi / (dh - eta) - weight_lo / (dl - eta) through the poles
    # next to the root, solved for the step eta.
    dh <- D_hi[active] - offset
    dl <- D_lo[active] - offset
    weight_hi <- A2 * dh^2
    weight_lo <- B2 * dl^2
    C <- 1 - (A - A2 * dh) - (B - B2 * dl)
    b <- C * (dh + dl) - weight_hi - weight_lo
    c0 <- dh * dl * f
    root <- sqrt(pmax(b^2 - 4 * C * c0, 0))
    negative <- which(b < 0)
    root[negative] <- -root[negative]
    half_q <- (b + root) / 2
    eta1 <- half_q / C
    eta2 <- c0 / half_q
    # The bracket's ends count as inside, but not the poles: the lower end of
    # the last root is a bound, not a pole, and can be the root itself.
    inside <- function(eta) {
      x <- offset + eta
      is.finite(eta) & x >= lo_end & x <= hi_end & x != D_hi[active] & (x != D_lo[active] | last[active])
    }
    in1 <- inside(eta1)
    in2 <- inside(eta2)
    # the step eta1 where it is inside and no longer than an inside eta2,
    # else eta2 where that is inside, else bisection
    first <- in1 & (!in2 | abs(eta1) <= abs(eta2))
    second <- in2 & !first
    bisect <- !(first | second)
    next_tau <- offset + eta1
    next_tau[second] <- offset[second] + eta2[second]
    next_tau[bisect] <- (lo_end[bisect] + hi_end[bisect]) / 2

    done <- abs(f) <= bound | hi_end - lo_end <= 4 * eps * pmax(abs(lo_end), abs(hi_end)) |
      abs(next_tau - offset) <= 2 * eps * abs(offset) | f == 0
    if (anyNA(done)) {
      tau[active] <- ifelse(done, offset, next_tau)
    } else {
      next_tau[done] <- offset[done]
      tau[active] <- next_tau
    }
    converged[active[done]] <- TRUE
    still <- seq_along(done)[!done]
    if (length(still) < length(done)) {
      active <- active[still]
      if (!length(active)) break
      if (!is.null(far) && 2 * length(active) <= length(far_cols)) {
        far_active <- far_columns(far_active, match(active, far_cols))
        far_cols <- active
      }
    }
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
