# The running sums of stableEdges() over its resamples, for every cell
# (target, predictor) of the network, targets x regulators: how many
# resamples selected the edge (had it among their strongest q), the sums of
# its coefficients a_b and of their squares over all B resamples, from which
#
#   mean = sum a_b / B,   sd^2 = (sum a_b^2 - B mean^2) / (B - 1)
#
# (in doubles the difference loses about eps mean^2 / sd^2 of the spread's
# relative precision, 1e-8 for an edge whose mean is 10^4 of its spreads),
# the counts P and N of positive and negative coefficients, held as the one
# number P + (B + 1) N (exact in a double for any B a run can hold, and
# added as one), and, scored in context, the sum of the context scores.
#
# The resamples are summed in fixed groups of consecutive resamples
# (stable-run.R): a group's task adds its networks, in resample order, into
# a part (the same sums over its resamples, for some of the rows), and the
# parts are added into the tally group after group. Each cell's sums are so
# the same whatever the plan, the workers or the rows a task covers, and a
# task sends back its group's sums rather than every network. The counts of
# selections are added from each resample's strongest edges.

# An empty tally for a network of `rows` targets and `columns` regulators
# over `count` resamples, an environment that merge_part() updates in place.
new_tally <- function(rows, columns, context, count) {
  tally <- new.env(parent = emptyenv())
  tally$count <- 0L
  tally$base <- count + 1
  tally$selected <- matrix(0L, rows, columns)
  tally$sum <- matrix(0, rows, columns)
  tally$squares <- matrix(0, rows, columns)
  tally$signs <- matrix(0, rows, columns)
  tally$score <- if (context) matrix(0, rows, columns)
  tally
}

# A group's part: the sums of its networks `A` (and their context scores)
# for the rows it covers, the first network starting them. `base` codes the
# signs as the tally does.
fold_network <- function(part, A, scores, base) {
  if (is.null(part)) return(list(sum = A, squares = A * A, signs = (A > 0) + base * (A < 0), score = scores))
  part$sum <- part$sum + A
  part$squares <- part$squares + A * A
  # (the signs last, so that their temporaries never meet the others')
  part$signs <- part$signs + (A > 0) + base * (A < 0)
  if (!is.null(scores)) part$score <- part$score + scores
  part
}

# Adds a group's part for the tally's rows `rows` (consecutive), in place.
merge_part <- function(tally, part, rows) {
  whole <- length(rows) == nrow(tally$sum)
  for (name in c("sum", "squares", "signs", if (!is.null(tally$score)) "score")) {
    if (whole) {
      tally[[name]] <- tally[[name]] + part[[name]]
    } else {
      # taken out of the environment, the sums are changed in place
      sums <- tally[[name]]
      tally[[name]] <- NULL
      sums[rows, ] <- sums[rows, , drop = FALSE] + part[[name]]
      tally[[name]] <- sums
      rm(sums)
    }
  }
  invisible(tally)
}

# Counts one resample's strongest edges (list(target, predictor), cells of
# the network) as selected, and the resample as folded.
count_selected <- function(tally, edges) {
  cells <- cbind(edges$target, edges$predictor)
  # taken out of the environment, the counts are changed in place
  selected <- tally$selected
  tally$selected <- NULL
  selected[cells] <- selected[cells] + 1L
  tally$selected <- selected
  rm(selected)
  tally$count <- tally$count + 1L
  invisible(tally)
}

# The counts of positive (or, `positive` FALSE, negative) coefficients at
# the cells `cells`.
sign_counts <- function(tally, cells, positive) {
  codes <- tally$signs[cells]
  as.integer(if (positive) codes %% tally$base else codes %/% tally$base)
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
  agree <- ifelse(whole > 0, sign_counts(tally, cells, TRUE), ifelse(whole < 0, sign_counts(tally, cells, FALSE), 0L))
  frame <- data.frame(target = targets[(cells - 1L) %% rows + 1L], predictor = predictors[(cells - 1L) %/% rows + 1L],
                      frequency = tally$selected[cells] / count, coefficient = whole,
                      mean_coefficient = average, sd_coefficient = spread,
                      sign_agreement = agree / count, stringsAsFactors = FALSE)
  if (scored) frame$mean_score <- tally$score[cells] / count
  frame$selected <- frame$frequency >= threshold
  frame
}
