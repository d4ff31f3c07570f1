# Counts of what the code did, kept only while a caller asks for them
# (counted()): how many of the fast engine's targets took each of its
# paths past the plain downdates (gaps the roots' residuals resolved, rows
# from a reduced matrix's middle factor, rows from a target's own reduced
# matrix), how often a cell file was recognised and a container described,
# how many passes over the data summed cross-products and how many blocks
# of observations they read, and how often a downdate's far poles were
# split off.
# Where nobody asks, adding to a count is one test. The counts are this
# process's: what runs in a worker of a future plan counts there.
count_state <- new.env(parent = emptyenv())

# Adds n to the count `what`, where counts are being kept.
note_count <- function(what, n = 1L) {
  counts <- count_state$counts
  if (is.null(counts) || !n) return(invisible())
  counts[[what]] <- (if (is.null(counts[[what]])) 0L else counts[[what]]) + as.integer(n)
  invisible()
}

# The value of expr and the counts noted while it ran (a named list; a
# count never noted is absent). The counts kept before are put back
# whichever way expr ends.
counted <- function(expr) {
  outer <- count_state$counts
  counts <- new.env(parent = emptyenv())
  count_state$counts <- counts
  on.exit(count_state$counts <- outer)
  value <- expr
  list(value = value, counts = as.list(counts))
}
