# Edge lists: the strongest directed edges of a network, as integer target and
# predictor indices with their coefficients. The order is a total one:
# decreasing absolute coefficient, then target index, then predictor index,
# with NA and NaN coefficients last; so edges selected chunk by chunk and
# merged are the same as those selected from the whole matrix at once.
# Scored edges (see context.R) carry a `score` as well, and are ordered by it
# in the same way: decreasing score, then target, then predictor, NA last.

no_edges <- function() list(target = integer(), predictor = integer(), coefficient = numeric())

# The `top` strongest of the given edges, in order: by |coefficient|, or by
# `score` where it is given.
select_edges <- function(target, predictor, coefficient, top, score = NULL) {
  key <- sort_key(if (is.null(score)) coefficient else score)
  keep <- strongest(key, top)
  ord <- keep[order(-key[keep], target[keep], predictor[keep])]
  ord <- ord[seq_len(min(top, length(ord)))]
  edges <- list(target = target[ord], predictor = predictor[ord], coefficient = coefficient[ord])
  if (!is.null(score)) edges$score <- score[ord]
  edges
}

# Positions of the keys at least as strong as the top-th strongest, ties
# included, unordered: what sorting must look at to find the top.
strongest <- function(key, top) {
  if (length(key) <= top) return(seq_along(key))
  if (top == 0) return(integer())
  which(key >= -sort(-key, partial = top)[top])
}

# |coefficient| (or a score, which is never negative), with NA and NaN below
# every number.
sort_key <- function(coefficient) {
  key <- abs(coefficient)
  if (anyNA(key)) key[is.na(key)] <- -1
  key
}

# The `top` strongest edges of some rows of a network: `rows` is
# length(targets) x (predictors), row t holding the coefficients of target
# targets[t]; its own cell (column self[t], NA where the target is not among
# the predictors) is not an edge, and rows where `skip` is TRUE are left out.
# Edges weaker than `weakest` (a sort key) are known not to be needed. With
# `scores` (a matrix the shape of `rows`), the edges are ranked by them.
row_edges <- function(rows, targets, top, self = targets, skip = FALSE, weakest = -1, scores = NULL) {
  key <- sort_key(if (is.null(scores)) rows else scores)
  self <- rep_len(self, length(targets))
  own <- which(!is.na(self))
  key[cbind(own, self[own])] <- -2
  key[rep_len(skip, length(targets)), ] <- -2
  cells <- strongest_cells(key, top, weakest)
  nt <- length(targets)
  select_edges(targets[(cells - 1L) %% nt + 1L], (cells - 1L) %/% nt + 1L, rows[cells], top,
               score = if (!is.null(scores)) scores[cells])
}

# The cells of a block whose sort keys (non-edges at -2) may be among the
# `top` strongest, none weaker than `weakest`.
strongest_cells <- function(key, top, weakest = -1) {
  cells <- which(key >= max(weakest, -1))
  cells[strongest(key[cells], top)]
}

# The sort key of the weakest of `top` kept edges: no edge weaker than it can
# enter them (-1, everything, while fewer are kept).
edge_floor <- function(edges, top) {
  if (top == 0) return(Inf)
  if (length(edges$coefficient) < top) return(-1)
  sort_key(edge_keys(edges)[top])
}

edge_keys <- function(edges) if (is.null(edges$score)) edges$coefficient else edges$score

merge_edges <- function(a, b, top) {
  scored <- !is.null(a$score) || !is.null(b$score)
  select_edges(c(a$target, b$target), c(a$predictor, b$predictor),
               c(a$coefficient, b$coefficient), top,
               score = if (scored) c(a$score, b$score))
}

# The `top` strongest edges of a whole network; `self` gives each row's own
# column (by default the diagonal's). The network is read in blocks of
# columns, which are contiguous in memory (in blocks of rows, twice, when
# scored in context: context.R), each block's edges merged into those kept
# so far, so that the working memory is a block's, not copies of the
# network.
network_edges <- function(A, top, self = seq_len(nrow(A)), score = "coefficient") {
  if (score == "context") return(context_network_edges(A, top, self))
  edges <- no_edges()
  nt <- nrow(A)
  collect <- block_collector(A)
  for (cols in blocks_of(ncol(A), nt)) {
    new <- column_edges(A[, cols, drop = FALSE], cols, top, self, weakest = edge_floor(edges, top))
    edges <- merge_edges(edges, new, top)
    collect()
    interrupt_point()
  }
  edges
}

