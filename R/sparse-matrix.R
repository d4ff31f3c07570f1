# Sparse matrices in the one layout the package computes with, a general
# double column-compressed dgCMatrix: the sparse adapter of the input and the
# pass over blocks of observations both turn what they are given into it.

# Any sparse Matrix (pattern, logical, integer-valued, symmetric, triangular,
# triplet or row-compressed) as a general double column-compressed matrix.
as_dgc <- function(X) {
  if (methods::is(X, "dgCMatrix")) return(X)
  X <- methods::as(X, "CsparseMatrix")
  X <- methods::as(X, "generalMatrix")
  methods::as(X, "dMatrix")
}
