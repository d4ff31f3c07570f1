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
# genes' calibration there, and the time against 2 x (permutations + 1)
# networks of one group's rows timed in the same run. Writes compare.md in
# the results directory.
#   Rscript bench/compare/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))

m <- 200L                                   # observations per condition
sizes <- if (quick) 200L else c(200L, 1000L)
permutations <- if (quick) 100L else 200L
K <- 10L
out <- result_path("compare.md")

# Two conditions of n variables on one structure; `changed` holds the
# regulator-target pairs whose coefficient differs.
simulate <- function(n, seed) {
  both <- regulatory_data(n, 2L * m, seed)
  nr <- both$regulators
  set.seed(seed + 1000)
  rewired <- sample(nr, max(2L, nr %/% 10L))
  flip <- rewired[seq_along(rewired) %% 2 == 1]
  edges <- both$edges
  b <- edges$b
  b[edges$regulator %in% flip] <- -b[edges$regulator %in% flip]
  b[edges$regulator %in% setdiff(rewired, flip)] <- 0
  # the second condition: the same regulators' law, the targets from the changed coefficients
  later <- m + seq_len(m)
  R <- both$X[later, seq_len(nr)]
  Y <- matrix(rnorm(m * (n - nr)), m, n - nr)
  for (e in seq_len(nrow(edges))) {
    Y[, edges$target[e] - nr] <- Y[, edges$target[e] - nr] + b[e] * R[, edges$regulator[e]]
  }
  X <- rbind(both$X[seq_len(m), ], cbind(R, Y))
  colnames(X) <- sprintf("g%04d", seq_len(n))
  moved <- edges[edges$regulator %in% rewired, ]
  module <- unique(c(rewired, moved$target))
  list(X = X, groups = rep(c("first", "second"), each = m), names = colnames(X),
       changed = paste(colnames(X)[moved$regulator], colnames(X)[moved$target]),
       module = colnames(X)[module], first = both$X[seq_len(m), ])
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
  rows[[length(rows) + 1L]] <- c(
    n, length(changed), mean(changed %in% found), length(found),
    if (length(found)) mean(!found %in% changed) else NA, if (length(found)) mean(!in_module) else NA,
    length(found_pairs(null)), mean(null$genes$p_value <= 0.1), suppressWarnings(ks.test(null$genes$p_value, "punif")$p.value),
    mean(sim$module %in% cmp$genes$gene[cmp$genes$q_value <= 0.1]),
    run$seconds, run$seconds / (2 * (permutations + 1) * network_time))
  cat(sprintf("n = %d done in %.1f s\n", n, run$seconds))
}
table <- do.call(rbind, rows)
lines <- c(
  sprintf("compareNetworks(), %d observations per condition, K = %d, %d permutations, the reference BLAS, sequential.",
          m, K, permutations), "",
  md_table(c("genes", "changed pairs", "power (q <= 0.1)", "pairs found", "FDP (not a changed pair)",
             "FDP (outside the rewired modules)", "null split: pairs found", "null: genes p <= 0.1",
             "null: genes KS p", "module genes found (q <= 0.1)", "time (s)", "time / 2 (B + 1) networks"),
           table[, 1], table[, 2], fmt(table[, 3]), table[, 4], fmt(table[, 5]), fmt(table[, 6]), table[, 7],
           fmt(table[, 8]), fmt(table[, 9]), fmt(table[, 10]), fmt_s(table[, 11]), fmt(table[, 12], 2)))
writeLines(lines, out)
cat(lines, sep = "\n")
