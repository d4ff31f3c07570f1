# Dense input: a base matrix or a data frame (or a dense Matrix), observations
# in its rows or its columns. It is turned into a double matrix with
# observations in rows and named columns, and checked for finite values as a
# whole.

# A matrix or data frame as a description: observations in its rows
# (by_row), or in its columns (a matrix laid out variables x observations),
# checked as given and then transposed.
dense_matrix_input <- function(X, by_row = TRUE) {
  if (by_row) return(dense_input(as_data_matrix(X)))
  dense_columns_input(as_data_matrix(X, shape = FALSE))
}

# A checked matrix whose columns are the observations as a description:
# transposed, its variables named after its rows (V1, ... where it has no
# row names).
dense_columns_input <- function(values) {
  X <- t(values)
  if (is.null(colnames(X))) colnames(X) <- default_names(ncol(X))
  dense_input(X)
}

# The data as a matrix the compiled routine takes, with column names, or a
# clear error saying what is wrong with it.
as_data_matrix <- function(X, shape = TRUE) {
  if (methods::is(X, "Matrix")) {
    X <- as.matrix(X)
  } else if (is.data.frame(X)) {
    usable <- vapply(X, function(col) (is.numeric(col) || is.logical(col)) && !is.object(col),
                     logical(1))
    if (!all(usable)) {
      first <- which(!usable)[1]
      stop(sprintf("X must have numeric columns only; column '%s' is %s",
                   names(X)[first], describe_type(X[[first]])), call. = FALSE)
    }
    X <- as.matrix(X)
  } else if (!is.matrix(X)) {
    stop(sprintf("X must be a matrix or a data frame (observations in rows, variables in columns), not %s",
                 describe_type(X)), call. = FALSE)
  }
  if (!(is.numeric(X) || is.logical(X))) {
    stop(sprintf("X must be numeric, integer or logical; it is %s", describe_type(X)),
         call. = FALSE)
  }
  if (shape) check_shape(nrow(X), ncol(X))
  check_finite(X)
  if (shape && is.null(colnames(X))) {
    colnames(X) <- default_names(ncol(X))
  }
  X
}

check_finite <- function(X) {
  # The sum of finite doubles is finite (R sums in extended precision), and
  # any NA, NaN or infinite value makes it non-finite: one pass that
  # allocates nothing settles the usual case. Integer and logical data can
  # hold only NA.
  if (if (is.double(X)) is.finite(sum(X)) else !anyNA(X)) return(invisible())
  bad <- !is.finite(X)
  count <- sum(bad)
  if (count == 0) return(invisible())
  first <- which(bad, arr.ind = TRUE)[1, ]
  stop_not_finite(count, X[first[1], first[2]], first[1], first[2], dimnames(X))
}
