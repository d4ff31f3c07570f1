# The methods of the core's benchmark (bench/core/), each f(X, K): the core,
# the baseline harness of bare decompositions (bare.cpp, compiled by
# build.sh into bench/build/), the loop an R user would write and a loop over
# pls::pcr().
dyn.load(bench_path("build", "bare.so"))

bare_decompositions <- function(X, K) invisible(.Call("bench_bare", X))

# The loop an R user would write: svd() of the other columns, then the
# principal-component coefficients.
r_loop <- function(X, K) {
  n <- ncol(X)
  B <- matrix(0, n, n - 1)
  for (i in seq_len(n)) {
    Xi <- X[, -i, drop = FALSE]
    s <- svd(Xi, nu = K, nv = K)
    B[i, ] <- s$v %*% (crossprod(s$u, X[, i]) / s$d[seq_len(K)])
  }
  B
}

# A loop over pls::pcr(), without centring or scaling, so that it fits the
# same regressions through the origin.
pls_loop <- function(X, K) {
  n <- ncol(X)
  B <- matrix(0, n, n - 1)
  for (i in seq_len(n)) {
    d <- data.frame(y = X[, i])
    d$Z <- X[, -i, drop = FALSE]
    fit <- pls::pcr(y ~ Z, ncomp = K, data = d, center = FALSE, scale = FALSE)
    B[i, ] <- drop(stats::coef(fit, ncomp = K))
  }
  B
}

methods <- list(core = function(X, K) pcNetCoreRcpp(X, K),
                bare = bare_decompositions, r_loop = r_loop, pls = pls_loop)

