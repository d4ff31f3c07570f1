# Centring and scaling of the columns before the network, as prcomp() does
# them: centring subtracts each column's mean; scaling divides each column by
# its standard deviation, or, without centring, by its root mean square
# sqrt(sum(x^2) / (m - 1)). Dense data are transformed directly; on the
# cross-product route the transformation is applied to X'X instead, so that
# sparse and array-backed data stay as they are stored:
#   (X - 1 mu')'(X - 1 mu') = X'X - m mu mu',   and scaling is D^-1 G D^-1.

# The standardisation of a part of the data (a resample, a group): that of
# the whole, a column without spread in the part left as it is.
part_standard <- function(standard) c(standard, list(part = TRUE))

standardise_dense <- function(X, standard) {
  apply_standard(X, standard_statistics(X, standard))
}

# The means and spreads of X's columns that `standard` asks for (NULL where
# it does not), so that other observations (held out from X) can be
# transformed as X's are.
standard_statistics <- function(X, standard) {
  if (!standardised(standard)) return(NULL)
  mu <- if (standard$center) colMeans(X)
  spread <- if (standard$scale) {
    centred <- if (is.null(mu)) X else X - rep(mu, each = nrow(X))
    spread <- sqrt(colSums(centred^2) / max(1, nrow(X) - 1))
    checked_spread(spread, colnames(X), standard)
  }
  list(mu = mu, spread = spread)
}

apply_standard <- function(X, stats) {
  if (!is.null(stats$mu)) X <- X - rep(stats$mu, each = nrow(X))
  if (!is.null(stats$spread)) X <- X / rep(stats$spread, each = nrow(X))
  X
}

# G = X'X of m observations whose column sums are `sums`, transformed as the
# columns of X would be. A column that centring leaves at rounding level
# (a constant column) becomes exactly zero, as it does when dense data are
# centred. With `held` (the cross-product G, sums and count m of other
# observations), returns both, the held-out ones transformed with X's means
# and spreads: (H - 1 mu')'(H - 1 mu') = H'H - s mu' - mu s' + m mu mu'.
standardise_gram <- function(G, sums, m, standard, names, held = NULL) {
  if (!standardised(standard)) return(if (is.null(held)) G else list(G = G, held = held$G))
  H <- held$G
  if (standard$center) {
    mu <- sums / m
    raw <- diag(G)
    G <- G - m * tcrossprod(mu)
    constant <- diag(G) <= standard_tolerance * raw
    G[constant, ] <- 0
    G[, constant] <- 0
    if (!is.null(H)) {
      shift <- tcrossprod(held$sums, mu)
      H <- H - shift - t(shift) + held$m * tcrossprod(mu)
    }
  }
  if (standard$scale) {
    spread <- checked_spread(sqrt(pmax(diag(G), 0) / max(1, m - 1)), names, standard)
    G <- G / tcrossprod(spread)
    if (!is.null(H)) H <- H / tcrossprod(spread)
  }
  if (is.null(held)) G else list(G = G, held = H)
}

# Relative to a column's uncentred sum of squares, what centring leaves of a
# constant column: rounding in m x^2 - m mean(x)^2.
standard_tolerance <- 1024 * .Machine$double.eps

# The spreads the columns are divided by. A column with none cannot be
# scaled: in the user's data that is an error; in a part of them
# (`standard$part`: a resample, a group, the training observations of a
# cross-validation fold), where a gene seen in a few cells
# may be absent from every observation of the part, it is left as it is,
# all zero once centred, and so takes no part in that part's network (its
# coefficients there are 0).
checked_spread <- function(spread, names, standard) {
  flat <- spread == 0
  if (!any(flat)) return(spread)
  if (isTRUE(standard$part)) return(ifelse(flat, 1, spread))
  check_spread(spread, names, standard$center)
}

check_spread <- function(spread, names, centred) {
  flat <- which(spread == 0)
  if (!length(flat)) return(invisible())
  stop(sprintf("scale = TRUE cannot scale %s %s to unit variance: %s %s; drop %s or use scale = FALSE",
               if (length(flat) == 1) "variable" else "variables", quote_list(names[flat]),
               if (length(flat) == 1) "it is" else "they are",
               if (centred) "constant" else "all zero",
               if (length(flat) == 1) "it" else "them"),
       call. = FALSE)
}
