# Structured test data for comparing the network's engines, and the checks
# that decide, from R's own svd(), which rows of a network the data determine.

# Singular values of every reduced matrix X[, -i].
reduced_spectra <- function(X) {
  lapply(seq_len(ncol(X)), function(i) svd(X[, -i, drop = FALSE], nu = 0, nv = 0)$d)
}

# Row i of the network is determined at K when the K-th singular value of
# X[, -i] stands clearly above zero and clearly above the (K + 1)-th, both
# measured against the largest: then the K leading directions are fixed up to
# rounding, and so are the coefficients.
determined_rows <- function(X, K, gap = 1e-6, spectra = reduced_spectra(X)) {
  vapply(spectra, function(d) {
    following <- if (length(d) > K) d[K + 1] else 0
    d[1] > 0 && d[K] > gap * d[1] && d[K] - following > gap * d[1]
  }, logical(1))
}

# The largest a coefficient of row i can be at K, |x_i| / s_K(X[, -i]), over
# the given rows: a scale for rows whose coefficients all vanish.
coefficient_bound <- function(X, K, rows, spectra = reduced_spectra(X)) {
  if (length(rows) == 0) return(0)
  max(vapply(rows, function(i) sqrt(sum(X[, i]^2)) / spectra[[i]][K], numeric(1)))
}

# Rows whose reduced matrix has numerical rank below K: its K-th singular value
# is rounding noise against the largest.
short_rows <- function(X, K, tol = 1e-13, spectra = reduced_spectra(X)) {
  vapply(spectra, function(d) d[K] <= tol * d[1], logical(1))
}

# pcNetwork() of the data as they are (neither centred nor scaled, as the
# checks above take them) under one method (and any further arguments, such
# as the route), with the messages of the warnings it raised.
network_with_warnings <- function(X, K, method, ...) {
  messages <- character()
  value <- withCallingHandlers(
    pcNetwork(X, K, method = method, center = FALSE, scale = FALSE, ...),
    warning = function(w) {
      messages <<- c(messages, conditionMessage(w))
      invokeRestart("muffleWarning")
    })
  list(value = value, warnings = messages)
}

both_methods <- function(X, K) {
  list(fast = network_with_warnings(X, K, "fast"),
       exact = network_with_warnings(X, K, "exact"))
}

# The fast engine through both routes, with their warnings.
both_routes <- function(X, K) {
  list(svd = network_with_warnings(X, K, "fast", route = "svd"),
       crossprod = network_with_warnings(X, K, "fast", route = "crossprod"))
}

# What is wrong with a fast network against the exact one, or NULL: it must be
# a double matrix of the same dimnames with an exactly zero diagonal, and on the
# given rows no cell may be further from the exact value than tol times the
# largest exact coefficient of those rows (or than tol times floor, where all
# those coefficients are rounding noise below it).
network_mismatch <- function(fast, exact, tol = 1e-8, rows = NULL, floor = 0) {
  if (is.null(rows)) rows <- seq_len(nrow(exact))
  if (!is.double(fast) || !identical(dimnames(fast), dimnames(exact))) {
    return("not a double matrix with the dimnames of the exact network")
  }
  if (!identical(unname(diag(fast)), numeric(nrow(fast)))) {
    return("the diagonal is not exactly zero")
  }
  if (length(rows) == 0) return(NULL)
  scale <- max(abs(exact[rows, ]), floor)
  diff <- max(abs(fast[rows, ] - exact[rows, ]))
  err <- if (scale > 0) diff / scale else diff
  if (isTRUE(err <= tol)) return(NULL)
  sprintf("max|fast - exact| / max|exact| = %.3g on rows %s (tolerance %g)",
          err, deparse_rows(rows), tol)
}

expect_network_equal <- function(fast, exact, tol = 1e-8, rows = NULL, label = "fast") {
  problem <- network_mismatch(fast, exact, tol, rows)
  expect(is.null(problem), sprintf("%s: %s", label, problem))
  invisible(fast)
}

