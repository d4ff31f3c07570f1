# Generates the bundled example: an expression-like matrix with a known sparse
# linear structure, and the table of its true edges.
#
# Three regulator genes ("hubs") with large variance each drive six target
# genes: target = b * hub + unit noise, |b| between 0.4 and 0.8. Nine further
# genes are independent noise. Columns are shuffled so that modules are not
# adjacent. Run from the package root:  Rscript data-raw/simExpression.R

set.seed(20261222)
m <- 300
n_hubs <- 3
n_targets <- 6
n_noise <- 9
n <- n_hubs * (1 + n_targets) + n_noise

genes <- sprintf("G%02d", sample(n))
X <- matrix(rnorm(m * n), m, n)
edges <- vector("list", n_hubs)
next_gene <- 1
for (h in seq_len(n_hubs)) {
  hub <- next_gene
  X[, hub] <- 3 * X[, hub]
  targets <- hub + seq_len(n_targets)
  b <- sample(c(-1, 1), n_targets, replace = TRUE) * round(runif(n_targets, 0.4, 0.8), 2)
  X[, targets] <- outer(X[, hub], b) + X[, targets]
  edges[[h]] <- data.frame(target = genes[targets], predictor = genes[hub], coefficient = b,
                           stringsAsFactors = FALSE)
  next_gene <- max(targets) + 1
}
dimnames(X) <- list(sprintf("S%03d", seq_len(m)), genes)
order_by_name <- order(genes)
simExpression <- round(X[, order_by_name], 4)
simEdges <- do.call(rbind, edges)
simEdges <- simEdges[order(simEdges$predictor, simEdges$target), ]
rownames(simEdges) <- NULL

save(simExpression, file = "data/simExpression.rda", compress = "xz")
save(simEdges, file = "data/simEdges.rda", compress = "xz")
utils::write.csv(simExpression, "inst/extdata/simExpression.csv", row.names = FALSE)
