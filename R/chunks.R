# The chunk runner: targets are cut into chunks of a fixed size, the chunks
# into one contiguous group per future worker, and each group runs as one
# future under whatever plan the user has set (sequential by default). The
# chunks do not depend on the plan, so neither does the result. Progress is
# signalled through progressr once per chunk and shown only in interactive
# sessions; under the sequential plan an interrupt stops the run between
# chunks.

# Targets per chunk: bounded so that a chunk's working matrices (r x chunk)
# and its rows of the network (chunk x n) stay near 32 MB each. The option
# quenlorit.chunk.size overrides it.
chunk_size <- function(n, r) {
  size <- getOption("quenlorit.chunk.size")
  if (is.null(size)) size <- floor(2^22 / max(n, r, 1))
  if (!is.numeric(size) || length(size) != 1 || !is.finite(size) || size < 1 || size != round(size)) {
    stop(sprintf("option quenlorit.chunk.size must be a whole number of at least 1, not %s",
                 describe_value(size)), call. = FALSE)
  }
  as.integer(max(1, min(n, size)))
}

# Runs `work(targets, ...)` on every chunk; a chunk's result has `rows` (its
# targets' rows of the network) and `fallback` (the targets it could not
# compute). Each group returns its fallbacks and, without `fold`, its rows
# as one matrix; with `fold`, `folded`: fold(fold(NULL, chunk1, ...), chunk2,
# ...), which must not keep the rows. Returns the groups' results in target
# order.
run_chunks <- function(n, size, work, fold = NULL, ...) {
  chunks <- split(seq_len(n), (seq_len(n) - 1L) %/% size)
  workers <- max(1L, min(length(chunks), as.integer(future::nbrOfWorkers())))
  groups <- split(chunks, rep(seq_len(workers), diff(floor(seq(0, length(chunks), length.out = workers + 1)))))
  names(groups) <- NULL

  run <- function() {
    progress <- progressr::progressor(steps = length(chunks))
    if (workers == 1 && inherits(future::plan(), "sequential")) {
      # the same work without a future's set-up, which dominates small calls
      return(lapply(groups, run_group, work = work, fold = fold, progress = progress, ...))
    }
    future.apply::future_lapply(groups, run_group, work = work, fold = fold,
                                progress = progress, ...,
                                future.chunk.size = 1, future.packages = "Quenlorit")
  }
  if (show_progress(length(chunks))) {
    progressr::with_progress(run(), handlers = progress_handler(), enable = TRUE)
  } else {
    run()
  }
}

run_group <- function(chunks, work, fold, progress, ...) {
  group <- unlist(chunks, use.names = FALSE)
  fallback <- integer()
  folded <- NULL
  # Whole rows are placed in a matrix of this frame, so that each chunk's
  # rows are written in place rather than by copying the group's matrix.
  rows <- NULL
  for (targets in chunks) {
    chunk <- work(targets, ...)
    fallback <- c(fallback, chunk$fallback)
    if (!is.null(fold)) {
      folded <- fold(folded, chunk, ...)
    } else if (length(chunks) == 1) {
      rows <- chunk$rows
    } else {
      if (is.null(rows)) rows <- matrix(0, length(group), ncol(chunk$rows))
      rows[targets - group[1] + 1L, ] <- chunk$rows
    }
    rm(chunk)
    progress()
  }
  list(rows = rows, fallback = fallback, folded = folded)
}

show_progress <- function(chunks) {
  chunks > 1 && interactive() && !isFALSE(getOption("quenlorit.progress"))
}

progress_handler <- function() {
  if (requireNamespace("cli", quietly = TRUE)) progressr::handler_cli() else progressr::handler_txtprogressbar()
}

# Runs work(piece(b)) for b = 1 ... count and folds the results in block
# order, combine(combine(NULL, r1), r2), ..., whatever the plan, so that the
# result does not depend on it. Under the sequential plan everything runs in
# this process. Otherwise each block is one future: piece(b) is made here (it
# holds the block's data, or only what a worker needs to read the block
# itself), at most one more block than there are workers is in flight, and
# results are folded as soon as the blocks before them are, so that neither
# the blocks nor their results pile up in memory.
run_blocks <- function(count, piece, work, combine) {
  run <- function() {
    progress <- progressr::progressor(steps = count)
    total <- NULL
    if (inherits(future::plan(), "sequential")) {
      for (b in seq_len(count)) {
        total <- combine(total, work(piece(b)))
        progress()
      }
      return(total)
    }
    workers <- max(1L, as.integer(future::nbrOfWorkers()))
    pending <- list()
    fold_ready <- function(wait) {
      while (length(pending) && (wait || future::resolved(pending[[1]]))) {
        total <<- combine(total, future::value(pending[[1]]))
        pending[[1]] <<- NULL
        progress()
        wait <- FALSE
      }
    }
    for (b in seq_len(count)) {
      pending[[length(pending) + 1L]] <- future::future(
        quote(work(block)), substitute = FALSE,
        globals = list(work = work, block = piece(b)), packages = "Quenlorit")
      fold_ready(wait = length(pending) > workers)
    }
    while (length(pending)) fold_ready(wait = TRUE)
    total
  }
  if (show_progress(count)) {
    progressr::with_progress(run(), handlers = progress_handler(), enable = TRUE)
  } else {
    run()
  }
}
