# The fast engine: the whole network from one decomposition of the data,
# taken by either route (decomposition-svd.R: the SVD of X;
# decomposition-crossprod.R: the eigendecomposition of X'X). Both give the
# same `dec`: V' for the numerical rank r, s and d = s^2 scaled so that
# s_1 = 1, and the clusters of nearly equal d.
#
# This file orchestrates. The targets that are regulators get their rows
# chunk by chunk (chunks.R) from rank-one downdates of `dec` (downdate.R,
# whose roots downdate-secular.R finds; the rows: network-rows.R). A
# target whose K leading eigenpairs the guard does not accept is, on the SVD
# route, taken from the SVD of its reduced matrix's r x r middle factor
# (reduced-svd.R) where that is accurate, and otherwise, as on the
# cross-product route, computed from its own reduced matrix
# (engine-exact.R). Targets that are not regulators share the regulators'
# K leading components (network-rows.R).

# The fast network of the data (a description from network_input(), or a
# validated double matrix with column names): the network matrix, or with
# `top` only the `top` strongest edges (an edge list of indices, see
# select_edges()), never holding the whole matrix. `selection` restricts the
# regulators and targets (variable_selection()); `standard` centres and
# scales the columns (check_standardisation()). Also returns which targets
# the guard sent to their own decomposition, the regulators' numerical rank,
# the number of chunks and the route taken. With `cells` (list(target,
# predictor): rows of the result and columns among the regulators) instead
# of `top`, returns `values`, the coefficients of those cells alone, picked
# chunk by chunk as the edges are. With `gram` (list(G, sums): the
# cross-product of the observations' columns and their sums, computed
# beforehand) the cross-product route starts from it, and `data` is read for
# its shape and names only. `shared` is what a choice of K made on the same
# data, selection and standardisation hands on (autoK.R): the decomposition
# of the regulators' columns on the SVD route, the data's cross-product and
# column sums on the other, in an environment from which they are taken (and
# so freed once used); they are used where their route is the one taken here.
# `chunk` fixes the targets per chunk of the rows (else set by the shapes),
# so that the rows of a block of targets that starts at a chunk's start are
# computed by the same calls as in the whole network.
#
# The computation reads the regulators' columns and then those of the
# targets that are not regulators. One decomposition of the regulators'
# columns serves every target: a target among them gets its row from the
# downdate, the others share its K leading components.
pc_fast <- function(data, K, top = NULL, route = "auto", checkpoint = NULL,
                    selection = NULL, standard = NULL, score = "coefficient", cells = NULL, gram = NULL,
                    shared = NULL, chunk = NULL) {
  if (is.matrix(data)) data <- dense_input(data)
  if (is.null(selection)) selection <- variable_selection(NULL, NULL, data$names)
  route <- choose_route(data, route)
  handed <- if (!is.null(shared) && identical(shared$route, route)) take_shared(shared)
  R <- selection$regulators
  sides <- target_sides(selection)
  outside <- sides$outside                      # output rows of targets that are not regulators
  inside <- sides$inside                        # output rows of targets that are
  nR <- length(R)
  all_names <- data$names
  if (selection$given) {
    kept <- sides$kept
    data <- subset_variables(data, kept)
    if (!is.null(gram)) gram <- list(G = gram$G[kept, kept, drop = FALSE], sums = gram$sums[kept])
  }
  checkpoint <- checkpoint_open(checkpoint, data, K, top, route,
                                if (selection$given) selection[c("regulators", "targets")], standard,
                                score)
  context <- !is.null(top) && score == "context"
  # the regulators' columns as the route has them (basis.R), and the targets'
  # outside them: their columns, or their cross-products with the regulators
  if (route == "svd") {
    X <- standardise_dense(dense_data(data), standard)
    basis <- svd_basis(if (ncol(X) == nR) X else X[, seq_len(nR), drop = FALSE], handed$dec)
    others <- if (length(outside)) X[, nR + seq_along(outside), drop = FALSE]
  } else {
    cross <- if (!is.null(gram)) gram else if (!is.null(handed$cross)) handed$cross else
      cross_product(data, checkpoint = checkpoint)
    X <- standardise_gram(cross$G, cross$sums, data$m, standard, data$names)
    rm(cross)
    basis <- gram_basis(if (ncol(X) == nR) X else X[seq_len(nR), seq_len(nR), drop = FALSE], data$m)
    others <- if (length(outside)) X[seq_len(nR), nR + seq_along(outside), drop = FALSE]
  }
  rm(X, handed)
  dec <- checkpointed(checkpoint, "decomposition", basis$decompose)
  own <- sides$own                              # their columns among the regulators
  rm(data)
  if (length(outside)) {
    loadings <- shared_loadings(basis, dec, K)
    rows_out <- shared_rows(basis, loadings$L, others)
  }
  # scored in context, the columns' statistics gather every row first
  columns <- if (context && length(outside)) column_stats_by_blocks(rows_out, rep(NA_integer_, length(outside)))
  rows_in <- if (length(inside)) {
    regulator_rows(basis, dec, K, top, own, inside, checkpoint, selection$given,
                   dim_names = if (!length(outside)) list(all_names[selection$targets], all_names[R]),
                   context = context, columns = columns, cells = cells, chunk = chunk)
  } else {
    list(network = NULL, edges = no_edges(), fallback = integer(), short = integer(), chunks = 0L,
         columns = columns, picked = no_cells())
  }
  rm(basis, others)
  short <- c(rows_in$short, if (length(outside) && loadings$short) outside)
  warn_rank_short(short, length(selection$targets), K)

  values <- NULL
  if (!is.null(cells)) {
    picked <- rows_in$picked
    if (length(outside)) picked <- merge_cells(picked, pick_cells(rows_out, outside, cells))
    values <- cell_values(picked, cells)
    A <- edges <- NULL
  } else if (is.null(top)) {
    A <- rows_in$network
    if (is.null(A) || length(outside)) {
      A <- matrix(0, length(selection$targets), nR)
      if (length(inside)) A[inside, ] <- rows_in$network
      A[outside, ] <- rows_out
    }
    dim_names <- list(all_names[selection$targets], all_names[R])
    if (!identical(dimnames(A), dim_names)) dimnames(A) <- dim_names
    edges <- NULL
  } else {
    edges <- rows_in$edges
    if (length(outside)) {
      new <- held_row_edges(rows_out, outside, top, rep(NA_integer_, length(outside)),
                            if (context) rows_in$columns)
      edges <- merge_edges(edges, new, top)
    }
    A <- NULL
  }
  list(network = A, edges = edges, values = values, fallback = inside[match(rows_in$fallback, own)],
       rank = dec$r, chunks = rows_in$chunks, route = route)
}

