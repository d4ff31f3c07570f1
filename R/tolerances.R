# The numerical tolerances that more than one stage uses, and the rules for
# the numerical rank: of a matrix from its singular values, and of a
# cross-product of data from its eigenvalues.

# Tolerances, relative to s_1^2 = 1. Below guard_floor the K-th eigenvalue of a
# target's downdate is too small to be resolved from X's decomposition, and a
# gap below guard_gap between the K-th and (K+1)-th leaves the K-dimensional
# leading subspace ill-determined; either sends the target to its own SVD.
# (On the SVD route, chooseK() and the network also pass a narrower gap where
# the roots' residuals show the subspace determined all the same, and take
# rejected targets from the SVD of their reduced matrix's middle factor where
# that is accurate: the same two tolerances set both.) guard_orthogonality
# bounds the inner products of a target's unit leading vectors. cluster
# merges neighbouring d closer than it (decomposition-*.R), deflate leaves
# out components with |z_j| |z| at most it (downdate.R), max_iterations caps
# the secular iteration. series_ratio is the largest d_j / d_{K+1} of a far
# pole, series the bound on the far sums' relative truncation error
# (downdate-far-poles.R).
fast_tolerances <- list(
  cluster = 64 * .Machine$double.eps,
  deflate = 8 * .Machine$double.eps,
  guard_floor = 1e-7,
  guard_gap = 1e-7,
  guard_orthogonality = 1e-9,
  max_iterations = 80L,
  series_ratio = 0.5,
  series = .Machine$double.eps / 64
)

# The size, relative to the largest, below which a singular value of a
# matrix of this shape counts as rounding noise (the usual max(dim) * eps).
rank_tolerance <- function(shape) max(shape) * .Machine$double.eps

# The numerical rank of a matrix of this shape with these singular values,
# and whether K exceeds it.
numerical_rank <- function(s, shape) {
  if (!length(s) || !(s[1] > 0)) return(0L)
  sum(s > rank_tolerance(shape) * s[1])
}

rank_short <- function(s, shape, K) K > numerical_rank(s, shape)

# The numerical rank from the eigenvalues of a cross-product of data with m
# observations and n variables: the same rule on the eigenvalues, which
# counts singular values below sqrt(max(m, n) eps) s_1 as zero
# (decomposition-crossprod.R).
gram_rank <- function(lambda, m, n) numerical_rank(lambda, c(m, n))

# A column whose leverage in X's row space exceeds 1 - leverage_slack lies
# outside the span of the others to within rounding: removing it may lower
# the rank.
leverage_slack <- 1e-6

# A line of the network (a row or column of edges) whose spread is at most
# context_spread times its root mean square is constant up to rounding and
# gives no z-scores (context.R).
context_spread <- 1e-8

# The one warning for targets whose reduced matrix has numerical rank below K,
# of its own class, so that a verb that computes many networks can gather
# them into one.
warn_rank_short <- function(short, n, K) {
  if (!length(short)) return(invisible())
  said <- sprintf(paste("K = %d exceeds the numerical rank of the other variables for %d of %d",
                        "targets; their coefficients are set by rounding errors"),
                  K, length(short), n)
  signal_rank_short(said)
}

# The rank warning, as a condition a verb computing many networks counts
# (count_rank_short()).
signal_rank_short <- function(said = "K exceeds the numerical rank of the other variables for some targets") {
  warning(structure(class = c("quenlorit_rank_short", "warning", "condition"),
                    list(message = said, call = NULL)))
}

# For a verb that computes many networks: `run()` with each network's rank
# warning counted instead of shown, and one warning that says in how many of
# the `count` networks (`what`: "resamples", "labellings") it came up.
count_rank_short <- function(run, K, count, what) {
  short <- 0L
  value <- withCallingHandlers(run(), quenlorit_rank_short = function(w) {
    short <<- short + 1L
    invokeRestart("muffleWarning")
  })
  if (short) {
    warning(sprintf(paste("K = %d exceeds the numerical rank of the other variables for some targets in",
                          "%d of the %d %s; their coefficients there are set by rounding errors"),
                    K, short, count, what), call. = FALSE)
  }
  value
}

# The largest ratio between the data's spread of a column and a training
# fold's own for which the fold's decomposition is taken from the data's
# (decomposition-folds.R): its Cholesky factor squares that ratio's range.
fold_spread_ratio <- 16
# The share of the data's sum of squares of a column below which a training
# fold's is summed over its own rows rather than taken as the data's less
# its held-out rows' (fold-standard.R): above it the difference keeps all
# but four of its digits.
fold_update_floor <- 1e-4
