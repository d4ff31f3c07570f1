# Centring and scaling of the columns before the network, as prcomp() does
# them: centring subtracts each column's mean; scaling divides each column by
# its standard deviation, or, without centring, by its root mean square
# sqrt(sum(x^2) / (m - 1)). Dense data are transformed directly; on the
# cross-product route the transformation is applied to X'X instead, so that
# sparse and array-backed data stay as they are stored:
#   (X - 1 mu')'(X - 1 mu') = X'X - m mu mu',   and scaling is D^-1 G D^-1.

standardise_dense <- function(X, standard) {
  apply_standard(X, standard_statistics(X, standard))
}

# The means and spreads of X's columns that `standard` asks for (NULL where
# it does not), so that other observations (held out from X) can be
# transformed as X's are. `among` names the observations X holds where they
# are not the whole data, for the message about a column that cannot be
# scaled.
standard_statistics <- function(X, standard, among = NULL) {
  if (!standardised(standard)) return(NULL)
  mu <- if (standard$center) colMeans(X)
  spread <- if (standard$scale) {
    centred <- if (is.null(mu)) X else X - rep(mu, each = nrow(X))
    spread <- sqrt(colSums(centred^2) / max(1, nrow(X) - 1))
    check_spread(spread, colnames(X), standard$center, among)
    spread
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
# `among` is as for standard_statistics().
standardise_gram <- function(G, sums, m, standard, names, held = NULL, among = NULL) {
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
    spread <- sqrt(pmax(diag(G), 0) / max(1, m - 1))
    check_spread(spread, names, standard$center, among)
    G <- G / tcrossprod(spread)
    if (!is.null(H)) H <- H / tcrossprod(spread)
  }
  if (is.null(held)) G else list(G = G, held = H)
}

# Relative to a column's uncentred sum of squares, what centring leaves of a
# constant column: rounding in m x^2 - m mean(x)^2.
standard_tolerance <- 1024 * .Machine$double.eps

check_spread <- function(spread, names, centred, among = NULL) {
  flat <- which(spread == 0)
  if (!length(flat)) return(invisible())
  stop(sprintf("scale = TRUE cannot scale %s %s to unit variance: %s %s%s; drop %s or use scale = FALSE",
               if (length(flat) == 1) "variable" else "variables", quote_list(names[flat]),
               if (length(flat) == 1) "it is" else "they are",
               if (centred) "constant" else "all zero",
               if (is.null(among)) "" else paste(" among", among),
               if (length(flat) == 1) "it" else "them"),
       call. = FALSE)
}
