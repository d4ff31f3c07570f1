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
