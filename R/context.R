# Edge scores in context. A coefficient's size says little on its own: some
# targets have many strong coefficients, some predictors (hubs, or variables
# of large spread) are strong in every row. Each edge's |a_ij| is therefore
# compared with the other edges of its target's row i and of its predictor's
# column j, as z-scores
#
#   z_row = (|a_ij| - mean_i) / sd_i,   z_col = (|a_ij| - mean_j) / sd_j,
#
# over the edges of the row and of the column (a target's own cell is not an
# edge), with population standard deviations, and the positive parts are
# combined as score = sqrt(max(z_row, 0)^2 + max(z_col, 0)^2): an edge scores
# high when it stands out among its target's predictors, among its
# predictor's targets, or both (the rule of context likelihood of
# relatedness for mutual information).
#
# Degenerate lines: a row or column with fewer than two edges, or whose
# spread is at most context_spread times its root mean square (constant up to
# rounding), contributes no z-score (0). Non-finite coefficients are left out
# of the statistics and score NaN, so they rank last.
#
# The columns' statistics need every row; they are gathered block of rows by
# block (count, mean and sum of squared deviations, combined by Chan's
# pairwise rule, which keeps a column's spread accurate whatever its mean),
# and the scores follow in a second pass over the same blocks
# (edges-network.R).

scores <- c("coefficient", "context")

# |a| for the edges of a block of rows, NA where a cell is not an edge: a
# target's own cell (column self[t], NA for none), a row in `skip`, a
# non-finite coefficient.
edge_values <- function(rows, self, skip = FALSE) {
  a <- abs(rows)
  a[!is.finite(a)] <- NA
  own <- which(!is.na(self))
  a[cbind(own, self[own])] <- NA
  a[rep_len(skip, nrow(a)), ] <- NA
  a
}

# count, mean and sum of squared deviations of each row (by = 1) or column
# (by = 2) of `a`, NA cells left out; an empty line has mean 0.
line_stats <- function(a, margin) {
  sums <- if (margin == 1) rowSums else colSums
  count <- sums(!is.na(a))
  centre <- sums(a, na.rm = TRUE) / pmax(count, 1)
  deviation <- if (margin == 1) a - centre else a - rep(centre, each = nrow(a))
  list(count = count, mean = centre, m2 = sums(deviation^2, na.rm = TRUE))
}

# The statistics of two sets of lines' values combined (NULL is empty).
combine_stats <- function(a, b) {
  if (is.null(a)) return(b)
  if (is.null(b)) return(a)
  count <- a$count + b$count
  share <- ifelse(count > 0, b$count / pmax(count, 1), 0)
  delta <- b$mean - a$mean
  list(count = count, mean = a$mean + delta * share, m2 = a$m2 + b$m2 + delta^2 * a$count * share)
}

# 1 / the standard deviation of each line, 0 where the line is degenerate
# (so that its z-scores are 0).
inverse_spread <- function(stats) {
  spread <- sqrt(stats$m2 / pmax(stats$count, 1))
  degenerate <- stats$count < 2 | spread <= context_spread * sqrt(stats$mean^2 + spread^2)
  ifelse(degenerate, 0, 1 / spread)
}

# The columns' statistics of a block of rows.
column_stats <- function(rows, self, skip = FALSE) line_stats(edge_values(rows, self, skip), 2)

# The context scores of a block of rows, given the statistics of the
# network's columns: a matrix the shape of `rows`, NA where a cell is not an
# edge or its coefficient is not finite.
context_block <- function(rows, self, columns, skip = FALSE) {
  a <- edge_values(rows, self, skip)
  by_row <- line_stats(a, 1)
  # the positive part of z as (z + |z|) / 2, exact and faster than pmax()
  z_row <- (a - by_row$mean) * inverse_spread(by_row)
  z_row <- z_row + abs(z_row)
  each <- nrow(a)
  z_col <- (a - rep(columns$mean, each = each)) * rep(inverse_spread(columns), each = each)
  z_col <- z_col + abs(z_col)
  rm(a)
  sqrt(z_row^2 + z_col^2) / 2
}