# What is wrong if fast fails to give a number wherever exact does, or NULL.
finiteness_mismatch <- function(fast, exact) {
  bad <- which(is.finite(exact) & !is.finite(fast), arr.ind = TRUE)
  if (nrow(bad) == 0) return(NULL)
  sprintf("%d cells are finite under exact but not under fast, the first [%s]",
          nrow(bad), paste(bad[1, ], collapse = ", "))
}

expect_finite_where_exact <- function(fast, exact, label = "fast") {
  problem <- finiteness_mismatch(fast, exact)
  expect(is.null(problem), sprintf("%s: %s", label, problem))
}

# An n x (n - 1) matrix of coefficients (row i: the columns j != i in order)
# laid out as an n x n network with a zero diagonal.
as_network <- function(B, names) {
  n <- length(names)
  A <- matrix(0, n, n, dimnames = list(names, names))
  for (i in seq_len(n)) A[i, -i] <- B[i, ]
  A
}

deparse_rows <- function(rows) paste(deparse(rows, width.cutoff = 500L), collapse = "")

count_rank_warnings <- function(messages) sum(grepl("numerical rank", messages))

# Builders --------------------------------------------------------------------

normal_matrix <- function(m, n) matrix(rnorm(m * n), m, n)

low_rank <- function(m, n, r) normal_matrix(m, r) %*% normal_matrix(r, n)

block_diagonal <- function(...) {
  blocks <- list(...)
  rows <- vapply(blocks, nrow, integer(1))
  cols <- vapply(blocks, ncol, integer(1))
  X <- matrix(0, sum(rows), sum(cols))
  r0 <- c(0, cumsum(rows))
  c0 <- c(0, cumsum(cols))
  for (b in seq_along(blocks)) {
    X[r0[b] + seq_len(rows[b]), c0[b] + seq_len(cols[b])] <- blocks[[b]]
  }
  X
}

orthonormal_columns <- function(m, n) qr.Q(qr(normal_matrix(m, n)))

# A random small matrix of one of several structures, for the randomized
# comparison. Returns the matrix and a description of how it was built.
random_structured <- function(m, n) {
  base <- sample(c("gaussian", "integer", "binary", "block", "low rank", "twin blocks"), 1)
  X <- switch(base,
    gaussian = normal_matrix(m, n),
    integer = matrix(sample(-2:3, m * n, replace = TRUE), m, n) + 0,
    binary = matrix(rbinom(m * n, 1, 0.35), m, n) + 0,
    block = {
      m1 <- sample(seq_len(m - 1), 1)
      n1 <- sample(seq_len(n - 1), 1)
      block_diagonal(normal_matrix(m1, n1), normal_matrix(m - m1, n - n1) * runif(1, 0.5, 2))
    },
    "low rank" = low_rank(m, n, sample(seq_len(max(1, min(m, n) - 1)), 1)),
    "twin blocks" = {
      # Two copies of one block, so the singular values of X come in equal
      # pairs; an odd row or column left over is zero, or, when both are odd,
      # meets the other in one random value.
      B <- normal_matrix(m %/% 2, n %/% 2)
      X <- matrix(0, m, n)
      X[seq_len(2 * (m %/% 2)), seq_len(2 * (n %/% 2))] <- block_diagonal(B, B)
      if (m %% 2 == 1 && n %% 2 == 1) X[m, n] <- rnorm(1)
      X
    })
  what <- base
  if (n >= 3 && runif(1) < 0.25) {
    pick <- sample(n, 2)
    X[, pick[2]] <- X[, pick[1]]
    what <- c(what, sprintf("column %d copied to %d", pick[1], pick[2]))
  }
  if (runif(1) < 0.2) {
    zero <- sample(n, 1)
    X[, zero] <- 0
    what <- c(what, sprintf("column %d zero", zero))
  }
  if (runif(1) < 0.3) {
    X <- X %*% diag(10^runif(n, -3, 3), n)
    what <- c(what, "columns scaled by 1e-3 .. 1e3")
  }
  list(X = X, what = paste(what, collapse = ", "))
}

# The randomized comparison's case for one seed: a matrix of 2 to 12 rows and
# columns and a K in range.
random_case <- function(seed) {
  set.seed(seed)
  m <- sample(2:12, 1)
  n <- sample(2:12, 1)
  made <- random_structured(m, n)
  made$K <- sample.int(min(m, n - 1), 1)
  made
}

