#' Choose K by cross-validation
#'
#' For every \code{K} from 1 to \code{Kmax}, the cross-validated error of the
#' network: the observations are split into folds, the network is fitted
#' without each fold, and each held-out observation's variables are predicted
#' from its other variables through the network's coefficients (variable
#' \code{i} of observation \code{o} by \code{sum(A[i, ] * X[o, ])}).
#'
#' The whole curve costs a small multiple of one network per fold, not
#' \code{Kmax} networks: the fast engine's leading roots for
#' \eqn{k = 1, \dots, K_{max}}{k = 1 ... Kmax} give the coefficients of every
#' \code{K} as running sums, and the held-out errors are accumulated chunk of
#' variables by chunk, under the \pkg{future} plan that is set, without
#' keeping any network. On the cross-product route (see
#' \code{\link{pcNetwork}}) one pass over the data gives the cross-product of
#' every fold, and the held-out errors follow from them, so the data are read
#' once. A variable whose leading components are not well determined at some
#' \code{K} gets its errors from its own decomposition, as in
#' \code{method = "exact"}.
#'
#' With \code{regulators} or \code{targets}, the error is that of the targets'
#' cells, each predicted from the regulators other than itself. With
#' \code{center} or \code{scale}, each training fold is centred and scaled by
#' its own means and spreads, its held-out observations by the same, and the
#' errors are in those units.
#'
#' @inheritParams pcNetwork
#' @param Kmax The largest \code{K} to try: \code{NULL} (the default) for
#'   the largest the folds allow, up to 100; or a whole number of at least 1
#'   and at most \code{min(m_f, n - 1)}, where \code{m_f} is the number of
#'   observations left for fitting without fold \code{f}, for every fold
#'   (with \code{regulators}, \code{n - 1} is the number of regulators, less
#'   one where a target is among them). A message says when the smallest
#'   error lies at \code{Kmax} and a larger one was possible.
#' @param folds The number of folds (at least 2, at most the number of
#'   observations), assigned in turn (observation \code{o} in fold
#'   \code{(o - 1) \%\% folds + 1}), or a vector of fold labels, one per
#'   observation (for a container: per sample or cell).
#' @return An object of class \code{"chooseK"}: a list with \code{K}, the
#'   \code{K} of smallest error; \code{K_1se}, the smallest \code{K} whose
#'   error is within one standard error of that smallest one; \code{curve}, a
#'   data frame with columns \code{K}, \code{error} (the sum of squared
#'   errors over all held-out cells of the data) and \code{se} (its standard
#'   error across folds, \code{sqrt(F)} times the standard deviation of the
#'   \code{F} folds' sums); \code{fold_errors}, the \code{Kmax x F} matrix
#'   of each fold's sums; and \code{folds}, the fold of each observation, so
#'   that the curve can be reproduced. \code{plot()} draws the curve with the
#'   chosen \code{K} marked; \code{pcNetwork()} and \code{pcEdges()} accept the
#'   object as \code{K}.
#' @seealso \code{\link{pcNetwork}}.
#' @examples
#' cv <- chooseK(simExpression, Kmax = 8)
#' cv
#' plot(cv)
#' A <- pcNetwork(simExpression, K = cv)
#' @export
chooseK <- function(X, Kmax = NULL, folds = 5, method = c("fast", "exact"), assay = NULL,
                    route = c("auto", "svd", "crossprod"), regulators = NULL, targets = NULL,
                    center = FALSE, scale = FALSE, layer = NULL, transpose = FALSE) {
  front <- front_door(X, 1, method, route, center, scale, assay, regulators, targets, layer, transpose)
  data <- front$data
  selection <- front$selection
  labels <- fold_labels(folds, data$m, front$rows)
  Kmax <- if (is.null(Kmax)) default_kmax(labels, data$n, selection) else check_kmax(Kmax, labels, data$n, selection)
  cv <- curve_result(fold_errors(data, selection, labels, Kmax, front$method, front$route, front$standard),
                     labels$fold, Kmax)
  if (cv$K == Kmax && Kmax < kmax_bound(labels, data$n, selection)) {
    message(sprintf("the smallest error is at K = Kmax = %d, the edge of the range tried; a larger Kmax may find a better K",
                    Kmax))
  }
  cv
}

