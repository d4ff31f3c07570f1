# Sparse input: any sparse matrix of the Matrix package, observations in rows
# (or, from a container or with transpose = TRUE, in columns). It is kept as a
# dgCMatrix (sparse-matrix.R) and never made dense; its finiteness is checked
# on the stored values alone, since an entry that is not stored is zero.

is_sparse_input <- function(X) isS4(X) && methods::is(X, "sparseMatrix")

# A sparse matrix as a description of the data. `by_row`: whether the
# observations are its rows; `label`: how to name it in messages.
sparse_input <- function(X, by_row = TRUE, label = "X") {
  X <- as_dgc(X)
  m <- if (by_row) nrow(X) else ncol(X)
  n <- if (by_row) ncol(X) else nrow(X)
  if (by_row) check_shape(m, n)
  check_finite_sparse(X)
  names <- X@Dimnames[[if (by_row) 2 else 1]]
  list(kind = "sparse", values = X, by_row = by_row, m = m, n = n,
       names = if (is.null(names)) default_names(n) else names, label = label)
}

# The stored values are in column-major order, so the first non-finite one is
# the first in the whole matrix; its column is found from the column pointers.
# Their sum is finite when they all are (and, rarely, overflows when they
# are); only then are they searched, a piece at a time, so that no vector as
# long as the data is made.
check_finite_sparse <- function(X) {
  if (is.finite(sum(X@x))) return(invisible())
  bad <- integer()
  piece <- 2^22
  for (start in seq.int(0, length(X@x) - 1, by = piece)) {
    at <- seq.int(start + 1, min(start + piece, length(X@x)))
    bad <- c(bad, at[!is.finite(X@x[at])])
  }
  if (!length(bad)) return(invisible())
  first <- bad[1]
  col <- findInterval(first - 1L, X@p)
  stop_not_finite(length(bad), X@x[first], X@i[first] + 1L, col, X@Dimnames)
}
