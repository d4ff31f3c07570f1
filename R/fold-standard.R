# A training fold's means and spreads from sums over the whole data, for the
# curve of K on the SVD route: a fold's sums over its training rows T are the
# data's less those over its held-out rows H, so that each fold costs a pass
# over H instead of several over T, and the standardised training matrix is
# formed only where a path needs it whole.
#
# About the data's centre c (its column means where centring, else 0), with
#   s = sum_T (x - c) = sum_all (x - c) - sum_H (x - c),
#   q = sum_T (x - c)^2 = sum_all (x - c)^2 - sum_H (x - c)^2,
# the fold's mean is c + s / m_T and its sum of squares about that mean
# q - s^2 / m_T (without centring, q itself), whose rounding error is a few
# eps times sum_all (x - c)^2. Where that sum of squares falls below
# fold_update_floor of the data's (a gene seen only in held-out cells, a
# column constant on the training rows), the difference has lost its digits
# and the column is summed over its training rows directly, as
# standard_statistics() sums them: a column constant on them is then exactly
# zero once centred and is flagged so.

# The data's centre and the sums about it, one pass over X.
data_sums <- function(X, center) {
  centre <- if (center) colMeans(X) else numeric(ncol(X))
  Xc <- X - rep(centre, each = nrow(X))
  list(centre = centre, sum = colSums(Xc), squares = colSums(Xc^2), m = nrow(X))
}

# For the fold whose held-out rows are `test` (logical, over the rows of X),
# `stats` as standard_statistics() gives them for its training rows under
# part_standard(standard), and `zero`, which columns are all zero in its
# standardised training rows. `sums` is data_sums(X, standard$center).
fold_statistics <- function(X, test, sums, standard) {
  center <- isTRUE(standard$center)
  H <- X[test, , drop = FALSE] - rep(sums$centre, each = sum(test))
  m <- sums$m - nrow(H)
  s <- sums$sum - colSums(H)
  q <- sums$squares - colSums(H^2)
  rm(H)
  within <- if (center) q - s^2 / m else q
  mu <- sums$centre + s / m
  spread <- sqrt(pmax(within, 0) / max(1, m - 1))
  zero <- logical(ncol(X))
  close <- which(within <= fold_update_floor * sums$squares)
  if (length(close)) {
    T <- X[!test, close, drop = FALSE]
    if (center) mu[close] <- colMeans(T)
    centred <- if (center) T - rep(mu[close], each = nrow(T)) else T
    spread[close] <- sqrt(colSums(centred^2) / max(1, m - 1))
    zero[close] <- colSums(centred != 0) == 0
  }
  stats <- if (standardised(standard)) {
    list(mu = if (center) mu,
         spread = if (isTRUE(standard$scale)) checked_spread(spread, colnames(X), part_standard(standard)))
  }
  list(stats = stats, zero = zero)
}

# The fold's training and held-out rows standardised by `stats`, each formed
# on first use: an environment whose `train` and `held` hold every column,
# and `XR` and `HR` the columns `R` alone (all of them where R is NULL).
fold_rows <- function(X, test, stats, R = NULL) {
  rows <- new.env(parent = emptyenv())
  delayedAssign("train", apply_standard(X[!test, , drop = FALSE], stats), assign.env = rows)
  delayedAssign("held", apply_standard(X[test, , drop = FALSE], stats), assign.env = rows)
  delayedAssign("XR", if (is.null(R)) rows$train else rows$train[, R, drop = FALSE], assign.env = rows)
  delayedAssign("HR", if (is.null(R)) rows$held else rows$held[, R, drop = FALSE], assign.env = rows)
  rows
}

# The statistics `stats` of the columns `columns` alone.
column_statistics <- function(stats, columns) {
  if (is.null(stats)) return(NULL)
  list(mu = stats$mu[columns], spread = stats$spread[columns])
}