# The `top` strongest edges of the columns `cols` of a network (`block`, all
# its rows), as row_edges() finds them in rows.
column_edges <- function(block, cols, top, self, weakest = -1) {
  nt <- nrow(block)
  key <- sort_key(block)
  own <- which(self %in% cols)
  key[cbind(own, self[own] - cols[1] + 1L)] <- -2
  cells <- strongest_cells(key, top, weakest)
  select_edges((cells - 1L) %% nt + 1L, cols[(cells - 1L) %/% nt + 1L], block[cells], top)
}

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

# The smallest and largest coefficient of a network's edges (its cells but
# each target's own). The range of all cells is one pass without copies; it
# is that of the edges unless the own cells could set it (every edge of one
# sign, or a non-zero own cell), when the edges are read block by block.
edge_range <- function(A, self) {
  own <- which(!is.na(self))
  own_cells <- A[cbind(own, self[own])]
  whole <- c(min(A), max(A))
  if (all(own_cells == 0) && !anyNA(whole) && whole[1] < 0 && whole[2] > 0) return(whole)
  span <- c(Inf, -Inf)
  collect <- block_collector(A)
  for (rows in blocks_of(nrow(A), ncol(A))) {
    collect()
    interrupt_point()
    block <- A[rows, , drop = FALSE]
    own <- which(!is.na(self[rows]))
    values <- if (length(own)) block[-((self[rows][own] - 1) * length(rows) + own)] else block
    if (length(values)) span <- c(min(span[1], values), max(span[2], values))
  }
  span
}

edges_frame <- function(edges, targets, predictors = targets) {
  frame <- data.frame(target = targets[edges$target], predictor = predictors[edges$predictor],
                      coefficient = edges$coefficient, stringsAsFactors = FALSE)
  if (!is.null(edges$score)) frame$score <- edges$score
  frame
}

# The `top` strongest edges of a whole network by context score, in blocks of
# rows: one pass for the columns' statistics, one for the scores.
context_network_edges <- function(A, top, self = seq_len(nrow(A))) {
  # scoring a block takes about 12 copies of it
  collect <- block_collector(A, 12)
  columns <- NULL
  for (rows in blocks_of(nrow(A), ncol(A))) {
    columns <- combine_stats(columns, column_stats(A[rows, , drop = FALSE], self[rows]))
    collect()
    interrupt_point()
  }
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
  edges <- no_edges()
  for (rows in blocks_of(nrow(A), ncol(A))) {
    collect()
    interrupt_point()
    block <- A[rows, , drop = FALSE]
    new <- row_edges(block, targets[rows], top, self = self[rows], weakest = edge_floor(edges, top),
                     scores = context_block(block, self[rows], columns))
    edges <- merge_edges(edges, new, top)
  }
  edges
}

# The `top` strongest edges of a network held whole, by |coefficient| or,
# given `scores` (a matrix its shape), by score, as network_edges() finds
# them, from one key over the whole network.
matrix_edges <- function(A, top, self = seq_len(nrow(A)), scores = NULL) {
  key <- sort_key(if (is.null(scores)) A else scores)
  own <- which(!is.na(self))
  key[cbind(own, self[own])] <- -2
  # the top-th strongest key of all cells is that of the edges (keys of -1
  # or more) where there are top of them, and -2 or none where there are not
  kth <- if (top < 1) Inf else if (top >= length(key)) -1 else sort(key, partial = length(key) - top + 1)[length(key) - top + 1]
  cells <- which(key >= max(-1, kth))
  nt <- nrow(A)
  select_edges((cells - 1L) %% nt + 1L, (cells - 1L) %/% nt + 1L, A[cells], top,
               score = if (!is.null(scores)) scores[cells])
}
