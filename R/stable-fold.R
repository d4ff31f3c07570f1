# The running sums of stableEdges() over its resamples, for every cell
# (target, predictor) of the network, targets x regulators: how many
# resamples selected the edge (had it among their strongest q), the sums of
# its coefficients a_b and of their squares over all B resamples, from which
#
#   mean = sum a_b / B,   sd^2 = (sum a_b^2 - B mean^2) / (B - 1)
#
# (in doubles the difference loses about eps mean^2 / sd^2 of the spread's
# relative precision, 1e-8 for an edge whose mean is 10^4 of its spreads),
# the counts of positive and negative coefficients and, scored in context,
# the sum of the context scores. Resamples are folded in their order,
# whatever the plan, so the sums are the same under every plan. They hold a
# few copies of the network, never one per resample (check_stable_fits()).

# An empty tally for a network of `rows` targets and `columns` regulators,
# an environment that fold_resample() updates in place.
new_tally <- function(rows, columns, context) {
  tally <- new.env(parent = emptyenv())
  tally$count <- 0L
  tally$selected <- matrix(0L, rows, columns)
  tally$sum <- matrix(0, rows, columns)
  tally$squares <- matrix(0, rows, columns)
  tally$positive <- matrix(0L, rows, columns)
  tally$negative <- matrix(0L, rows, columns)
  tally$score <- if (context) matrix(0, rows, columns)
  tally
}

# Adds one resample's result (resample_network()) to the tally.
fold_resample <- function(tally, result) {
  A <- result$network
  tally$count <- tally$count + 1L
  tally$sum <- tally$sum + A
  tally$squares <- tally$squares + A * A
  tally$positive <- tally$positive + (A > 0)
  tally$negative <- tally$negative + (A < 0)
  if (!is.null(tally$score)) tally$score <- tally$score + result$score
  cells <- cbind(result$edges$target, result$edges$predictor)
  tally$selected[cells] <- tally$selected[cells] + 1L
  invisible(tally)
}

# The strength that ranks edges of equal frequency, at the cells `cells`:
# the size of the mean coefficient over the resamples, or the mean score in
# context; -1 where it is not a number, as edge lists rank such cells.
tally_strength <- function(tally, cells) {
  sort_key((if (is.null(tally$score)) tally$sum[cells] else tally$score[cells]) / tally$count)
}

# The cells of the table (indices into the targets x regulators network, in
# the table's order): by decreasing frequency, ties by decreasing strength,
# then target and predictor, as edge lists are ordered; a target's own cell
# is no edge. `top` NULL keeps the edges that any resample selected,
# otherwise the first `top` of every candidate.
tally_order <- function(tally, self, top) {
  rows <- nrow(tally$sum)
  candidate <- rep(TRUE, length(tally$sum))
  own <- which(!is.na(self))
  candidate[(self[own] - 1) * rows + own] <- FALSE
  if (is.null(top)) candidate <- candidate & tally$selected > 0L
  cells <- which(candidate)
  strength <- tally_strength(tally, cells)
  ord <- order(-tally$selected[cells], -strength, (cells - 1L) %% rows, (cells - 1L) %/% rows)
  cells[utils::head(ord, if (is.null(top)) length(ord) else top)]
}

# The table's rows for the cells `cells` (in their order) as the data frame
# stableEdges() returns: names, frequency over the resamples, the whole
# data's coefficients `whole`, the resamples' mean, standard deviation and
# agreement with the whole data's sign, with `scored` the mean score in
# context, and whether the edge is selected at `threshold`.
stable_frame <- function(tally, cells, whole, threshold, targets, predictors, scored) {
  rows <- nrow(tally$sum)
  count <- tally$count
  average <- tally$sum[cells] / count
  spread <- if (count > 1) sqrt(pmax(0, (tally$squares[cells] - count * average^2) / (count - 1L)))
            else rep(NA_real_, length(cells))
  agree <- ifelse(whole > 0, tally$positive[cells], ifelse(whole < 0, tally$negative[cells], 0L))
  frame <- data.frame(target = targets[(cells - 1L) %% rows + 1L], predictor = predictors[(cells - 1L) %/% rows + 1L],
                      frequency = tally$selected[cells] / count, coefficient = whole,
                      mean_coefficient = average, sd_coefficient = spread,
                      sign_agreement = agree / count, stringsAsFactors = FALSE)
  if (scored) frame$mean_score <- tally$score[cells] / count
  frame$selected <- frame$frequency >= threshold
  frame
}
