# The regulators' columns as the fast engine reads them, one object per
# route, made where the route is chosen (pc_fast()) so that the engine asks
# it for what it needs and never asks which route it took: on the SVD route
# the columns X themselves (svd_basis()), on the cross-product route their
# cross-product G = X'X with the number of observations m (gram_basis()).
#
# A row of the network regresses a target y on the scores S = X L of
# loadings L (network-rows.R), which needs only the scores' squared norms
# diag(L'X'X L) and their products L'X'y with the target: X gives them as
# colSums((X L)^2) and (X L)'y, G as colSums(L * (G L)) and L'(X'y), where
# X'y is the targets' cross-product with the regulators. Each object holds
#   shape         the data's dimensions where the route has the data (the
#                 reduced SVDs' rank test, reduced-svd.R), else NULL;
#   decompose()   the decomposition the downdates start from
#                 (fast_decomposition(), cross_decomposition());
#   loadings(K)   the K leading loadings of the columns' own decomposition,
#                 and whether K exceeds their numerical rank;
#   moments(L, others)  the norms and products above for the targets whose
#                 columns (SVD route) or cross-products with the regulators
#                 (cross-product route) are `others`;
#   own_row(i, K) row i from its own reduced matrix, X[, -i] or G[-i, -i];
#   own_rows(own, K, whole)  the rows of the targets `own` each from its
#                 own reduced matrix, where K exceeds the rank of all of
#                 them; with `whole` (every regulator a target) the SVD
#                 route takes the whole network from the compiled routine.

# The SVD route's object; `dec`, a decomposition of X made beforehand (a
# choice of K hands it on), is what decompose() gives where it is there.
svd_basis <- function(X, dec = NULL) {
  force(X)
  force(dec)
  basis <- list(
    shape = dim(X),
    decompose = function() if (!is.null(dec)) dec else fast_decomposition(X),
    loadings = function(K) svd_loadings(X, K),
    moments = function(L, others) svd_moments(X, L, others),
    own_row = function(i, K) exact_row(X, i, K),
    own_rows = function(own, K, whole) {
      if (!whole) return(fallback_rows(basis, own, K))
      n <- ncol(X)
      rows <- expand_network(pcNetCoreRcpp(X, K), character(n))
      if (length(own) < n) rows[own, , drop = FALSE] else rows
    })
  basis
}

# The cross-product route's object, for G of data with m observations.
gram_basis <- function(G, m) {
  force(G)
  force(m)
  basis <- list(
    shape = NULL,
    decompose = function() cross_decomposition(G, m),
    loadings = function(K) gram_loadings(G, m, K),
    moments = function(L, others) gram_moments(G, L, others),
    own_row = function(i, K) gram_row(G, i, K, m),
    own_rows = function(own, K, whole) fallback_rows(basis, own, K))
  basis
}
