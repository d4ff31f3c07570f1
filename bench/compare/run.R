# make bench-compare: compareNetworks() on the package's own simulation of a
# rewiring. Two conditions share a known regulatory structure
# (regulatory_data() in bench/lib/data.R: regulators on a few hidden
# drivers, each target a signed sum of 1 to 3 regulators plus noise); in the
# second, a tenth of the regulators have their edges changed: half of them
# change sign, half vanish. Reports, at q <= 0.1, the power (the share of
# the changed regulator-target pairs found in either direction), the false
# discovery proportion (pairs found that are not a changed pair, and those
# that do not even share a changed regulator's module), the same on a
# random split of one condition (where every discovery is false), the
# genes' calibration there; against the networks' own change (the mean
# difference of the two conditions' networks over 50 further pairs of
# samples of as many observations, in units of its spread), the power on
# the edges whose change has an effect size of at least 1 and the share of
# discoveries with an effect size below 0.25, and how much an edge's
# difference spreads over those samples against over the permutations;
# and the time against 2 x (permutations + 1)
# networks of one group's rows timed in the same run. Writes compare.md in
# the results directory.
#   Rscript bench/compare/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))

m <- 200L                                   # observations per condition
sizes <- if (quick) 200L else c(200L, 1000L)
permutations <- if (quick) 100L else 200L
K <- 10L
population <- 50L * m                       # observations per condition for the networks' own change
out <- result_path("compare.md")

# Two conditions of n variables on one structure; `changed` holds the
# regulator-target pairs whose coefficient differs.
simulate <- function(n, seed) {
  both <- regulatory_data(n, 2L * (m + population), seed)
  nr <- both$regulators
  set.seed(seed + 1000)
  rewired <- sample(nr, max(2L, nr %/% 10L))
  flip <- rewired[seq_along(rewired) %% 2 == 1]
  edges <- both$edges
  b <- edges$b
  b[edges$regulator %in% flip] <- -b[edges$regulator %in% flip]
  b[edges$regulator %in% setdiff(rewired, flip)] <- 0
  # the second condition: the same regulators' law, the targets from the changed coefficients
  second <- function(rows) {
    R <- both$X[rows, seq_len(nr)]
    Y <- matrix(rnorm(length(rows) * (n - nr)), length(rows), n - nr)
    for (e in seq_len(nrow(edges))) {
      Y[, edges$target[e] - nr] <- Y[, edges$target[e] - nr] + b[e] * R[, edges$regulator[e]]
    }
    cbind(R, Y)
  }
  named <- function(X) `colnames<-`(X, sprintf("g%04d", seq_len(n)))
  X <- named(rbind(both$X[seq_len(m), ], second(m + seq_len(m))))
  big <- 2L * m + seq_len(population)
  moved <- edges[edges$regulator %in% rewired, ]
  module <- unique(c(rewired, moved$target))
  list(X = X, groups = rep(c("first", "second"), each = m), names = colnames(X),
       changed = paste(colnames(X)[moved$regulator], colnames(X)[moved$target]),
       module = colnames(X)[module], first = both$X[seq_len(m), ],
       population = list(named(both$X[big, ]), named(second(big + population))))
}

# The network's own change: over 50 further pairs of samples of m
# observations, one of each condition, the mean of the difference of their
# networks at K (the expected change of the networks the comparison
# estimates: at m observations a network's components, and so its
# coefficients, differ from the population's) in units of the difference's
# standard deviation over the pairs (the effect size of an edge's change).
population_change <- function(sim) {
  chunks <- split(seq_len(population), (seq_len(population) - 1L) %/% m)
  sums <- squares <- 0
  for (rows in chunks) {
    d <- pcNetwork(sim$population[[2]][rows, ], K = K) - pcNetwork(sim$population[[1]][rows, ], K = K)
    sums <- sums + d
    squares <- squares + d^2
  }
  count <- length(chunks)
  spread <- sqrt(pmax((squares - sums^2 / count) / (count - 1), 0))
  effect <- abs(sums / count) / spread
  effect[!is.finite(effect)] <- 0
  list(effect = effect, spread = spread)
}