# What a choice of K handed on (see pc_fast()), taken out of its environment.
take_shared <- function(shared) {
  handed <- mget(intersect(c("dec", "cross"), ls(shared)), envir = shared)
  rm(list = ls(shared), envir = shared)
  handed
}

# The rows of the targets that are regulators (`own`: their columns among
# them; `ids`: their rows in the result): from the downdates, chunk by chunk,
# with the guard's rejects from their reduced matrices' middle factors (SVD
# route, where accurate) or else their own reduced matrices. Without `top`,
# `network` holds the rows in the order of `ids`; with it, `edges` the
# strongest edges, targets numbered by `ids`; `dim_names`, if given, are set as
# the network's dimnames where that takes no copy of it. With `context`, the
# edges are scored in context (context.R): a first pass over the chunks adds
# their columns' statistics to `columns` (those of the other rows), a second
# scores and selects the edges; the statistics are returned as `columns`.
# With `cells`, `picked` holds the coefficients of those cells among the rows.
regulator_rows <- function(basis, dec, K, top, own, ids, checkpoint, restricted, dim_names = NULL,
                           context = FALSE, columns = NULL, cells = NULL, chunk = NULL) {
  nt <- length(own)
  if (K > dec$r) {
    # Every reduced matrix has rank below K: each target needs its own
    # decomposition.
    # (on the SVD route, the whole network from the compiled routine where
    # every regulator is a target, of which a block of targets keeps its rows)
    rows <- basis$own_rows(own, K, whole = !restricted)
    dimnames(rows) <- NULL
    # the edges of the whole rows, read in blocks
    if (context) columns <- combine_stats(columns, column_stats_by_blocks(rows, own))
    edges <- if (!is.null(top)) held_row_edges(rows, ids, top, own, if (context) columns)
    return(list(network = if (is.null(top) && is.null(cells)) rows, edges = edges,
                picked = if (!is.null(cells)) pick_cells(rows, ids, cells),
                fallback = own, short = ids, chunks = 0L, columns = columns))
  }
  picking <- !is.null(cells)
  size <- if (!is.null(chunk)) min(nt, chunk)
          else if (is.null(top) && !picking) factor_chunk_size(nt, dec$r) else chunk_size(nt, dec$r)
  # (the SVD route gives the data's shape, for the reduced SVDs' rank test)
  shape <- basis$shape
  run <- function(fold, stage, ...) {
    run_chunks(nt, size, downdate_rows, fold, dec = dec, K = K, top = top, own = own, ids = ids,
               shape = shape, r = dec$r, checkpoint = if (!is.null(top)) checkpoint, stage = stage,
               cells = cells, ...)
  }
  fallback_rows_of <- function(groups) {
    fallback <- sort(unlist(lapply(groups, `[[`, "fallback")))
    exact <- lapply(fallback, function(i) fallback_row(basis, i, K))
    list(fallback = fallback, exact = exact, rows = do.call(rbind, lapply(exact, `[[`, "row")))
  }
  if (context) {
    groups <- run(fold_column_stats, "columns")
    rejected <- fallback_rows_of(groups)
    columns <- Reduce(combine_stats, unlist(lapply(groups, `[[`, "folded"), recursive = FALSE), columns)
    rm(groups)
    if (length(rejected$fallback)) columns <- combine_stats(columns, column_stats(rejected$rows, rejected$fallback))
    groups <- run(fold_edges, "batch", columns = columns)
  } else {
    groups <- run(if (picking) fold_cells else if (!is.null(top)) fold_edges, "batch")
    rejected <- fallback_rows_of(groups)
  }
  fallback <- rejected$fallback
  exact <- rejected$exact
  fallback_rows <- rejected$rows
  at <- match(fallback, own)
  short <- ids[at[vapply(exact, `[[`, logical(1), "rank_short")]]
  network <- edges <- picked <- NULL
  if (picking) {
    picked <- Reduce(function(a, b) merge_cells(a, b$folded), groups, no_cells())
    if (length(fallback)) picked <- merge_cells(picked, pick_cells(fallback_rows, ids[at], cells))
  } else if (is.null(top)) {
    # The chunks returned the rows' factors (nt x r): the rows are one product,
    # in blocks of rows at the BLAS's full speed, and the targets' own cells
    # and the fallback rows are written into it in place.
    network <- if (length(groups) == 1) groups[[1]]$rows else do.call(rbind, lapply(groups, `[[`, "rows"))
    rm(groups)
    network <- block_product(network, dec$Vt)
    if (!is.null(dim_names)) dimnames(network) <- dim_names
    network[cbind(seq_len(nt), own)] <- 0
    if (length(fallback)) network[at, ] <- fallback_rows
  } else {
    edges <- Reduce(function(a, b) merge_edges(a, b$folded, top), groups, no_edges())
    if (length(fallback)) {
      scores <- if (context) context_block(fallback_rows, fallback, columns)
      edges <- merge_edges(edges, row_edges(fallback_rows, ids[at], top, self = fallback, scores = scores), top)
    }
  }
  list(network = network, edges = edges, picked = picked, fallback = fallback, short = short,
       chunks = as.integer(ceiling(nt / size)), columns = columns)
}

