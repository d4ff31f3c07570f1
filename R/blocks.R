# Blocks of observations: the pass over the data that the cross-product route
# makes, reading a bounded number of observations at a time from whatever
# storage holds them. A block is read as it is stored: a dense matrix, a
# dgCMatrix, or what DelayedArray's read_block() gives for a viewport of an
# array-backed matrix; observations are its rows or, for a container's
# assay, its columns.

# Observations per block: about 2^21 stored values (16 to 24 MB), so that a
# block's working memory stays in the tens of MB, and its fixed costs (the
# n x n product it adds, the collection of its garbage) are shared by as
# many observations as that allows. The option quenlorit.block.size sets it.
block_values <- 2^21

block_size <- function(data, per_observation = stored_per_observation(data)) {
  size <- getOption("quenlorit.block.size")
  if (is.null(size)) size <- floor(block_values / max(1, per_observation))
  check_whole_option(size, "quenlorit.block.size")
  as.integer(max(1, min(data$m, size)))
}

# Values stored per observation: all n of dense data, a dgCMatrix's own
# count, and for a sparse array-backed matrix (the sparse matrix of an HDF5
# file), whose count would take a pass over the file, that of the denser of
# its first and last blocks of observations read as if dense. That estimate
# is taken as at least n / 16, so that data denser beyond those blocks make
# blocks of at most 16 times the values aimed at.
stored_per_observation <- function(data) {
  switch(data$kind,
    sparse = length(data$values@x) / data$m,
    delayed = if (DelayedArray::is_sparse(data$values)) sampled_per_observation(data) else data$n,
    data$n)
}

sampled_per_observation <- function(data) {
  size <- block_size(list(m = data$m), per_observation = data$n)
  grid <- delayed_grid(data, size)
  stored <- vapply(unique(c(1L, length(grid))), function(b) {
    B <- read_viewport(data, grid[[b]])
    if (methods::is(B, "sparseMatrix")) length(B@x) / (if (data$by_row) nrow(B) else ncol(B)) else data$n
  }, 0)
  max(stored, data$n / 16)
}

delayed_grid <- function(data, size) {
  if (data$by_row) DelayedArray::rowAutoGrid(data$values, nrow = size)
  else DelayedArray::colAutoGrid(data$values, ncol = size)
}

# The blocks as first and last observation, for array-backed data the
# DelayedArray grid whose viewports they are, how many values are stored
# (for sparse array-backed data, as estimated above) and whether sparse.
block_plan <- function(data) {
  per_observation <- stored_per_observation(data)
  size <- block_size(data, per_observation)
  first <- seq.int(1L, data$m, by = size)
  last <- pmin(first + size - 1L, data$m)
  grid <- if (data$kind == "delayed") delayed_grid(data, size)
  values <- if (data$kind == "sparse") length(data$values@x) else as.numeric(data$m) * per_observation
  list(first = first, last = last, count = length(first), grid = grid, values = values,
       sparse = per_observation < data$n || data$kind == "sparse")
}

# Block b of the data: list(values, by_row, first) with the block's
# observations in the rows (by_row) or the columns of `values`.
read_block <- function(data, plan, b) {
  note_count("blocks_read")
  first <- plan$first[b]
  last <- plan$last[b]
  values <- switch(data$kind,
    dense = data$values[first:last, , drop = FALSE],
    sparse = if (data$by_row) sparse_rows(data$values, first, last)
             else data$values[, first:last, drop = FALSE],
    delayed = read_viewport(data, plan$grid[[b]]))
  list(values = values, by_row = data$by_row, first = first)
}

read_viewport <- function(data, viewport) {
  tryCatch(delayed_block(data$values, viewport), error = function(e) stop_unreadable(data$label, e))
}

# Rows first ... last of a dgCMatrix, built from its slots: within each column
# the row indices are sorted, so the block's entries of a column are one run,
# found by binary search, and the runs of all columns are copied at once.
sparse_rows <- function(X, first, last) {
  start <- column_offsets(X, first - 1L)
  end <- column_offsets(X, last)
  count <- end - start
  at <- sequence(count, from = start + 1L)
  methods::new("dgCMatrix", i = X@i[at] - (first - 1L), p = c(0L, cumsum(count)),
               x = X@x[at], Dim = c(last - first + 1L, ncol(X)))
}

# For each column of X, the 0-based position in X@i of its first entry in a
# row at or after `row` (0-based), or the column's end.
column_offsets <- function(X, at_row) {
  lo <- X@p[-length(X@p)]
  hi <- X@p[-1L]
  searching <- which(lo < hi)
  while (length(searching)) {
    mid <- (lo[searching] + hi[searching]) %/% 2L
    before <- X@i[mid + 1L] < at_row
    lo[searching[before]] <- mid[before] + 1L
    hi[searching[!before]] <- mid[!before]
    searching <- searching[lo[searching] < hi[searching]]
  }
  lo
}

