# The permutation null of compareNetworks(), folded one permutation at a
# time, never holding the permutations' networks. For an edge e (a target
# row and a regulator column, but not a target's own column) the observed
# difference is d_e = A2[e] - A1[e], and over the B permutations of the
# labels, d_pe. Its spread is the standard deviation over the permutations,
#
#   s_e^2 = (sum_p d_pe^2 - (sum_p d_pe)^2 / B) / (B - 1),
#
# from two running sums (n x n each), and z_e = d_e / s_e (0 where s_e = 0:
# no spread, no evidence). Edges' null is pooled across edges: the p-value
# of e is the share of the pooled permutation values |d_pf| / s_f, over
# edges f and permutations p, at least |z_e|,
#
#   p_e = (1 + #{(p, f) : |d_pf| / s_f >= |z_e|}) / (1 + N),
#
# with the pool a sample of fixed size: each permutation adds the
# differences of ceiling(pool / B) edges drawn from its own stream (all
# edges where they are fewer), kept with their positions and standardised
# once the s_f are known; N is the pool's size.
#
# A gene's differential connectivity is the mean of z_e^2 over its edges,
# as target (its row) and as predictor (its column). Its null needs every
# edge of a permutation standardised as the observed ones are, so the
# genes' standardisation is the spread over the first `warm` permutations
# (s'_e), fixed before the later ones arrive; the statistic of the observed
# labelling and of each later permutation is the mean of (d_e / s'_e)^2,
# and p_g = (1 + #{p > warm : T_pg >= T_g}) / (1 + B - warm).

# The edges of a targets x regulators network: every cell but each target's
# own column, as linear positions.
edge_cells <- function(nt, nr, self) {
  mask <- matrix(TRUE, nt, nr)
  own <- which(!is.na(self))
  if (length(own)) mask[cbind(own, self[own])] <- FALSE
  which(mask)
}

# The spread of each cell from the running sums over `count` permutations.
permutation_spread <- function(sums, squares, count) {
  sqrt(pmax((squares - sums^2 / count) / (count - 1), 0))
}

# 1 / s^2, with 0 where there is no spread and on the targets' own cells.
inverse_variance <- function(spread, cells) {
  w <- matrix(0, nrow(spread), ncol(spread))
  s <- spread[cells]
  w[cells] <- ifelse(s > 0, 1 / s^2, 0)
  w
}

# The genes of a network, as list(names, row, column): each variable that is
# a target or a regulator, in the data's order, with its row among the
# targets and its column among the regulators (NA where it is not one).
network_genes <- function(selection, names) {
  at <- sort(union(selection$targets, selection$regulators))
  list(names = names[at], row = match(at, selection$targets), column = match(at, selection$regulators))
}

# Each gene's mean squared standardised difference, for a difference `d`
# and the inverse variances `w`; NA for a gene none of whose edges varies.
gene_statistics <- function(d, w, genes, counts) gene_sums(d * d * w, genes) / counts

# The sums of a targets x regulators matrix over each gene's row and column.
gene_sums <- function(M, genes) {
  along <- function(sums, at) ifelse(is.na(at), 0, sums[at])
  along(rowSums(M), genes$row) + along(colSums(M), genes$column)
}

# The accumulator of the null: add(d, pick) folds permutation p's
# difference (in permutation order) and its pooled edges at the positions
# `pick` among `cells` (NULL: all of them); result(d) gives the edges' z,
# p-values and the genes' statistics and p-values for the observed `d`;
# state() and restore() carry what has been folded through a checkpoint.
comparison_null <- function(nt, nr, cells, genes, permutations, warm) {
  sums <- squares <- matrix(0, nt, nr)
  count <- 0L
  pooled <- vector("list", permutations)
  gene_weights <- NULL
  gene_counts <- NULL
  gene_null <- matrix(NA_real_, length(genes$names), permutations - warm)
  add <- function(d, pick) {
    count <<- count + 1L
    sums <<- sums + d
    squares <<- squares + d * d
    at <- if (is.null(pick)) cells else cells[pick]
    pooled[[count]] <<- list(at = at, values = d[at])
    if (count == warm) {
      gene_weights <<- inverse_variance(permutation_spread(sums, squares, count), cells)
      gene_counts <<- gene_sums(gene_weights > 0, genes)
    } else if (count > warm) {
      gene_null[, count - warm] <<- gene_statistics(d, gene_weights, genes, gene_counts)
    }
    invisible()
  }
  result <- function(d) {
    spread <- permutation_spread(sums, squares, count)
    z <- ifelse(spread[cells] > 0, d[cells] / spread[cells], 0)
    null <- sort(abs(unlist(lapply(pooled, function(p) {
      s <- spread[p$at]
      ifelse(s > 0, p$values / s, 0)
    }))))
    at_least <- length(null) - findInterval(abs(z), null, left.open = TRUE)
    observed <- gene_statistics(d, gene_weights, genes, gene_counts)
    exceed <- rowSums(gene_null >= observed)
    list(z = z, p_value = (1 + at_least) / (1 + length(null)), pool = length(null),
         gene_statistic = observed,
         gene_p = ifelse(is.na(observed), NA_real_, (1 + exceed) / (1 + ncol(gene_null))))
  }
  # what the permutations folded so far left, for a checkpoint, and its
  # restoration in a fresh accumulator
  state <- function() {
    list(count = count, sums = sums, squares = squares, pooled = pooled[seq_len(count)],
         gene_weights = gene_weights, gene_counts = gene_counts, gene_null = gene_null)
  }
  restore <- function(saved) {
    count <<- saved$count
    sums <<- saved$sums
    squares <<- saved$squares
    pooled[seq_len(count)] <<- saved$pooled
    gene_weights <<- saved$gene_weights
    gene_counts <<- saved$gene_counts
    gene_null <<- saved$gene_null
    invisible(count)
  }
  list(add = add, result = result, state = state, restore = restore)
}