# fast_rows() for chunk `idx` of the targets that are regulators; the rows'
# targets are renumbered as rows of the result, with their own columns kept
# in `self`. Without `top` (or `cells`) the chunk returns the rows' factor,
# not the rows.
downdate_rows <- function(idx, dec, K, own, ids, top = NULL, shape = NULL, cells = NULL, ...) {
  chunk <- fast_rows(own[idx], dec, K, product = !is.null(top) || !is.null(cells), shape = shape)
  chunk$self <- chunk$targets
  chunk$targets <- ids[idx]
  chunk
}

# Folds a chunk's rows into the strongest edges kept so far (NULL before the
# first chunk), leaving out the targets the chunk could not compute; with
# `columns`, the columns' statistics, the edges are scored in context.
fold_edges <- function(kept, chunk, top, columns = NULL, ...) {
  skip <- chunk$self %in% chunk$fallback
  new <- row_edges(chunk$rows, chunk$targets, top, self = chunk$self, skip = skip,
                   weakest = edge_floor(kept, top),
                   scores = if (!is.null(columns)) context_block(chunk$rows, chunk$self, columns, skip))
  merge_edges(kept, new, top)
}

# Adds a chunk's statistics of the network's columns to those of the chunks
# before it, kept apart so that they are combined in chunk order whatever
# the batches (and so the plan) are.
fold_column_stats <- function(kept, chunk, ...) {
  c(kept, list(column_stats(chunk$rows, chunk$self, skip = chunk$self %in% chunk$fallback)))
}

# Folds the coefficients of the wanted `cells` among a chunk's rows into
# those picked so far, leaving out the targets the chunk could not compute.
fold_cells <- function(kept, chunk, cells, ...) {
  computed <- !(chunk$self %in% chunk$fallback)
  merge_cells(kept, pick_cells(chunk$rows[computed, , drop = FALSE], chunk$targets[computed], cells))
}
