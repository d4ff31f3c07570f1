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
  n <- length(key)
  if (n <= top) return(seq_along(key))
  if (top == 0) return(integer())
  if (n > 64 * top) {
    # Among many keys, a bound from every step-th of them that about twice
    # `top` keys reach: where at least `top` do, the top-th largest is
    # among them, and only they are sorted (else all of them are).
    sample <- key[seq.int(1L, n, by = n %/% (32 * top))]
    j <- length(sample) - max(1, ceiling(2 * top * length(sample) / n)) + 1
    cells <- which(key >= sort(sample, partial = j)[j])
    if (length(cells) >= top && length(cells) < n) return(cells[top_sorted(key[cells], top)])
  }
  top_sorted(key, top)
}

# strongest() by a partial sort of every key (0 < top < length(key)): the
# top-th largest, found in place of the top-th smallest of -key (a copy
# fewer, about half the time on a network's millions of cells).
top_sorted <- function(key, top) {
  at <- length(key) - top + 1
  which(key >= sort(key, partial = at)[at])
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
  if (weakest <= -1) {
    # every edge may be among them: the strongest keys of all, the
    # non-edges (below -1) dropped from them after
    cells <- strongest(key, top)
    return(cells[key[cells] >= -1])
  }
  cells <- which(key >= weakest)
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

edges_frame <- function(edges, targets, predictors = targets) {
  frame <- data.frame(target = targets[edges$target], predictor = predictors[edges$predictor],
                      coefficient = edges$coefficient, stringsAsFactors = FALSE)
  if (!is.null(edges$score)) frame$score <- edges$score
  frame
}

# The `top` strongest edges of a network held whole, by |coefficient| or,
# given `scores` (a matrix its shape), by score, as network_edges() finds
# them, from one key over the whole network.
matrix_edges <- function(A, top, self = seq_len(nrow(A)), scores = NULL) {
  key <- sort_key(if (is.null(scores)) A else scores)
  own <- which(!is.na(self))
  key[cbind(own, self[own])] <- -2
  cells <- strongest_cells(key, top)
  nt <- nrow(A)
  select_edges((cells - 1L) %% nt + 1L, (cells - 1L) %/% nt + 1L, A[cells], top,
               score = if (!is.null(scores)) scores[cells])
}
