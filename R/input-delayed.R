# Array-backed input: a DelayedMatrix (an HDF5-backed assay, or any delayed
# operation on a matrix). It is read block by block during the pass over the
# observations and never whole; its finiteness is checked in that pass.

is_delayed_input <- function(X) isS4(X) && methods::is(X, "DelayedMatrix")

delayed_input <- function(X, by_row = TRUE, label = "X") {
  type <- tryCatch(DelayedArray::type(X), error = function(e) stop_unreadable(label, e))
  if (!type %in% c("double", "integer", "logical")) {
    stop(sprintf("%s must be numeric, integer or logical; it is a %s DelayedMatrix", label, type),
         call. = FALSE)
  }
  m <- if (by_row) nrow(X) else ncol(X)
  n <- if (by_row) ncol(X) else nrow(X)
  if (by_row) check_shape(m, n)
  names <- dimnames(X)[[if (by_row) 2 else 1]]
  list(kind = "delayed", values = X, by_row = by_row, m = m, n = n,
       names = if (is.null(names)) default_names(n) else names, label = label)
}
