# The description of the data that every adapter of the input returns and
# every later stage reads, the same for every kind of storage:
#
#   kind     "dense" (a base double matrix), "sparse" (a dgCMatrix) or
#            "delayed" (a DelayedMatrix, possibly on disk)
#   values   the stored object
#   by_row   TRUE when observations are the stored object's rows; FALSE when
#            they are its columns (a container's assay, genes x cells)
#   m, n     the numbers of observations and variables
#   names    the variables' names
#   label    how messages name the stored object ("X", "assay 'counts' of X")
#
# Dense and sparse values are checked for finite values by their adapters;
# delayed ones while they are read, block by block. Here: what later stages
# do with a description, and the description of a dense matrix, which
# adapters and the engines (given a matrix) make alike.

# A validated double matrix (observations in rows, with column names) as a
# description.
dense_input <- function(X) {
  storage.mode(X) <- "double"
  list(kind = "dense", values = X, by_row = TRUE, m = nrow(X), n = ncol(X),
       names = colnames(X), label = "X")
}

# A sparse or delayed matrix transposed as it is stored: a dgCMatrix's
# transpose, or a delayed transpose of a DelayedMatrix (nothing is read).
stored_transpose <- function(M) if (is_delayed_input(M)) DelayedArray::t(M) else Matrix::t(M)

# The description of some of the variables, in the order given, without
# reading the data: a dense matrix's columns are copied, a sparse one's are
# taken from its slots, a delayed one's are a delayed subset.
subset_variables <- function(data, cols) {
  if (identical(cols, seq_len(data$n))) return(data)
  values <- data$values
  data$values <- if (data$by_row) values[, cols, drop = FALSE] else values[cols, , drop = FALSE]
  data$n <- length(cols)
  data$names <- data$names[cols]
  data
}

# The description of some of the observations, in the order given: rows
# (or a container's columns) of the stored object, a delayed subset for
# array-backed data (nothing is read).
subset_observations <- function(data, rows) {
  values <- data$values
  data$values <- if (data$by_row) values[rows, , drop = FALSE] else values[, rows, drop = FALSE]
  data$m <- length(rows)
  data
}

# The data as a dense double matrix, observations in rows and named columns,
# for the routes that need X itself (the SVD route, the exact engine). A
# sparse or delayed matrix is transposed as it is stored, before it is made
# dense.
dense_data <- function(data) {
  if (data$kind == "dense") return(data$values)
  X <- as.matrix(if (data$by_row) data$values else stored_transpose(data$values))
  storage.mode(X) <- "double"
  dimnames(X) <- list(NULL, data$names)
  X
}