# The Kmax x F held-out errors of the targets of `selection`, on the route the
# fast engine would take (the SVD route for method = "exact").
fold_errors <- function(data, selection, labels, Kmax, method, route, standard, sample = FALSE,
                        cache = NULL) {
  route <- if (method == "exact") "svd" else choose_route(data, route)
  # the regulators' columns first, then those of the other targets
  outer <- which(is.na(selection$self))
  nR <- length(selection$regulators)
  if (selection$given) data <- subset_variables(data, c(selection$regulators, selection$targets[outer]))
  layout <- list(nR = nR, own = selection$self[!is.na(selection$self)], others = nR + seq_along(outer),
                 sample = sample)
  if (route == "svd") {
    svd_fold_errors(dense_data(data), labels, Kmax, method, layout, standard)
  } else {
    cross_fold_errors(data, labels, Kmax, layout, standard, cache)
  }
}

# Fold labels as the integers 1 ... F, one per observation.
fold_labels <- function(folds, m, container) {
  what <- if (container) "columns (samples or cells)" else "rows (observations)"
  if (is.numeric(folds) && length(folds) == 1) {
    if (!is.finite(folds) || folds != round(folds) || folds < 2 || folds > m) {
      stop(sprintf("folds must be a whole number from 2 to %d, the number of %s of X, or one fold label per observation; not %s",
                   m, what, describe_value(folds)), call. = FALSE)
    }
    fold <- (seq_len(m) - 1L) %% as.integer(folds) + 1L
  } else {
    if (!is.atomic(folds) || length(folds) != m || anyNA(folds)) {
      stop(sprintf("folds must be the number of folds or one fold label per observation: X has %d %s, folds has %d %s",
                   m, what, length(folds), if (anyNA(folds)) "values, some missing" else "values"),
           call. = FALSE)
    }
    fold <- match(folds, sort(unique(folds)))
  }
  count <- max(fold)
  if (count < 2) stop("folds must give at least 2 folds", call. = FALSE)
  list(fold = fold, count = count, label = fold)
}

# The largest K that every fold's fit allows: its observations, and each
# target's predictors.
kmax_bound <- function(labels, n, selection) {
  sizes <- tabulate(labels$fold, labels$count)
  own <- any(!is.na(selection$self))
  predictors <- if (selection$given) length(selection$regulators) - own else n - 1
  min(sum(sizes) - sizes, predictors)
}

# Kmax when none is given: the bound, up to 100. Expression data often have
# their smallest error at some tens of components, up to about 100 with a
# hundred or more regulators.
default_kmax <- function(labels, n, selection) as.integer(min(kmax_bound(labels, n, selection), 100))

check_kmax <- function(Kmax, labels, n, selection) {
  sizes <- tabulate(labels$fold, labels$count)
  train <- sum(sizes) - sizes
  own <- any(!is.na(selection$self))
  predictors <- if (selection$given) length(selection$regulators) - own else n - 1
  top <- kmax_bound(labels, n, selection)
  whole <- is.numeric(Kmax) && length(Kmax) == 1 && is.finite(Kmax) && Kmax == round(Kmax)
  if (!whole || Kmax < 1 || Kmax > top) {
    worst <- which.min(train)
    limit <- if (min(train) < predictors) {
      sprintf("fold %d leaves %d observations for fitting", worst, train[worst])
    } else if (selection$given) {
      sprintf("there are %d regulators%s", length(selection$regulators), if (own) ", less a target's own" else "")
    } else {
      sprintf("X has %d variables", n)
    }
    stop(sprintf("Kmax must be a whole number from 1 to %d for these folds (%s), not %s",
                 top, limit, describe_value(Kmax)), call. = FALSE)
  }
  as.integer(Kmax)
}

curve_result <- function(errors, fold, Kmax) {
  count <- ncol(errors)
  error <- rowSums(errors)
  se <- sqrt(count) * apply(errors, 1, stats::sd)
  best <- which.min(error)
  structure(list(K = best, K_1se = min(which(error <= error[best] + se[best])),
                 curve = data.frame(K = seq_len(Kmax), error = error, se = se),
                 fold_errors = errors, folds = fold),
            class = "chooseK")
}

