# The one choice of adapter by storage kind, for a matrix whose observations
# are its rows (by_row) or its columns: sparse (input-sparse.R), array-backed
# (input-delayed.R) or dense (input-dense.R). `dense` is how a dense matrix
# is checked and described: a user's matrix or data frame by default, a
# container's assay (input-assay.R) in that object's terms.

storage_kind <- function(X) {
  if (is_sparse_input(X)) "sparse" else if (is_delayed_input(X)) "delayed" else "dense"
}

matrix_input <- function(X, by_row = TRUE, label = "X",
                         dense = function(X) dense_matrix_input(X, by_row)) {
  switch(storage_kind(X),
    sparse = sparse_input(X, by_row = by_row, label = label),
    delayed = delayed_input(X, by_row = by_row, label = label),
    dense = dense(X))
}
