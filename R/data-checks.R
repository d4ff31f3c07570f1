# What every adapter of the input checks of the data it describes: its shape,
# and finite values (the error for these is shared with the pass that reads
# array-backed data, which checks them block by block).

check_shape <- function(m, n) {
  if (n < 2) {
    stop(sprintf("X must have at least 2 columns (variables); it has %d", n), call. = FALSE)
  }
  if (m < 1) {
    stop("X has no rows (observations)", call. = FALSE)
  }
  invisible()
}

# The error for non-finite values: how many, and the first in column-major
# order of the stored object, with its row and column (and their names).
stop_not_finite <- function(count, value, row, col, dimnames = NULL, label = "X") {
  place <- function(names, index) {
    if (is.null(names)) sprintf("%d", index) else sprintf("%d ('%s')", index, names[index])
  }
  stop(sprintf(paste("%s must hold finite values only; it has %.0f NA, NaN or infinite %s,",
                     "the first (%s) at row %s, column %s"),
               label, count, if (count == 1) "value" else "values", format(value),
               place(dimnames[[1]], row), place(dimnames[[2]], col)),
       call. = FALSE)
}