# The Kmax x F held-out errors on the SVD route: each fold's training data
# (standardised, and the held-out data with the training means and spreads)
# decomposed once; the held-out observations enter through T = X_test V S,
# and each target's residuals are formed explicitly. `layout` places the
# regulators (columns 1 ... nR), the targets among them (`own`) and the
# other targets (`others`).
svd_fold_errors <- function(X, labels, Kmax, method, layout, standard) {
  R <- seq_len(layout$nR)
  vapply(seq_len(labels$count), function(f) {
    test <- labels$fold == f
    stats <- standard_statistics(X[!test, , drop = FALSE], standard)
    train <- apply_standard(X[!test, , drop = FALSE], stats)
    held <- apply_standard(X[test, , drop = FALSE], stats)
    XR <- if (length(layout$others)) train[, R, drop = FALSE] else train
    HR <- if (length(layout$others)) held[, R, drop = FALSE] else held
    dec <- if (method == "fast") fast_decomposition(XR)
    one_by_one <- function(targets) {
      rowSums(matrix(vapply(targets, function(i) exact_errors(XR, HR, i, Kmax), numeric(Kmax)), Kmax))
    }
    errors <- if (is.null(dec) || Kmax > dec$r) {
      one_by_one(layout$own)
    } else {
      projected <- (HR %*% t(dec$Vt)) * rep(dec$s, each = nrow(HR))
      leave <- leaves_rejected(layout, dec$r)
      run <- curve_chunks(layout$own, dec, Kmax, list(T = projected, X = HR, shape = dim(XR),
                                                      leave_rejected = leave))
      run$errors + if (leave && left_few(run$fallback, layout)) 0 else one_by_one(run$fallback)
    }
    if (length(layout$others)) {
      L <- shared_loadings(list(X = XR), dec, Kmax)$L
      errors <- errors + shared_errors(XR, HR, L, train[, layout$others, drop = FALSE],
                                       held[, layout$others, drop = FALSE])
    }
    errors
  }, numeric(Kmax))
}

# The Kmax x F held-out errors on the cross-product route: one pass gives the
# cross-product (and column sums) of each fold's observations; fold f is
# fitted from the sum of the others', and its held-out errors are quadratic
# forms in its own.
cross_fold_errors <- function(data, labels, Kmax, layout, standard, cache = NULL) {
  # the folds' cross-products do not depend on Kmax: a `cache` (an
  # environment) keeps them for a later curve over a wider range
  parts <- if (!is.null(cache$parts)) cache$parts else cross_product(data, groups = labels)
  if (!is.null(cache)) cache$parts <- parts
  total <- Reduce(`+`, parts$G)
  sums <- Reduce(`+`, parts$sums)
  sizes <- tabulate(labels$fold, labels$count)
  R <- seq_len(layout$nR)
  vapply(seq_len(labels$count), function(f) {
    m <- data$m - sizes[f]
    both <- standardise_gram(total - parts$G[[f]], sums - parts$sums[[f]], m, standard, data$names,
                             held = list(G = parts$G[[f]], sums = parts$sums[[f]], m = sizes[f]))
    Gtrain <- both$G
    Gtest <- both$held
    GR <- Gtrain[R, R, drop = FALSE]
    HR <- Gtest[R, R, drop = FALSE]
    dec <- cross_decomposition(GR, m)
    one_by_one <- function(targets) {
      rowSums(matrix(vapply(targets, function(i) gram_errors(GR, HR, i, Kmax), numeric(Kmax)), Kmax))
    }
    errors <- if (Kmax > dec$r) {
      one_by_one(layout$own)
    } else {
      M <- (dec$Vt %*% HR) * dec$s
      heldout <- list(M = M, Q = (M %*% t(dec$Vt)) * rep(dec$s, each = nrow(M)), g = diag(HR),
                      shape = c(m, length(R)))
      run <- curve_chunks(layout$own, dec, Kmax, heldout)
      leave <- leaves_rejected(layout, length(R))
      run$errors + if (leave && left_few(run$fallback, layout)) 0 else one_by_one(run$fallback)
    }
    others <- layout$others
    if (length(others)) {
      L <- shared_loadings(list(G = GR, m = m), dec, Kmax)$L
      errors <- errors + shared_gram_errors(GR, Gtrain[R, others, drop = FALSE], L, HR,
                                            Gtest[R, others, drop = FALSE], diag(Gtest)[others])
    }
    errors
  }, numeric(Kmax))
}

