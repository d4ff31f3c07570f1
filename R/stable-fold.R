# The running table of stableEdges(): every edge that has been among a
# resample's strongest q, keyed by its cell (target, predictor), with how
# many resamples selected it and, over those resamples, the mean and the
# sum of squared deviations of its coefficient (Welford's update: an edge
# appears at most once in a resample, so each resample updates each of its
# edges once), the sum of its scores (|coefficient|, or its score in
# context) and the counts of positive and negative coefficients. Resamples
# are folded in their order, whatever the plan, so the table is the same
# under every plan. Its size is that of the union of the selected sets, at
# most resamples x q edges, never the network's.

no_tally <- function() {
  list(key = numeric(), target = integer(), predictor = integer(), count = integer(),
       mean = numeric(), m2 = numeric(), score = numeric(), positive = integer(), negative = integer())
}

# Adds one resample's selected edges (an edge list whose predictors are
# among `width` regulators) to the table.
fold_resample <- function(tally, edges, width) {
  key <- (edges$target - 1) * width + edges$predictor
  at <- match(key, tally$key)
  new <- which(is.na(at))
  if (length(new)) {
    fresh <- length(new)
    tally$key <- c(tally$key, key[new])
    tally$target <- c(tally$target, edges$target[new])
    tally$predictor <- c(tally$predictor, edges$predictor[new])
    for (field in c("count", "positive", "negative")) tally[[field]] <- c(tally[[field]], integer(fresh))
    for (field in c("mean", "m2", "score")) tally[[field]] <- c(tally[[field]], numeric(fresh))
    at[new] <- length(tally$key) - fresh + seq_len(fresh)
  }
  value <- edges$coefficient
  count <- tally$count[at] + 1L
  delta <- value - tally$mean[at]
  mean <- tally$mean[at] + delta / count
  tally$m2[at] <- tally$m2[at] + delta * (value - mean)
  tally$mean[at] <- mean
  tally$count[at] <- count
  tally$score[at] <- tally$score[at] + sort_key(edge_keys(edges))
  tally$positive[at] <- tally$positive[at] + (value > 0)
  tally$negative[at] <- tally$negative[at] + (value < 0)
  tally
}

# The order of the table: by decreasing frequency, ties by decreasing mean
# score over the resamples that selected the edge, then target and
# predictor, as edge lists are ordered.
tally_order <- function(tally) {
  order(-tally$count, -(tally$score / pmax(tally$count, 1L)), tally$target, tally$predictor)
}

# The rows `rows` of the table (positions, in their order) as the data frame
# stableEdges() returns: names, frequency over `resamples`, the whole data's
# coefficients `whole`, the selecting resamples' mean, standard deviation
# and sign agreement with the whole data, and whether the edge is selected
# at `threshold`; with `scored`, the mean score in context too.
stable_frame <- function(tally, rows, whole, resamples, threshold, targets, predictors, scored) {
  count <- tally$count[rows]
  agree <- ifelse(whole > 0, tally$positive[rows], ifelse(whole < 0, tally$negative[rows], 0L))
  frame <- data.frame(target = targets[tally$target[rows]], predictor = predictors[tally$predictor[rows]],
                      frequency = count / resamples, coefficient = whole,
                      mean_coefficient = tally$mean[rows],
                      sd_coefficient = ifelse(count > 1, sqrt(tally$m2[rows] / pmax(count - 1L, 1L)), NA_real_),
                      sign_agreement = agree / count, stringsAsFactors = FALSE)
  if (scored) frame$mean_score <- tally$score[rows] / count
  frame$selected <- frame$frequency >= threshold
  frame
}
