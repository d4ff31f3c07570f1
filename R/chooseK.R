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
#' @inheritParams pcNetwork
#' @param Kmax The largest \code{K} to try, a whole number of at least 1 and
#'   at most \code{min(m_f, n - 1)}, where \code{m_f} is the number of
#'   observations left for fitting without fold \code{f}, for every fold.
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
chooseK <- function(X, Kmax = 30, folds = 5, method = c("fast", "exact"), assay = NULL,
                    route = c("auto", "svd", "crossprod")) {
  method <- match_choice(method, c("fast", "exact"), "method")
  route <- match_choice(route, routes, "route")
  data <- network_input(X, 1, assay)$data
  labels <- fold_labels(folds, data$m, is_container(X))
  Kmax <- check_kmax(Kmax, labels, data$n)
  route <- if (method == "exact") "svd" else choose_route(data, route)
  errors <- if (route == "svd") {
    svd_fold_errors(dense_data(data), labels, Kmax, method)
  } else {
    cross_fold_errors(data, labels, Kmax)
  }
  curve_result(errors, labels$fold, Kmax)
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

check_kmax <- function(Kmax, labels, n) {
  sizes <- tabulate(labels$fold, labels$count)
  train <- sum(sizes) - sizes
  top <- min(train, n - 1)
  whole <- is.numeric(Kmax) && length(Kmax) == 1 && is.finite(Kmax) && Kmax == round(Kmax)
  if (!whole || Kmax < 1 || Kmax > top) {
    worst <- which.min(train)
    limit <- if (min(train) < n - 1) {
      sprintf("fold %d leaves %d observations for fitting", worst, train[worst])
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
# decomposed once; the held-out observations enter through T = X_test V S,
# and each target's residuals are formed explicitly.
svd_fold_errors <- function(X, labels, Kmax, method) {
  vapply(seq_len(labels$count), function(f) {
    test <- labels$fold == f
    train <- X[!test, , drop = FALSE]
    held <- X[test, , drop = FALSE]
    n <- ncol(X)
    if (method == "exact") {
      return(rowSums(vapply(seq_len(n), function(i) exact_errors(train, held, i, Kmax), numeric(Kmax))))
    }
    dec <- fast_decomposition(train)
    if (Kmax > dec$r) {
      return(rowSums(vapply(seq_len(n), function(i) exact_errors(train, held, i, Kmax), numeric(Kmax))))
    }
    T <- (held %*% t(dec$Vt)) * rep(dec$s, each = nrow(held))
    heldout <- list(T = T, X = held)
    run <- curve_chunks(n, dec, Kmax, heldout)
    fallback <- vapply(run$fallback, function(i) exact_errors(train, held, i, Kmax), numeric(Kmax))
    run$errors + rowSums(matrix(fallback, Kmax))
  }, numeric(Kmax))
}

# The Kmax x F held-out errors on the cross-product route: one pass gives the
# cross-product of each fold's observations; fold f is fitted from the sum
# of the others', and its held-out errors are quadratic forms in its own.
cross_fold_errors <- function(data, labels, Kmax) {
  parts <- cross_product(data, groups = labels)$G
  total <- Reduce(`+`, parts)
  sizes <- tabulate(labels$fold, labels$count)
  vapply(seq_len(labels$count), function(f) {
    Gtest <- parts[[f]]
    Gtrain <- total - Gtest
    m <- data$m - sizes[f]
    dec <- cross_decomposition(Gtrain, m)
    n <- data$n
    if (Kmax > dec$r) {
      return(rowSums(vapply(seq_len(n), function(i) gram_errors(Gtrain, Gtest, i, Kmax), numeric(Kmax))))
    }
    M <- (dec$Vt %*% Gtest) * dec$s
    heldout <- list(M = M, Q = (M %*% t(dec$Vt)) * rep(dec$s, each = nrow(M)), g = diag(Gtest))
    run <- curve_chunks(n, dec, Kmax, heldout)
    fallback <- vapply(run$fallback, function(i) gram_errors(Gtrain, Gtest, i, Kmax), numeric(Kmax))
    run$errors + rowSums(matrix(fallback, Kmax))
  }, numeric(Kmax))
}

# The held-out errors of all targets, chunk by chunk under the future plan,
# summed in target order, and the targets to be computed one by one.
curve_chunks <- function(n, dec, Kmax, heldout) {
  size <- chunk_size(n, dec$r * Kmax)
  gather <- function(kept, chunk, ...) cbind(kept, chunk$errors)
  groups <- run_chunks(n, size, curve_errors, gather, dec = dec, Kmax = Kmax, heldout = heldout)
  errors <- do.call(cbind, lapply(groups, `[[`, "folded"))
  list(errors = rowSums(matrix(errors, Kmax)),
       fallback = sort(unlist(lapply(groups, `[[`, "fallback"))))
}

# The held-out errors at K = 1 ... Kmax, summed over a chunk of targets, from
# the downdates' leading Kmax roots: the coefficients at K are
# h_K = sum_{k <= K} (w_k'z / mu_k) w_k, and with T = X_test V S the
# prediction of target t is T h_K - x_t z'h_K (its own cell of the network
# is zero). Targets whose roots are not all well determined (the guard's
# tests at every K), or whose leading eigenvalues include uncoupled ones, are
# returned as fallback.
curve_errors <- function(targets, dec, Kmax, heldout, ...) {
  tol <- fast_tolerances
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
  determined <- lambda > tol$guard_floor & lambda - following > tol$guard_gap
  ok <- ok & colSums(!determined | is.na(determined)) == 0
  good <- which(ok)
  # No target of the chunk passed: a root's vectors may then be missing.
  if (!length(good)) return(list(errors = numeric(Kmax), fallback = targets))

  # The leading unnormalised eigenvectors of the good targets.
  vectors <- lapply(seq_len(Kmax), function(k) {
    vk <- roots$vectors[[k]]
    v <- vk$v[, match(good, vk$cols), drop = FALSE]
    list(cols = seq_along(good), v = v, norm = sqrt(colSums(v^2)))
  })
  orthogonal <- orthogonal_enough(vectors, length(good), tol$guard_orthogonality)
  keep <- which(orthogonal)
  good <- good[keep]

  errors <- numeric(Kmax)
  if (length(good)) {
    Z <- down$Z[, good, drop = FALSE]
    Zc <- down$Zc[, good, drop = FALSE]
    h <- matrix(0, nrow(Z), length(good))
    direct <- !is.null(heldout$T)
    if (direct) {
      y <- heldout$X[, targets[good], drop = FALSE]
      Th <- matrix(0, nrow(y), length(good))
    } else {
      Mt <- heldout$M[, targets[good], drop = FALSE]
      g <- heldout$g[targets[good]]
      Qh <- h
    }
    for (k in seq_len(Kmax)) {
      v <- vectors[[k]]$v[, keep, drop = FALSE]
      coef <- colSums(v * Zc) / (mu[k, good] * vectors[[k]]$norm[keep]^2)
      hk <- expand_clusters(v * rep(coef, each = nrow(v)), Z, Zc, dec)
      h <- h + hk
      beta <- 1 + colSums(Z * h)
      if (direct) {
        Th <- Th + heldout$T %*% hk
        errors[k] <- sum((y * rep(beta, each = nrow(y)) - Th)^2)
      } else {
        Qh <- Qh + heldout$Q %*% hk
        errors[k] <- sum(beta^2 * g - 2 * beta * colSums(Mt * h) + colSums(h * Qh))
      }
    }
  }
  list(errors = errors, fallback = targets[setdiff(seq_along(targets), good)])
}

# Held-out errors at K = 1 ... Kmax of target i from its own reduced training
# matrix, computed as the compiled routine computes a row.
exact_errors <- function(train, held, i, Kmax) {
  Xi <- train[, -i, drop = FALSE]
  L <- t(La.svd(Xi, nu = 0, nv = Kmax)$vt[seq_len(Kmax), , drop = FALSE])
  S <- Xi %*% L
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
  F <- ncol(x$fold_errors)
  cat(sprintf("Cross-validated error of the network over K = 1 ... %d, %d folds\n",
              nrow(x$curve), F))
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
