# Dense input: a base matrix or a data frame (or a dense Matrix), observations
# in rows. It is turned into a double matrix with named columns and checked
# for finite values as a whole.

# A validated double matrix (observations in rows, with column names) as a
# description.
dense_input <- function(X) {
  storage.mode(X) <- "double"
  list(kind = "dense", values = X, by_row = TRUE, m = nrow(X), n = ncol(X),
       names = colnames(X), label = "X")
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