# One viewport of an array-backed matrix, sparse where the matrix is.
delayed_block <- function(x, viewport) {
  block <- DelayedArray::read_block(x, viewport, as.sparse = NA)
  if (is.matrix(block)) {
    storage.mode(block) <- "double"
    return(block)
  }
  as_dgc(methods::as(block, "CsparseMatrix"))
}

# A block sent to a worker carries a sparse matrix as its slots, so that the
# worker needs Matrix's namespace only to rebuild it, rather than attaching
# the package (with its start-up message) to receive it.
portable_block <- function(block) {
  B <- block$values
  if (methods::is(B, "dgCMatrix")) {
    block$values <- list(i = B@i, p = B@p, x = B@x, Dim = B@Dim)
    block$slots <- TRUE
  }
  block
}

restore_block <- function(block) {
  if (isTRUE(block$slots)) {
    S <- block$values
    block$values <- methods::new(methods::getClass("dgCMatrix", where = asNamespace("Matrix")),
                                 i = S$i, p = S$p, x = S$x, Dim = S$Dim)
  }
  block
}

# A block's contribution to the cross-product X'X, and a summary of its
# non-finite values (NULL where there are none) for the check of array-backed
# data, whose values are not checked before the pass. With `groups` (a label
# 1 ... g for every observation of the data), a list of the g cross-products
# of each group's observations. With `groups$sets` (`label` then holds, for
# every observation, the sum of 2^(k - 1) over the sets k = 1 ... g it
# belongs to, sets that may overlap), the g sets' cross-products and, last,
# that of every observation. Also the column sums of X (per group), for
# centring.
block_crossprod <- function(block, groups = NULL) {
  B <- block$values
  bad <- if (methods::is(B, "sparseMatrix")) !is.finite(B@x) else !is.finite(B)
  if (any(bad)) return(list(G = NULL, bad = block_bad_values(block)))
  if (is.null(groups)) {
    return(list(G = cross_of(B, block$by_row), sums = sums_of(B, block$by_row), bad = NULL))
  }
  count <- if (block$by_row) nrow(B) else ncol(B)
  label <- groups$label[block$first - 1L + seq_len(count)]
  rows <- if (isTRUE(groups$sets)) {
    c(lapply(seq_len(groups$count), function(g) which(bitwAnd(label, 2L^(g - 1L)) != 0L)), list(seq_len(count)))
  } else {
    lapply(seq_len(groups$count), function(g) which(label == g))
  }
  parts <- lapply(rows, function(at) if (block$by_row) B[at, , drop = FALSE] else B[, at, drop = FALSE])
  list(G = lapply(parts, cross_of, by_row = block$by_row),
       sums = lapply(parts, sums_of, by_row = block$by_row), bad = NULL)
}

cross_of <- function(B, by_row) {
  if (is.matrix(B)) return(if (by_row) crossprod(B) else tcrossprod(B))
  # Matrix's own sparse products
  as.matrix(if (by_row) Matrix::crossprod(B) else Matrix::tcrossprod(B))
}

sums_of <- function(B, by_row) {
  if (is.matrix(B)) return(if (by_row) colSums(B) else rowSums(B))
  if (by_row) Matrix::colSums(B) else Matrix::rowSums(B)
}

# The first non-finite value of a block in column-major order of the stored
# matrix, placed in the stored matrix's coordinates, and how many there are.
block_bad_values <- function(block) {
  B <- block$values
  if (methods::is(B, "sparseMatrix")) {
    bad <- which(!is.finite(B@x))
    first <- bad[1]
    where <- c(B@i[first] + 1L, findInterval(first - 1L, B@p))
    value <- B@x[first]
  } else {
    bad <- which(!is.finite(B))
    where <- arrayInd(bad[1], dim(B))[1, ]
    value <- B[bad[1]]
  }
  shift <- block$first - 1L
  if (block$by_row) where[1] <- where[1] + shift else where[2] <- where[2] + shift
  list(count = length(bad), row = where[1], col = where[2], value = value)
}

# Sums blocks' contributions in block order; the first non-finite value of
# the whole matrix is the one in the smallest column, then the smallest row.
add_crossprods <- function(total, part) {
  if (is.null(total)) return(part)
  bad <- total$bad
  if (!is.null(part$bad)) {
    if (is.null(bad)) {
      bad <- part$bad
    } else {
      earlier <- part$bad$col < bad$col || (part$bad$col == bad$col && part$bad$row < bad$row)
      count <- bad$count + part$bad$count
      if (earlier) bad <- part$bad
      bad$count <- count
    }
  }
  if (!is.null(bad)) return(list(G = NULL, sums = NULL, bad = bad))
  add <- function(a, b) if (is.list(a)) Map(`+`, a, b) else a + b
  list(G = add(total$G, part$G), sums = add(total$sums, part$sums), bad = NULL)
}