# The structure every network of the structured cases keeps, whichever
# engine or route `fit(X, K)` takes: a zero column has a zero row and a
# (numerically) zero column, two copies of a column split their weight
# equally, two disjoint blocks do not mix, and orthogonal columns of equal
# norm (all singular values tied) give a zero network. `cases` holds "zero
# column", "duplicated column", "block diagonal 10 x 4 and 10 x 5" and,
# optionally, "two zero columns, wide 5 x 9"; `seed` draws the orthogonal
# columns.
expect_structure_kept <- function(fit, cases, seed) {
  for (K in 1:4) {
    A <- fit(cases[["zero column"]]$X, K)
    expect_identical(unname(A[3, ]), numeric(6), label = sprintf("zero column's row, K = %d", K))
    expect_lte(max(abs(A[-3, 3])), 1e-12 * max(abs(A)))

    if (!is.null(cases[["two zero columns, wide 5 x 9"]])) {
      A <- fit(cases[["two zero columns, wide 5 x 9"]]$X, K)
      expect_identical(unname(A[c(2, 7), ]), matrix(0, 2, 9), label = sprintf("zero rows, wide, K = %d", K))
      expect_lte(max(abs(A[, c(2, 7)])), 1e-12 * max(abs(A)))
    }

    A <- fit(cases[["duplicated column"]]$X, K)
    expect_lte(max(abs(A[-c(2, 6), 2] - A[-c(2, 6), 6])), 1e-8 * max(abs(A)),
               label = sprintf("copies' shares, K = %d", K))
  }
  X <- cases[["block diagonal 10 x 4 and 10 x 5"]]$X
  for (K in 1:8) {
    A <- fit(X, K)
    expect_lte(max(abs(A[1:4, 5:9]), abs(A[5:9, 1:4])), 1e-8 * max(abs(A)),
               label = sprintf("cross-block coefficients, K = %d", K))
  }
  set.seed(seed)
  Q <- 2 * orthonormal_columns(10, 5)
  for (K in 1:4) {
    A <- fit(Q, K)
    expect_lte(max(abs(A)), 1e-12, label = sprintf("orthogonal columns, K = %d", K))
  }
}

# Spectra that strain the fast engine's guard -------------------------------

# Wide data whose reduced matrices near the loss of rank: 39 columns on 11
# shared factors plus noise of size eps, and column 6 with a direction of its
# own, so that row 6 of V has |v|^2 = 1 - O(eps^2) and X[, -6] has only
# noise beyond its 11th component.
rank_loss <- function(eps, m = 20, n = 40, q = 11) {
  set.seed(181)
  G <- normal_matrix(m, q)
  Y <- G %*% normal_matrix(q, n - 1) + eps * normal_matrix(m, n - 1)
  cbind(Y[, 1:5], G %*% rnorm(q) + 3 * rnorm(m), Y[, -(1:5)])
}

# Two copies of an uncentred wide block: tied singular values in every fold
# (rows o and o + 15 share one), and below the first they lie close together
# against it, the gaps of the guard's test.
uncentred_twins <- function() {
  set.seed(182)
  B <- 10 + normal_matrix(15, 60)
  block_diagonal(B, B)
}

# Two copies of an uncentred block of rank 4 (30 x 80, rank 8): tied
# singular values, and every reduced matrix keeps the rank.
tied_low_rank <- function() {
  set.seed(185)
  B <- 10 + low_rank(15, 40, 3)
  block_diagonal(B, B)
}

# Uncentred wide data: a dominant first component, the others close together.
uncentred_wide <- function(m = 40, n = 200) {
  set.seed(183)
  20 + normal_matrix(m, n) %*% diag(runif(n, 0.5, 1.5))
}

