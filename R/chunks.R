# The engine's chunk policy: targets are cut into chunks of a fixed size, the
# chunks into batches of consecutive chunks, and each batch runs as one task
# of the runner (tasks.R) under whatever plan the user has set; the
# cross-product route's pass over blocks of observations runs its tasks the
# same way. The chunks and blocks do not depend on the plan, and results are
# folded in task order, so neither does the result. Under the sequential
# plan an interrupt stops the run between chunks.
#
# Checkpoints (checkpoint.R): with a checkpoint directory, each finished
# batch of chunks, and the pass's running sum, are written there, and a later
# call runs only the tasks they do not cover.

# Targets per chunk: bounded so that a chunk's working matrices (r x chunk)
# and its rows of the network (chunk x n) stay near 32 MB each. The option
# quenlorit.chunk.size overrides it.
chunk_size <- function(n, r) {
  size <- getOption("quenlorit.chunk.size")
  if (is.null(size)) size <- floor(2^22 / max(n, r, 1))
  check_whole_option(size, "quenlorit.chunk.size")
  as.integer(max(1, min(n, size)))
}

# Targets per chunk where a chunk returns only its rows' factor (chunk x r)
# and the rows are one product at the end: no chunk holds rows of the
# network, so only the working matrices (r x chunk) bound the chunk, near
# 32 MB each and each at most a sixteenth of the n x n result. Few, large
# chunks keep the per-chunk interpreted work small beside the BLAS's. The
# option quenlorit.chunk.size overrides it.
factor_chunk_size <- function(n, r) {
  if (!is.null(getOption("quenlorit.chunk.size"))) return(chunk_size(n, r))
  r <- max(r, 1)
  size <- max(floor(2^22 / max(n, r)), min(floor(2^22 / r), floor(as.numeric(n)^2 / (16 * r))))
  as.integer(max(1, min(n, size)))
}

# Chunks per batch. A chunk costs about 4 size n r flops. A batch is about a
# minute of work at 2e9 flop/s, so that a lost worker or a crash costs little
# and a checkpoint is written often, yet large enough that sending the
# decomposition (8 n r bytes) to its worker costs a few per cent of it.
# Without a checkpoint the batches are also spread evenly over the workers;
# with one they depend on the data alone, so that a run can resume under
# another plan. The option quenlorit.batch.size overrides it.
batch_size <- function(chunks, size, n, r, workers = 1L) {
  batch <- getOption("quenlorit.batch.size")
  if (!is.null(batch)) {
    check_whole_option(batch, "quenlorit.batch.size")
    return(as.integer(min(batch, chunks)))
  }
  per_chunk <- 4 * as.numeric(size) * n * max(r, 1)
  batch <- max(floor(1.2e11 / per_chunk), ceiling(320 / size), 1)
  rounds <- ceiling(chunks / (workers * batch))
  as.integer(ceiling(chunks / (rounds * workers)))
}

# Runs `work(targets, ...)` on every chunk; a chunk's result has `rows` (its
# targets' rows of the network) and `fallback` (the targets it could not
# compute). Each batch returns its fallbacks and, without `fold`, its rows
# as one matrix; with `fold`, `folded`: fold(fold(NULL, chunk1, ...), chunk2,
# ...), which must not keep the rows. Returns the batches' results in target
# order. With a checkpoint (and `fold`), each batch's result is stored and a
# stored one is not computed again (`stage` names the stored files of a run
# that passes over the chunks more than once). `r` is the rank the work runs
# at, for the size of the batches.
run_chunks <- function(n, size, work, fold = NULL, ..., r = n, checkpoint = NULL, stage = "batch") {
  chunks <- split(seq_len(n), (seq_len(n) - 1L) %/% size)
  names(chunks) <- NULL
  in_process <- runs_here()
  workers <- if (in_process) 1L else available_workers()
  batch <- batch_size(length(chunks), size, n, r, if (is.null(checkpoint)) workers else 1L)
  batches <- split(chunks, (seq_along(chunks) - 1L) %/% batch)
  names(batches) <- NULL
  task <- group_task(work, fold, list(...))
  stored <- sprintf("%s-%d", stage, seq_along(batches))
  results <- vector("list", length(batches))

  run <- function() {
    progress <- phase_progressor(length(chunks))
    done <- if (is.null(checkpoint)) logical(length(batches)) else vapply(stored, has_checkpoint, logical(1), state = checkpoint)
    for (b in which(done)) {
      results[[b]] <<- read_checkpoint(checkpoint_file(checkpoint, stored[b]))
      progress(amount = length(batches[[b]]))
    }
    run_tasks(which(!done), in_process = in_process,
      here = function(b) task(batches[[b]], progress),
      there = function(b) list(task = task, input = batches[[b]]),
      deliver = function(b, value, remote) {
        if (!is.null(checkpoint)) write_checkpoint(checkpoint, stored[b], value)
        results[[b]] <<- value
        if (remote) progress(amount = length(batches[[b]]))
      },
      limit = workers, what = "batch of chunks")
    results
  }
  with_progress_bar(length(chunks), run)
}

# The task of one batch: a closure over only what the batch needs, so that a
# future sends the work, the fold and their arguments but nothing else.
group_task <- function(work, fold, extra) {
  force(work)
  force(fold)
  force(extra)
  function(chunks, progress = NULL) do.call(run_group, c(list(chunks, work, fold, progress), extra))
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
    if (!is.null(progress)) progress()
    interrupt_point()
  }
  list(rows = rows, fallback = fallback, folded = folded)
}

# Runs work(piece(b)) for b = 1 ... count and folds the results in block
# order, combine(combine(NULL, r1), r2), ..., whatever the plan, so that the
# result does not depend on it. Under the sequential plan everything runs in
# this process. Otherwise each block is one future: piece(b) is made here (it
# holds the block's data, or only what a worker needs to read the block
# itself), at most one more block than there are workers is in flight, and
# results are folded as soon as the blocks before them are, so that neither
# the blocks nor their results pile up in memory. With a checkpoint, the
# running sum is stored (at most every quenlorit.checkpoint.interval
# seconds, and at the end) and a later call resumes from it.
run_blocks <- function(count, piece, work, combine, checkpoint = NULL) {
  total <- NULL
  done <- 0L
  if (has_checkpoint(checkpoint, "crossprod")) {
    stored <- read_checkpoint(checkpoint_file(checkpoint, "crossprod"))
    total <- stored$total
    done <- stored$done
  }
  in_process <- runs_here()
  run <- function() {
    progress <- phase_progressor(count)
    if (done) progress(amount = done)
    run_tasks(seq.int(done + 1L, length.out = count - done), in_process = in_process,
      here = function(b) work(piece(b)),
      there = function(b) list(task = work, input = piece(b)),
      deliver = function(b, value, remote) {
        total <<- combine(total, value)
        done <<- b
        if (!is.null(checkpoint) && (b == count || checkpoint_due(checkpoint))) {
          write_checkpoint(checkpoint, "crossprod", list(done = done, total = total))
          checkpoint$written <<- Sys.time()
        }
        progress()
      },
      limit = if (in_process) 1L else available_workers() + 1L, what = "task of blocks")
    total
  }
  with_progress_bar(count, run)
}

checkpoint_due <- function(state) {
  difftime(Sys.time(), state$written, units = "secs") >= state$interval
}
