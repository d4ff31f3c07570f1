# Which decomposition the fast engine starts from. The SVD of X needs X dense
# and costs about 4 m n^2 + 8 n^3; the cross-product X'X costs m n^2 over
# blocks of observations, from any storage, plus an n x n eigendecomposition,
# but squares the data's condition (see decomposition-crossprod.R).
# - Sparse and array-backed data take the cross-product, so that they are
#   never made dense, unless they have fewer observations than variables:
#   then X made dense is smaller than the n x n cross-product (and than the
#   network itself), and its SVD is the cheaper decomposition.
# - Dense data take the cross-product only where they are tall and large
#   enough for the time to matter (measured by make bench-cells: from
#   m = 2 n on, the cross-product is 1.7 to 4 times faster on either BLAS;
#   just above m = n it is faster too, but agrees least with the SVD).
route_rule <- list(ratio = 2, cells = 1e6)

routes <- c("auto", "svd", "crossprod")

# `route` is one of `routes`, as the front door checked it.
choose_route <- function(data, route) {
  if (route != "auto") return(route)
  if (data$kind != "dense") return(if (data$m >= data$n) "crossprod" else "svd")
  tall <- data$m >= route_rule$ratio * data$n && as.numeric(data$m) * data$n >= route_rule$cells
  if (tall) "crossprod" else "svd"
}