# A dominant direction, then q directions whose singular values lie within
# `spread` of each other (relative), far above a bulk of noise: the guard's
# gaps among the near-tied ones are narrow, and the bulk's poles lie far
# enough below for their moments.
near_ties <- function(m = 30, n = 120, q = 8, spread = 2e-4, noise = 1e-3) {
  set.seed(184)
  U <- orthonormal_columns(m, q + 1)
  V <- orthonormal_columns(n, q + 1)
  U %*% diag(c(100, 1 + spread * seq_len(q))) %*% t(V) + noise * normal_matrix(m, n)
}

# Column 1 against 9 others whose own singular values 3 and 4 differ by
# delta (relative to 1.5), with equal weight on both directions: at K = 3
# X[, -1]'s leading subspace, and so row 1, is set by rounding, while every
# other reduced matrix, which holds column 1, has no such tie.
tie_in_one_reduced <- function(delta = 1e-12, m = 20, n = 10) {
  set.seed(188)
  U <- orthonormal_columns(m, n)
  s <- c(3, 2, 1.5 + delta, 1.5, seq(1, 0.5, length.out = n - 5))
  others <- U[, 1:(n - 1)] %*% diag(s) %*% t(orthonormal_columns(n - 1, n - 1))
  cbind(U[, 3] + U[, 4] + 0.5 * U[, 1] + 0.5 * U[, n], others)
}

# The value of expr, and the paths its rejected targets took, from the
# counts the code keeps while asked (counted()): whether a gap below
# guard_gap passed on the roots' residuals (`resolved`), whether one was
# taken from the SVD of its reduced matrix's middle factor (`reduced`), and
# whether the network sent one to its own reduced matrix (`own`).
paths_taken <- function(expr) {
  run <- Quenlorit:::counted(expr)
  taken <- function(path) isTRUE(run$counts[[path]] > 0)
  list(value = run$value, reduced = taken("reduced"), resolved = taken("resolved"), own = taken("own"))
}

# Data where K exceeds the rank of some reduced matrices or meets a tie in
# one (test-engines, test-crossprod): the engines and routes need only agree
# on the determined rows, give numbers wherever the exact engine and the SVD
# route do, and warn alike.
undetermined_cases <- function() {
  set.seed(311)
  U <- normal_matrix(20, 3)
  # column 1 alone carries U's third direction: rank(X) = 3, rank(X[, -1]) = 2
  lone <- cbind(U[, 3] + U[, 1], U[, 1:2] %*% normal_matrix(2, 7))
  rank3 <- U %*% normal_matrix(3, 8)
  q <- orthonormal_columns(12, 4)
  # target 3's reduced matrix has three equal singular values
  tie <- cbind(q[, 1], q[, 2], q[, 1] + q[, 2] + q[, 4], q[, 3])
  zero <- replace(normal_matrix(12, 6), cbind(1:12, 3), 0)
  zeros <- replace(zero, cbind(1:12, 5), 0)
  copy <- normal_matrix(15, 6)
  copy[, 6] <- copy[, 2]
  # columns 1 and 3 equal, column 2 orthogonal to both: X[, -2] has rank 1
  pair <- cbind(c(1, 1, 0, 0), c(0, 0, 1, 1), c(1, 1, 0, 0))
  list(
    list("rank 3, one column alone in its direction", lone, 3),
    list("rank 3, one column alone in its direction", lone, 4),
    list("rank 3 (20 x 3 times 3 x 8)", rank3, 4),
    list("rank 3 (20 x 3 times 3 x 8)", rank3, 7),
    list("rank 4, one column alone in its direction", cbind(low_rank(30, 9, 3), rnorm(30)), 4),
    list("zero column, K = n - 1", zero, 5),
    list("two zero columns", zeros, 4),
    list("duplicated column, K = n - 1", copy, 5),
    list("equal pair beside an orthogonal column", pair, 2),
    list("rank 1 (6 x 1 times 1 x 3)", low_rank(6, 3, 1), 2),
    list("wide rank 2 (3 x 6)", low_rank(3, 6, 2), 3),
    # Target 3's reduced matrix has three equal singular values, and the
    # target has weight on two of their directions: at K = 1 and K = 2 its row
    # is not determined, while the other rows are.
    list("tie in a reduced matrix", tie, 1),
    list("tie in a reduced matrix", tie, 2)
  )
}
