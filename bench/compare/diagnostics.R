# compareNetworks() looked at more closely on the package's own rewiring
# (own_rewiring() of bench/compare/data.R, with further observations of
# each condition), in this fresh process:
#   Rscript bench/compare/diagnostics.R DATA.rds RESULT.rds OUT.rds
# RESULT.rds is compareNetworks()'s result on DATA's two conditions
# (bench/compare/method.R quenlorit ... KEEP.rds). Computes, at the K that
# the comparison chose and its default 200 permutations:
#   - on a random split of the first condition alone (where every discovery
#     is false): the pairs found at q <= 0.1, the share of genes with
#     p <= 0.1 and the genes' p-values' Kolmogorov-Smirnov p against the
#     uniform;
#   - the share of the genes of the changed pairs found among the genes at
#     q <= 0.1;
#   - against the networks' own change (the mean difference of the two
#     conditions' networks over 50 further pairs of samples of as many
#     observations, in units of its spread over them, the effect size of an
#     edge's change: at m observations a network's components, and so its
#     coefficients, differ from the population's): the directed edges of
#     effect at least 1, the share of them found, and the share of the
#     edges found whose effect is below 0.25;
#   - how much an edge's difference spreads over those samples against over
#     the permutations (|difference / z|): the median ratio over all edges
#     and over the edges found.
# Writes them to OUT.rds as a named vector.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
args <- bench_args
data <- readRDS(args[1])
cmp <- readRDS(args[2])
K <- cmp$K
first <- data$groups == data$groups[1]
m <- sum(first)

population_change <- function(population) {
  count <- nrow(population[[1]]) %/% m
  sums <- squares <- 0
  for (k in seq_len(count)) {
    rows <- (k - 1L) * m + seq_len(m)
    d <- pcNetwork(population[[2]][rows, ], K = K) - pcNetwork(population[[1]][rows, ], K = K)
    sums <- sums + d
    squares <- squares + d^2
  }
  spread <- sqrt(pmax((squares - sums^2 / count) / (count - 1), 0))
  effect <- abs(sums / count) / spread
  effect[!is.finite(effect)] <- 0
  list(effect = effect, spread = spread)
}

# The median ratio of an edge's spread over the samples to its spread over
# the permutations, over the edges of `frame`.
spread_ratio <- function(frame, spread) {
  kept <- frame$z != 0
  stats::median(spread[cbind(frame$target, frame$predictor)][kept] / abs(frame$difference / frame$z)[kept])
}

set.seed(m)
split <- sample(rep(1:2, length.out = m))
null <- compareNetworks(data$X[first, ], split, K = K, seed = 2)
null_pairs <- null$edges[null$edges$q_value <= 0.1, ]
null_found <- nrow(unique(cbind(pmin(null_pairs$target, null_pairs$predictor),
                                pmax(null_pairs$target, null_pairs$predictor))))
module <- colnames(data$changed)[colSums(data$changed) > 0]
change <- population_change(data$population)
delta <- change$effect
hits <- cmp$edges[cmp$edges$q_value <= 0.1, ]
own <- delta[cbind(hits$target, hits$predictor)]
big <- which(delta >= 1, arr.ind = TRUE)
big_keys <- paste(rownames(delta)[big[, 1]], colnames(delta)[big[, 2]])
saveRDS(c(null_pairs = null_found, null_genes = mean(null$genes$p_value <= 0.1),
          null_ks = suppressWarnings(stats::ks.test(null$genes$p_value, "punif")$p.value),
          module_genes = mean(module %in% cmp$genes$gene[cmp$genes$q_value <= 0.1]),
          big = length(big_keys), big_power = mean(big_keys %in% paste(hits$target, hits$predictor)),
          small_share = if (nrow(hits)) mean(own < 0.25) else NA,
          spread_all = spread_ratio(cmp$edges, change$spread),
          spread_found = if (nrow(hits)) spread_ratio(hits, change$spread) else NA), args[3])
cat("done\n")