# The median ratio of an edge's spread over the samples to its spread over
# the permutations (|difference / z|), over the edges of `frame`.
spread_ratio <- function(frame, spread) {
  kept <- frame$z != 0
  stats::median(spread[cbind(frame$target, frame$predictor)][kept] / abs(frame$difference / frame$z)[kept])
}

pair_key <- function(a, b) ifelse(a < b, paste(a, b), paste(b, a))

found_pairs <- function(cmp, q = 0.1) {
  hit <- cmp$edges[cmp$edges$q_value <= q, ]
  unique(pair_key(hit$target, hit$predictor))
}

rows <- list()
for (n in sizes) {
  sim <- simulate(n, seed = n)
  scaled <- scale(sim$X)
  network_time <- median(vapply(1:3, function(i) seconds(pcNetwork(sim$X[1:m, ], K)), numeric(1)))
  run <- timed(compareNetworks(sim$X, sim$groups, K = K, permutations = permutations, seed = 1))
  cmp <- run$value
  found <- found_pairs(cmp)
  changed <- unique(pair_key(sub(" .*", "", sim$changed), sub(".* ", "", sim$changed)))
  a <- sub(" .*", "", found)
  b <- sub(".* ", "", found)
  in_module <- a %in% sim$module & b %in% sim$module
  # a random split of the first condition alone: every discovery is false
  null_X <- sim$first
  colnames(null_X) <- sim$names
  set.seed(n)
  split <- sample(rep(1:2, length.out = m))
  null <- compareNetworks(null_X, split, K = K, permutations = permutations, seed = 2)
  # against the networks' own change: the share of the edges (directed)
  # whose change has an effect size of at least 1 that are found, and the
  # share of those found whose effect size is below 0.25
  change <- population_change(sim)
  delta <- change$effect
  hits <- cmp$edges[cmp$edges$q_value <= 0.1, ]
  own <- delta[cbind(hits$target, hits$predictor)]
  big <- which(delta >= 1, arr.ind = TRUE)
  big_keys <- paste(rownames(delta)[big[, 1]], colnames(delta)[big[, 2]])
  rows[[length(rows) + 1L]] <- c(
    n, length(changed), mean(changed %in% found), length(found),
    if (length(found)) mean(!found %in% changed) else NA, if (length(found)) mean(!in_module) else NA,
    length(found_pairs(null)), mean(null$genes$p_value <= 0.1), suppressWarnings(ks.test(null$genes$p_value, "punif")$p.value),
    mean(sim$module %in% cmp$genes$gene[cmp$genes$q_value <= 0.1]),
    length(big_keys), mean(big_keys %in% paste(hits$target, hits$predictor)), if (nrow(hits)) mean(own < 0.25) else NA,
    spread_ratio(cmp$edges, change$spread), if (nrow(hits)) spread_ratio(hits, change$spread) else NA,
    run$seconds, run$seconds / (2 * (permutations + 1) * network_time))
  cat(sprintf("n = %d done in %.1f s\n", n, run$seconds))
}
table <- do.call(rbind, rows)
lines <- c(
  sprintf("compareNetworks(), %d observations per condition, K = %d, %d permutations, the reference BLAS, sequential.",
          m, K, permutations), "",
  md_table(c("genes", "changed pairs", "power (q <= 0.1)", "pairs found", "FDP (not a changed pair)",
             "FDP (outside the rewired modules)", "null split: pairs found", "null: genes p <= 0.1",
             "null: genes KS p", "module genes found (q <= 0.1)", "edges whose own change has effect >= 1",
             "power on them", "FDP (own effect < 0.25)",
             "spread over samples / over permutations (median, all edges)", "(the same, edges found)", "time (s)", "time / 2 (B + 1) networks"),
           table[, 1], table[, 2], fmt(table[, 3]), table[, 4], fmt(table[, 5]), fmt(table[, 6]), table[, 7],
           fmt(table[, 8]), fmt(table[, 9]), fmt(table[, 10]), table[, 11], fmt(table[, 12]), fmt(table[, 13]), fmt(table[, 14], 2),
           fmt(table[, 15], 2), fmt_s(table[, 16]), fmt(table[, 17], 2)))
writeLines(lines, out)
cat(lines, sep = "\n")