# A sample of targets (K = "auto", layout$sample) estimates the curve, and a
# target the fold's decomposition does not resolve may be left out of it
# where its own would cost more than its share of the fold (rank above
# sampled_rank: an r x r SVD or an eigendecomposition per target): the
# errors of every K are then summed over the same targets, so the curve
# compares K with K as before. Where the fold would keep none of them, they
# are all computed.
sampled_rank <- 500

leaves_rejected <- function(layout, rank) isTRUE(layout$sample) && rank > sampled_rank

left_few <- function(rejected, layout) length(rejected) < length(layout$own)

# The held-out errors of the targets `targets` (columns of the regulators),
# chunk by chunk under the future plan, summed in target order, and the
# targets to be computed one by one.
curve_chunks <- function(targets, dec, Kmax, heldout) {
  if (!length(targets)) return(list(errors = numeric(Kmax), fallback = integer()))
  size <- chunk_size(length(targets), dec$r * Kmax)
  gather <- function(kept, chunk, ...) cbind(kept, chunk$errors)
  groups <- run_chunks(length(targets), size, curve_targets, gather, dec = dec, Kmax = Kmax,
                       heldout = heldout, targets = targets, r = dec$r * Kmax)
  errors <- do.call(cbind, lapply(groups, `[[`, "folded"))
  list(errors = rowSums(matrix(errors, Kmax)),
       fallback = sort(unlist(lapply(groups, `[[`, "fallback"))))
}

curve_targets <- function(idx, targets, ...) curve_errors(targets[idx], ...)

# Held-out errors at K = 1 ... Kmax of targets that are not regulators, which
# share the regulators' loadings L (their K leading right singular vectors):
# the coefficients of the training fit (as shared_rows() computes them) are
# running sums over the loadings. From the data: XR, HR the regulators'
# training and held-out columns, Y, Yheld the targets'.
shared_errors <- function(XR, HR, L, Y, Yheld) {
  S <- XR %*% L
  norms <- colSums(S^2)
  coef <- crossprod(S, Y) / norms
  coef[norms == 0, ] <- 0
  P <- HR %*% L
  residual <- Yheld
  vapply(seq_len(ncol(L)), function(k) {
    residual <<- residual - outer(P[, k], coef[k, ])
    sum(residual^2)
  }, numeric(1))
}

# The same from cross-products: GR and C the regulators' training
# cross-products among themselves and with the targets, HR and Hc the held-out
# ones, h the targets' held-out sums of squares.
shared_gram_errors <- function(GR, C, L, HR, Hc, h) {
  norms <- colSums(L * (GR %*% L))
  coef <- crossprod(L, C) / norms
  coef[norms == 0, ] <- 0
  B <- crossprod(L, HR %*% L)
  b <- crossprod(L, Hc)
  cross <- 0
  quadratic <- 0
  vapply(seq_len(ncol(L)), function(k) {
    earlier <- seq_len(k - 1)
    cross <<- cross + coef[k, ] * b[k, ]
    quadratic <<- quadratic + B[k, k] * coef[k, ]^2 +
      2 * coef[k, ] * colSums(B[earlier, k] * coef[earlier, , drop = FALSE])
    sum(h - 2 * cross + quadratic)
  }, numeric(1))
}

