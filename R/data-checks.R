# What every adapter of the input checks of the data it describes: its shape,
# and finite values (the error for these is shared with the pass that reads
# array-backed data, which checks them block by block).

# At least 2 variables and 1 observation among the m observations of n
# variables, or an error of class "quenlorit_bad_shape" that carries them
# (observations, variables). The message names the subject (X, or the matrix of an object) and how
# its variables and observations are laid out in it.
check_shape <- function(m, n, subject = "X", variables = "columns (variables)",
                        observations = "rows (observations)") {
  if (n < 2) {
    stop_classed("quenlorit_bad_shape", sprintf("%s must have at least 2 %s; it has %d", subject, variables, n),
                 observations = m, variables = n)
  }
  if (m < 1) stop_classed("quenlorit_bad_shape", sprintf("%s has no %s", subject, observations), observations = m, variables = n)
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
