# The edges of a whole network, or of rows of it held whole, read in blocks
# so that the working memory is a block's, not copies of the network. One
# walker, fold_blocks(), takes the network block by block (of rows, or of
# columns, which are contiguous in memory), with a garbage collection and an
# interrupt point between blocks; every reader here is a fold over it of the
# edge lists (edges.R) or of the context statistics and scores (context.R).

# Consecutive blocks of 1 ... n (rows or columns of a matrix whose other
# side has `across` cells) of about 2^20 cells each.
blocks_of <- function(n, across) {
  size <- max(1L, as.integer(2^20 %/% max(1L, across)))
  split(seq_len(n), (seq_len(n) - 1L) %/% size)
}

# Each block of the network A leaves `copies` copies of itself behind (8 MB
# each for a block of 2^20 cells; a small network is one small block),
# which beside a network of GB R would collect only once its heap had grown
# by about as much again: a full collection whenever they reach half the
# network (at least 128 MB) keeps the peak near 1.5 times it.
block_collector <- function(A, copies = 8) {
  cells <- min(as.numeric(length(A)), max(2^20, nrow(A), ncol(A)))
  garbage_collector(copies * 8 * cells, limit = max(2^27, 4 * as.numeric(length(A))))
}

# A collector that collects nothing, for a walk whose blocks leave no copies
# worth a collection.
no_collection <- function() invisible()

# The fold of `step` over the network A in consecutive blocks (blocks_of())
# of its rows (by = "rows") or columns (by = "cols"): value <- step(value,
# block, at) for each block in order, the block being A[at, ] or A[, at].
# Before each block, collect() (a block_collector()) and an interrupt point.
# A block is held until the next one replaces it: freed at every collection
# instead, it would be allocated afresh each time (a range of a network's
# edges took a sixth longer so).
fold_blocks <- function(A, by, value, step, collect = block_collector(A)) {
  rows <- by == "rows"
  for (at in if (rows) blocks_of(nrow(A), ncol(A)) else blocks_of(ncol(A), nrow(A))) {
    collect()
    interrupt_point()
    block <- if (rows) A[at, , drop = FALSE] else A[, at, drop = FALSE]
    value <- step(value, block, at)
  }
  value
}

# The `top` strongest edges of a whole network; `self` gives each row's own
# column (by default the diagonal's). The network is read in blocks of
# columns (in blocks of rows, twice, when scored in context), each block's
# edges merged into those kept so far.
network_edges <- function(A, top, self = seq_len(nrow(A)), score = "coefficient") {
  if (score == "context") return(context_network_edges(A, top, self))
  fold_blocks(A, "cols", no_edges(), function(edges, block, cols) {
    new <- column_edges(block, cols, top, self, weakest = edge_floor(edges, top))
    merge_edges(edges, new, top)
  })
}

# The smallest and largest coefficient of a network's edges (its cells but
# each target's own). The range of all cells is one pass without copies; it
# is that of the edges unless the own cells could set it (every edge of one
# sign, or a non-zero own cell), when the edges are read block by block.
edge_range <- function(A, self) {
  own <- which(!is.na(self))
  own_cells <- A[cbind(own, self[own])]
  whole <- c(min(A), max(A))
  if (all(own_cells == 0) && !anyNA(whole) && whole[1] < 0 && whole[2] > 0) return(whole)
  fold_blocks(A, "rows", c(Inf, -Inf), function(span, block, rows) {
    own <- which(!is.na(self[rows]))
    values <- if (length(own)) block[-((self[rows][own] - 1) * length(rows) + own)] else block
    if (length(values)) span <- c(min(span[1], values), max(span[2], values))
    span
  })
}

# The `top` strongest edges of a whole network by context score, in blocks of
# rows: one pass for the columns' statistics, one for the scores.
context_network_edges <- function(A, top, self = seq_len(nrow(A))) {
  # scoring a block takes about 12 copies of it
  collect <- block_collector(A, 12)
  columns <- fold_blocks(A, "rows", NULL, function(columns, block, rows) {
    combine_stats(columns, column_stats(block, self[rows]))
  }, collect)
  scored_edges(A, seq_len(nrow(A)), top, self, columns, collect)
}

# The `top` strongest edges of rows held whole (row t that of target
# targets[t], increasing, with its own column self[t], NA for none), read in
# blocks as a network is; with `columns`, the statistics of the network's
# columns, by context score.
held_row_edges <- function(rows, targets, top, self, columns = NULL) {
  if (!is.null(columns)) return(scored_edges(rows, targets, top, self, columns))
  edges <- network_edges(rows, top, self = self)
  edges$target <- targets[edges$target]
  edges
}

# The `top` strongest edges of rows of a network (`A`, row t that of target
# targets[t], with its own column self[t]) by context score, given the
# statistics of the network's columns, in blocks of rows.
scored_edges <- function(A, targets, top, self, columns, collect = block_collector(A, 12)) {
  fold_blocks(A, "rows", no_edges(), function(edges, block, rows) {
    new <- row_edges(block, targets[rows], top, self = self[rows], weakest = edge_floor(edges, top),
                     scores = context_block(block, self[rows], columns))
    merge_edges(edges, new, top)
  }, collect)
}

# The context scores of a whole network (row t with its own column self[t],
# NA for none), a matrix its shape: the columns' statistics gathered over
# blocks of rows, then each block scored into its rows of the matrix (in
# place: the walk's value is left unused).
network_context_scores <- function(A, self) {
  columns <- fold_blocks(A, "rows", NULL, function(columns, block, rows) {
    combine_stats(columns, column_stats(block, self[rows]))
  }, no_collection)
  scores <- matrix(NA_real_, nrow(A), ncol(A))
  fold_blocks(A, "rows", NULL, function(unused, block, rows) {
    scores[rows, ] <<- context_block(block, self[rows], columns)
    unused
  }, no_collection)
  scores
}

# The columns' statistics (context.R's column_stats()) of many rows, read in
# blocks of columns so that the working memory is a block's; each column's
# statistics are sums over it alone, and so the same as column_stats()
# gives.
column_stats_by_blocks <- function(rows, self) {
  parts <- fold_blocks(rows, "cols", list(), function(parts, block, cols) {
    within <- !is.na(self) & self >= cols[1] & self <= cols[length(cols)]
    c(parts, list(column_stats(block, ifelse(within, self - cols[1] + 1L, NA_integer_))))
  }, no_collection)
  gather <- function(name) unlist(lapply(parts, `[[`, name), use.names = FALSE)
  list(count = gather("count"), mean = gather("mean"), m2 = gather("m2"))
}
