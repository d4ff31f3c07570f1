# Centring and scaling of the columns before the network, as prcomp() does
# them: centring subtracts each column's mean; scaling divides each column by
# its standard deviation, or, without centring, by its root mean square
# sqrt(sum(x^2) / (m - 1)). Dense data are transformed directly; on the
# cross-product route the transformation is applied to X'X instead, so that
# sparse and array-backed data stay as they are stored:
#   (X - 1 mu')'(X - 1 mu') = X'X - m mu mu',   and scaling is D^-1 G D^-1.

check_standardisation <- function(center, scale) {
  for (arg in list(list(center, "center"), list(scale, "scale"))) {
    value <- arg[[1]]
    if (!is.logical(value) || length(value) != 1 || is.na(value)) {
      stop(sprintf("%s must be TRUE or FALSE, not %s", arg[[2]], describe_value(value)), call. = FALSE)
    }
  }
  list(center = center, scale = scale)
}

standardised <- function(standard) isTRUE(standard$center) || isTRUE(standard$scale)

standardise_dense <- function(X, standard) {
  if (!standardised(standard)) return(X)
  if (standard$center) X <- X - rep(colMeans(X), each = nrow(X))
  if (standard$scale) {
    spread <- sqrt(colSums(X^2) / max(1, nrow(X) - 1))
    check_spread(spread, colnames(X), standard$center)
    X <- X / rep(spread, each = nrow(X))
  }
  X
}

# G = X'X of m observations whose column sums are `sums`, transformed as the
# columns of X would be. A column that centring leaves at rounding level
# (a constant column) becomes exactly zero, as it does when dense data are
# centred.
standardise_gram <- function(G, sums, m, standard, names) {
  if (!standardised(standard)) return(G)
  if (standard$center) {
    mu <- sums / m
    raw <- diag(G)
    G <- G - m * tcrossprod(mu)
    constant <- diag(G) <= standard_tolerance * raw
    G[constant, ] <- 0
    G[, constant] <- 0
  }
  if (standard$scale) {
    spread <- sqrt(pmax(diag(G), 0) / max(1, m - 1))
    check_spread(spread, names, standard$center)
    G <- G / tcrossprod(spread)
  }
  G
}

# Relative to a column's uncentred sum of squares, what centring leaves of a
# constant column: rounding in m x^2 - m mean(x)^2.
standard_tolerance <- 1024 * .Machine$double.eps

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
