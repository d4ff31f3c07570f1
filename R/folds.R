# Folds and the range of K for chooseK() and K = "auto": the fold labels,
# the largest Kmax the folds allow, and the curve's summary.

# Fold labels as the integers 1 ... F, one per observation.
fold_labels <- function(folds, m, container) {
  what <- if (container) "columns (samples or cells)" else "rows (observations)"
  if (is.numeric(folds) && length(folds) == 1) {
    if (!is_whole_number(folds) || folds < 2 || folds > m) {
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

# What bounds K on these folds: each fold's training observations (`train`),
# each target's predictors (`predictors`: the regulators, less one where a
# target is among them, `own`), and the largest K that every fold's fit
# allows (`bound`); with `most`, list(K, why), a bound set by the caller
# besides (`most`, kept where it is the tighter).
kmax_limits <- function(labels, selection, most = NULL) {
  sizes <- tabulate(labels$fold, labels$count)
  train <- sum(sizes) - sizes
  own <- any(!is.na(selection$self))
  predictors <- target_predictors(selection)
  bound <- min(train, predictors)
  if (!is.null(most) && most$K >= bound) most <- NULL
  list(train = train, own = own, predictors = predictors, bound = if (is.null(most)) bound else most$K,
       most = most)
}


# The range of K when no Kmax is given (chooseK() and K = "auto" alike):
# K = 1 ... 30 first (expression data often have their smallest error at some
# tens of components, and the curve's cost grows with Kmax, a root per K and
# target); where the smallest error lies at the top of the range (its last
# twentieth, at least the last K) and the folds allow more, Kmax is
# multiplied by four, up to the bound, and the curve computed again.
# curve(Kmax) gives the "chooseK" object over K = 1 ... Kmax.
range_start <- 30L
range_edge <- 0.05

at_range_edge <- function(K, Kmax) K > Kmax - max(1, round(range_edge * Kmax))

widening_curve <- function(curve, bound) {
  Kmax <- as.integer(min(bound, range_start))
  repeat {
    cv <- curve(Kmax)
    if (!at_range_edge(cv$K, Kmax) || Kmax >= bound) return(cv)
    Kmax <- as.integer(min(bound, 4 * Kmax))
  }
}

# The warning where the smallest error of the curve `cv` lies at the edge of
# its range: at Kmax where a larger Kmax was possible, or, for a range the
# rule above widened (`widened`), in the last twentieth of the largest range
# the folds' training observations allow (more folds allow more).
warn_range_edge <- function(cv, limits, widened = FALSE) {
  K <- cv$K
  Kmax <- nrow(cv$curve)
  if (K == Kmax && Kmax < limits$bound) {
    warning(sprintf("the smallest error is at K = Kmax = %d, the edge of the range tried; a larger Kmax may find a better K",
                    Kmax), call. = FALSE)
  } else if (widened && Kmax == limits$bound && at_range_edge(K, Kmax) && !is.null(limits$most)) {
    warning(sprintf("the smallest error is at K = %d, at the edge of the largest range allowed (K = 1 ... %d: %s)",
                    K, Kmax, limits$most$why), call. = FALSE)
  } else if (widened && Kmax == limits$bound && at_range_edge(K, Kmax) && min(limits$train) < limits$predictors) {
    warning(sprintf("the smallest error is at K = %d, at the edge of the largest range these folds allow (K = 1 ... %d: %s); more folds allow a larger K",
                    K, Kmax, fold_limit(limits)), call. = FALSE)
  }
  invisible()
}

# What the folds' training observations allow, in words.
fold_limit <- function(limits) {
  worst <- which.min(limits$train)
  sprintf("fold %d leaves %d observations for fitting", worst, limits$train[worst])
}

# Kmax as given, a whole number from 1 to the bound, or an error naming what
# bounds it.
check_kmax <- function(Kmax, labels, n, selection) {
  limits <- kmax_limits(labels, selection)
  train <- limits$train
  top <- limits$bound
  if (!is_whole_number(Kmax) || Kmax < 1 || Kmax > top) {
    limit <- if (min(train) < limits$predictors) {
      fold_limit(limits)
    } else if (selection$given) {
      sprintf("there are %d regulators%s", length(selection$regulators), if (limits$own) ", less a target's own" else "")
    } else {
      sprintf("X has %d variables", n)
    }
    stop(sprintf("Kmax must be a whole number from 1 to %d for these folds (%s), not %s",
                 top, limit, describe_value(Kmax)), call. = FALSE)
  }
  as.integer(Kmax)
}

# The "chooseK" object of the Kmax x F held-out errors: the K of smallest
# error, the smallest K within one standard error of it, and the curve.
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
