# Validation of what the user passes in, with messages that say what is wrong.

# The data as a matrix the compiled routine takes, with column names, or a
# clear error saying what is wrong with it.
as_data_matrix <- function(X) {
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
  if (ncol(X) < 2) {
    stop(sprintf("X must have at least 2 columns (variables); it has %d", ncol(X)),
         call. = FALSE)
  }
  if (nrow(X) < 1) {
    stop("X has no rows (observations)", call. = FALSE)
  }
  check_finite(X)
  if (is.null(colnames(X))) {
    colnames(X) <- paste0("V", seq_len(ncol(X)))
  }
  X
}

check_finite <- function(X) {
  bad <- !is.finite(X)
  count <- sum(bad)
  if (count == 0) return(invisible())
  first <- which(bad, arr.ind = TRUE)[1, ]
  label <- function(names, index) {
    if (is.null(names)) sprintf("%d", index) else sprintf("%d ('%s')", index, names[index])
  }
  stop(sprintf(paste("X must hold finite values only; it has %d NA, NaN or infinite %s,",
                     "the first (%s) at row %s, column %s"),
               count, if (count == 1) "value" else "values", format(X[first[1], first[2]]),
               label(rownames(X), first[1]), label(colnames(X), first[2])),
       call. = FALSE)
}

check_count <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x != round(x)) {
    stop(sprintf("%s must be a single whole number of at least 0, not %s", name, describe_value(x)),
         call. = FALSE)
  }
  x
}

# `bound` says how the upper limit reads in terms of what the user passed.
check_components <- function(K, X, bound = "min(nrow(X), ncol(X) - 1)") {
  top <- min(nrow(X), ncol(X) - 1)
  whole <- is.numeric(K) && length(K) == 1 && is.finite(K) && K == round(K)
  if (!whole || K < 1 || K > top) {
    range <- if (top == 1) "1" else sprintf("a whole number from 1 to %d", top)
    stop(sprintf("K must be %s for this X (%s = %d), not %s",
                 range, bound, top, describe_value(K)), call. = FALSE)
  }
  as.integer(K)
}

describe_type <- function(x) {
  if (is.matrix(x)) return(sprintf("a %s matrix", typeof(x)))
  if (is.factor(x)) return("a factor")
  if (is.object(x)) return(sprintf("an object of class '%s'", class(x)[1]))
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (is.atomic(x)) return(sprintf("a%s %s vector", if (typeof(x) == "integer") "n" else "", typeof(x)))
  sprintf("of type %s", typeof(x))
}

describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1) return(sprintf("a value of length %d", length(x)))
  if (is.character(x)) return(sprintf("\"%s\"", x))
  if (is.atomic(x)) return(format(x))
  describe_type(x)
}
