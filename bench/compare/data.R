# The two rewirings of make bench-compare, each as two conditions of m
# observations of n genes with the set of gene pairs whose connection
# differs between them:
#
# - own_rewiring(): the package's regulatory structure (regulatory_data() in
#   bench/lib/data.R: regulators on a few hidden drivers, each target a
#   signed sum of 1 to 3 regulators plus noise); in the second condition a
#   tenth of the regulators have their edges changed, half of them change
#   sign and half vanish. The changed pairs are those regulator-target
#   pairs. With `population` further observations of each condition (for
#   the networks' own change in bench/compare/diagnostics.R).
# - seqnet_rewiring(): SeqNet (Grimes and Datta 2021, J Stat Softw 98(12)):
#   a random network of n genes (random_network()) and the same network
#   perturbed by SeqNet's perturb_network(): n / 100 of its hubs (at least
#   one) turned off, each of their connections removed with probability
#   0.5, and n / 20 other genes rewired (each connection moved with
#   probability 0.5, the gene's degree kept). Both get partial correlations
#   in one call, so that a connection the two share has one weight; m
#   RNA-seq samples are drawn from each with SeqNet's reference data
#   (gen_rnaseq()), as log(1 + count). The changed pairs are those whose
#   adjacency differs.
#
# Each returns list(X = the 2 m x n matrix, first condition's rows first,
# named genes; groups, one label per row; changed, an n x n logical matrix
# of the changed pairs, symmetric; and the data's own extras).

gene_names <- function(n) sprintf("g%04d", seq_len(n))

own_rewiring <- function(n, m, seed, population = 0L) {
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
  named <- function(X) `colnames<-`(X, gene_names(n))
  X <- named(rbind(both$X[seq_len(m), ], second(m + seq_len(m))))
  moved <- edges[edges$regulator %in% rewired, ]
  changed <- matrix(FALSE, n, n, dimnames = list(colnames(X), colnames(X)))
  changed[cbind(moved$regulator, moved$target)] <- TRUE
  changed <- changed | t(changed)
  big <- 2L * m + seq_len(population)
  list(X = X, groups = rep(c("first", "second"), each = m), changed = changed,
       population = if (population) list(named(both$X[big, ]), named(second(big + population))))
}

seqnet_rewiring <- function(n, m, seed) {
  set.seed(seed)
  first <- SeqNet::random_network(n)
  second <- SeqNet::perturb_network(first, n_hubs = max(1L, n %/% 100L), n_nodes = n %/% 20L)
  networks <- SeqNet::gen_partial_correlations(first, second)
  samples <- SeqNet::gen_rnaseq(m, networks, reference = SeqNet::reference$rnaseq, verbose = FALSE)
  X <- log1p(rbind(samples[[1]]$x, samples[[2]]$x))
  dimnames(X) <- list(NULL, gene_names(n))
  adjacent <- lapply(networks, function(nw) SeqNet::get_adjacency_matrix(nw) != 0)
  changed <- adjacent[[1]] != adjacent[[2]]
  diag(changed) <- FALSE
  dimnames(changed) <- list(colnames(X), colnames(X))
  list(X = X, groups = rep(c("first", "second"), each = m), changed = changed | t(changed))
}
