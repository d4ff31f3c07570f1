#' Choose K by cross-validation
#'
#' For every \code{K} from 1 to \code{Kmax}, the cross-validated error of the
#' network: the observations are split into folds, the network is fitted
#' without each fold, and each held-out observation's variables are predicted
#' from its other variables through the network's coefficients (variable
#' \code{i} of observation \code{o} by \code{sum(A[i, ] * X[o, ])}).
#'
#' Each fold's decomposition comes from the one decomposition of the data
#' (its training rows are a row subset of it, centred by their own means and
#' scaled by their own spreads through small matrices), and the whole curve
#' costs a small multiple of one network, not
#' \code{Kmax} networks: the fast engine's leading roots for
#' \eqn{k = 1, \dots, K_{max}}{k = 1 ... Kmax} give the coefficients of every
#' \code{K} as running sums, and the held-out errors are accumulated chunk of
#' variables by chunk, without keeping any network; under the \pkg{future}
#' plan that is set the folds run side by side, one task per fold. On the cross-product route (see
#' \code{\link{pcNetwork}}) one pass over the data gives the cross-product of
#' every fold, and the held-out errors follow from them, so the data are read
#' once. A variable whose leading components are not well determined at some
#' \code{K} gets its errors from its own decomposition, as in
#' \code{method = "exact"}.
#'
#' With \code{regulators} or \code{targets}, the error is that of the targets'
#' cells, each predicted from the regulators other than itself. With
#' \code{center} or \code{scale} (both by default), each training fold is
#' centred and scaled by its own means and spreads, its held-out
#' observations by the same, and the errors are in those units.
#'
#' @inheritParams pcNetwork
#' @param Kmax The largest \code{K} to try: \code{NULL} (the default) for
#'   the range that \code{K = "auto"} takes (see \code{\link{pcNetwork}}):
#'   \code{K = 1 ... 30} first, widened fourfold while the smallest error lies
#'   in the last twentieth of the range, up to the largest the folds allow;
#'   or a whole number of at least 1
#'   and at most \code{min(m_f, n - 1)}, where \code{m_f} is the number of
#'   observations left for fitting without fold \code{f}, for every fold
#'   (with \code{regulators}, \code{n - 1} is the number of regulators, less
#'   one where a target is among them). A warning says when the smallest
#'   error lies at \code{Kmax} and a larger one was possible, or, for the
#'   default range, near the largest \code{K} the folds' training
#'   observations allow.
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
                    center = TRUE, scale = TRUE, layer = NULL, transpose = FALSE) {
  front <- front_door(X, 1, method, route, center, scale, assay, regulators, targets, layer, transpose)
  data <- front$data
  selection <- front$selection
  labels <- fold_labels(folds, data$m, front$rows)
  # a wider range reuses the data's decomposition and the folds' cross-products
  cache <- new.env(parent = emptyenv())
  curve <- function(Kmax) {
    curve_result(fold_errors(data, selection, labels, Kmax, front$method, front$route, front$standard,
                             cache = cache), labels$fold, Kmax)
  }
  limits <- kmax_limits(labels, selection)
  cv <- if (is.null(Kmax)) {
    if (limits$bound < 1) check_kmax(1, labels, data$n, selection)
    widening_curve(curve, limits$bound)
  } else {
    curve(check_kmax(Kmax, labels, data$n, selection))
  }
  warn_range_edge(cv, limits, widened = is.null(Kmax))
  cv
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