# The held-out errors at K = 1 ... Kmax, summed over a chunk of targets, from
# the downdates' leading Kmax roots: the coefficients at K are
# h_K = sum_{k <= K} (w_k'z / mu_k) w_k, and with T = X_test V S the
# prediction of target t is T h_K - x_t z'h_K (its own cell of the network
# is zero). Targets whose roots are not all well determined (the guard's
# tests at every K), or whose leading eigenvalues include uncoupled ones, are
# returned as fallback; on the SVD route (`heldout` holds T), a gap below
# guard_gap passes where the roots' residuals show it still determines the
# subspace (resolved_gaps()), and the targets still rejected take h_K from
# the SVD of their reduced matrix's middle factor where that is accurate
# (cv-fallback.R), so that only the rest are returned.
curve_errors <- function(targets, dec, Kmax, heldout, ...) {
  tol <- fast_tolerances
  direct <- !is.null(heldout$T)
  down <- downdates(targets, dec, Kmax)
  roots <- leading_roots(down, Kmax)
  mu <- roots$mu
  lambda <- mu[seq_len(Kmax), , drop = FALSE]
  following <- rbind(mu[-c(1, Kmax + 1), , drop = FALSE],
                     ifelse(is.na(roots$below), mu[Kmax + 1, ], roots$below))
  following[is.na(following)] <- 0
  ok <- roots$converged & colSums(is.na(lambda)) == 0
  uncoupled <- uncoupled_components(dec, down$coupled)
  if (any(uncoupled)) {
    beyond <- ifelse(is.na(following[Kmax, ]), -Inf, following[Kmax, ])
    ok <- ok & colSums(uncoupled & outer(dec$d, beyond, ">=")) == 0
  }
  gap <- lambda - following
  wide <- gap > tol$guard_gap
  if (direct) wide <- wide | resolved_gaps(roots, down, dec, gap)
  determined <- lambda > tol$guard_floor & wide
  ok <- ok & colSums(!determined | is.na(determined)) == 0
  good <- which(ok)

  # The iteration's sums at each leading root of the good targets (Kmax x
  # targets): their vectors' orthogonality follows from them. (Where no
  # target passed, a root's vectors may be missing.)
  if (length(good)) {
    at_good <- lapply(roots$vectors, function(vk) match(good, vk$cols))
    at <- function(name) {
      t(matrix(vapply(seq_len(Kmax), function(k) roots$vectors[[k]][[name]][at_good[[k]]],
                      numeric(length(good))), length(good), Kmax))
    }
    sums <- list(total = at("total"), slope = at("slope"), magnitude = at("magnitude"))
    keep <- which(orthogonal_by_sums(lambda[, good, drop = FALSE], sums, nrow(down$Zc),
                                     tol$guard_orthogonality))
    good <- good[keep]
  }
  rejected <- setdiff(seq_along(targets), good)
  rescued <- integer()
  if (direct && length(rejected) && !isTRUE(heldout$leave_rejected)) {
    reduced <- reduced_svd_components(targets[rejected], dec, Kmax, heldout$shape)
    rescued <- rejected[reduced$ok]
  }

  errors <- numeric(Kmax)
  cols <- c(good, rescued)
  if (length(cols)) {
    Z <- down$Z[, good, drop = FALSE]
    Zc <- down$Zc[, good, drop = FALSE]
    h <- matrix(0, nrow(down$Z), length(cols))
    if (direct) {
      y <- heldout$X[, targets[cols], drop = FALSE]
      Th <- matrix(0, nrow(y), length(cols))
    } else {
      Mt <- heldout$M[, targets[cols], drop = FALSE]
      g <- heldout$g[targets[cols]]
      Qh <- h
    }
    beta <- 1
    for (k in seq_len(Kmax)) {
      hk <- b <- NULL
      if (length(good)) {
        v <- roots$vectors[[k]]$v[, at_good[[k]][keep], drop = FALSE]
        # w_k'z / |w_k|^2 from the sums at the root: z'v = total, |v|^2 =
        # slope; and z'h grows by coef z'v
        total <- sums$total[k, keep]
        coef <- total / (mu[k, good] * sums$slope[k, keep])
        hk <- expand_clusters(v * rep(coef, each = nrow(v)), Z, Zc, dec)
        b <- coef * total
      }
      if (length(rescued)) {
        hk <- cbind(hk, matrix(reduced$C[, k, reduced$ok], nrow(down$Z)))
        b <- c(b, reduced$b[k, reduced$ok])
      }
      h <- h + hk
      beta <- beta + b
      if (direct) {
        Th <- Th + heldout$T %*% hk
        errors[k] <- sum((y * rep(beta, each = nrow(y)) - Th)^2)
      } else {
        Qh <- Qh + heldout$Q %*% hk
        errors[k] <- sum(beta^2 * g - 2 * beta * colSums(Mt * h) + colSums(h * Qh))
      }
    }
  }
  list(errors = errors, fallback = targets[setdiff(rejected, rescued)])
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
# (cv-fallback.R). A gap passes where (R_K + 2 eps |z|) / gap_K is at most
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
  norm <- sqrt(sums$slope)
  # root k against all the roots l > k at once (rows of the later roots,
  # root k's values repeated down each column)
  for (k in seq_len(Kmax - 1)) {
    l <- seq(k + 1, Kmax)
    at_k <- function(x) rep(x[k, ], each = length(l))
    later <- function(x) x[l, , drop = FALSE]
    numerator <- abs(at_k(sums$total) - later(sums$total)) +
      (p + 4) * eps * (at_k(sums$magnitude) + later(sums$magnitude))
    gap <- abs(at_k(mu) - later(mu)) - eps * (abs(at_k(mu)) + abs(later(mu)))
    bound <- numerator / (pmax(gap, 0) * at_k(norm) * later(norm)) + 8 * eps
    ok <- ok & colSums(is.na(bound) | bound > tol) == 0
  }
  ok
}

# Held-out errors at K = 1 ... Kmax of target i from its own reduced training
# matrix, computed as the compiled routine computes a row.
exact_errors <- function(train, held, i, Kmax) {
  Xi <- train[, -i, drop = FALSE]
  L <- t(La.svd(Xi, nu = 0, nv = Kmax)$vt[seq_len(Kmax), , drop = FALSE])
  component_errors(train, held, i, Xi %*% L, L)
}

# Held-out errors at K = 1 ... Kmax of target i from the leading components
# of its reduced training matrix X_i: the scores S = X_i L and loadings L of
# the Kmax leading ones. The coefficients at K are the first K of those of
# the training column on S.
component_errors <- function(train, held, i, S, L) {
  Kmax <- ncol(L)
  norms <- colSums(S^2)
  coef <- drop(crossprod(S, train[, i])) / norms
  coef[norms == 0] <- 0
  P <- (held[, -i, drop = FALSE] %*% L) * rep(coef, each = nrow(held))
  prediction <- P %*% outer(seq_len(Kmax), seq_len(Kmax), "<=")
  colSums((held[, i] - prediction)^2)
}

# The same from the training and held-out cross-products alone.
gram_errors <- function(Gtrain, Gtest, i, Kmax) {
  Gi <- Gtrain[-i, -i, drop = FALSE]
  L <- eigen(Gi, symmetric = TRUE)$vectors[, seq_len(Kmax), drop = FALSE]
  norms <- colSums(L * (Gi %*% L))
  coef <- drop(crossprod(L, Gtrain[-i, i])) / norms
  coef[norms == 0] <- 0
  cross <- drop(crossprod(L, Gtest[-i, i])) * coef
  B <- crossprod(L, Gtest[-i, -i, drop = FALSE] %*% L) * outer(coef, coef)
  quadratic <- vapply(seq_len(Kmax), function(K) sum(B[seq_len(K), seq_len(K)]), numeric(1))
  Gtest[i, i] - 2 * cumsum(cross) + quadratic
}

#' @export
print.chooseK <- function(x, ...) {
  count <- ncol(x$fold_errors)
  cat(sprintf("Cross-validated error of the network over K = 1 ... %d, %d folds\n",
              nrow(x$curve), count))
  cat(sprintf("Chosen K = %d (smallest error); %d within one standard error\n", x$K, x$K_1se))
  curve <- x$curve
  shown <- curve[sort(unique(c(seq_len(min(5, nrow(curve))), x$K_1se, x$K))), ]
  print(shown, row.names = FALSE, digits = 4)
  invisible(x)
}

#' @export
plot.chooseK <- function(x, ...) {
  curve <- x$curve
  low <- curve$error - curve$se
  high <- curve$error + curve$se
  graphics::plot(curve$K, curve$error, type = "b", pch = 19, ylim = range(low, high),
                 xlab = "K (principal components)", ylab = "cross-validated squared error", ...)
  graphics::segments(curve$K, low, curve$K, high, col = "grey50")
  graphics::abline(v = x$K, lty = 2, col = "firebrick")
  if (x$K_1se != x$K) graphics::abline(v = x$K_1se, lty = 3, col = "steelblue")
  graphics::legend("topright", bty = "n", lty = c(2, 3), col = c("firebrick", "steelblue"),
                   legend = c(sprintf("smallest error, K = %d", x$K),
                              sprintf("one standard error, K = %d", x$K_1se)))
  invisible(x)
}
