# The work of stableEdges() on the pipeline below it. The resamples are
# taken in fixed groups of consecutive ones (stable_layout()), and each
# task of the runner (tasks.R) under the future plan is one group's
# networks at the one K over a block of the targets: from the resamples'
# observations or, on the cross-product route, their cross-products
# (stable-crossprod.R). A task sends back its group's sums for its rows and
# each resample's strongest q edges among them, and the sums are added into
# the running sums in group order (stable-fold.R), so that the main process
# adds a group's sums rather than every network and the results are the
# same under every plan. The whole data's network, whose coefficients the
# table reports, is computed in the main process while the workers compute
# the resamples' (after them, in a sequential run).

# How the resamples' networks are shared among tasks: the resamples in
# groups of 4 consecutive ones (the last holding the rest; so a group holds
# whole complementary pairs), each group's networks over blocks of the
# targets. A group's sums depend on its resamples alone, never on the
# blocks, so the groups are fixed by the count of resamples alone. Where a
# block's network can be had on its own (the SVD route of the fast engine,
# coefficients), the workers share the groups in blocks of targets;
# otherwise (a cross-product every block would need, context scores that
# need every row, the exact engine) each task covers every target. Blocked,
# every resample's rows come in chunks of `chunk` targets fixed beforehand
# (a few to a network, and as the engine would bound them for resamples of
# `size` observations), and the blocks are runs of whole chunks, so that a
# row is computed by the same calls whatever the blocks; at least `fewest`
# blocks where there are chunks enough (what the memory needs).
stable_layout <- function(count, rows, size, route, method, score, workers, fewest = 1L) {
  groups <- unname(split(seq_len(count), (seq_len(count) - 1L) %/% 4L))
  if (route != "svd" || method != "fast" || score != "coefficient") {
    return(list(groups = groups, blocks = list(seq_len(rows)), chunk = NULL))
  }
  chunk <- if (!is.null(getOption("quenlorit.chunk.size"))) chunk_size(rows, size)
           else min(factor_chunk_size(rows, min(size, rows)), ceiling(rows / stable_chunks))
  units <- ceiling(rows / chunk)
  blocks <- min(units, max(fewest, block_count(lengths(groups), workers, size / rows, units)))
  at <- rep(ceiling(seq_len(units) * blocks / units), each = chunk, length.out = rows)
  list(groups = groups, blocks = unname(split(seq_len(rows), at)), chunk = chunk)
}

stable_chunks <- 8L

# The blocks of targets (at most `most`) with which the groups of `sizes`
# resamples finish soonest on `workers` workers, the tasks handed out in
# order to the first worker free: a task costs its resamples' networks over
# its block, and each repeats its resamples' decompositions, about
# `decomposition` of a network (the observations over the variables: the
# SVD of a wide matrix against the n x r x n product).
block_count <- function(sizes, workers, decomposition, most = workers) {
  decomposition <- min(max(decomposition, 0.02), 10)
  finish <- function(blocks) {
    free <- numeric(workers)
    for (task in rep(sizes, each = blocks)) {
      w <- which.min(free)
      free[w] <- free[w] + task * (decomposition + 1 / blocks)
    }
    max(free)
  }
  which.min(vapply(seq_len(max(1L, min(workers, most))), finish, numeric(1)))
}

# The running sums of the resamples' networks (stable-fold.R). `route` is the
# route the whole data take, which every resample takes too; `whole` (an
# environment) receives the whole data's cross-product where a pass made it.
# `layout` (stable_layout()) gives the groups of resamples and the blocks
# of targets of their tasks. With a checkpoint (checkpoint.R), each task's
# sums are stored as they come, a stored task is not computed again, and a
# pass whose tasks are all stored is not made. `meanwhile()` is run once,
# while the workers compute (after a pass has put the whole data's
# cross-product in `whole`), or else after the resamples; its warnings are
# its own, not counted among the resamples'.
run_resamples <- function(front, plan, q, route, whole, layout, checkpoint = NULL, meanwhile = function() NULL) {
  selection <- front$selection
  context <- front$score == "context"
  tally <- new_tally(length(selection$targets), length(selection$regulators), context, plan$count)
  task <- resample_group_task(front$K, q, route, front$method, selection, part_standard(front$standard),
                              front$score, tally$base, layout$chunk)
  in_process <- runs_here()
  groups <- layout$groups
  blocks <- layout$blocks
  per_group <- length(blocks)
  group_of <- function(id) (id - 1L) %/% per_group + 1L
  block_of <- function(id) (id - 1L) %% per_group + 1L
  stored <- function(id) {
    rows <- blocks[[block_of(id)]]
    sprintf("group-%d-targets-%d-%d", group_of(id), rows[1], rows[length(rows)])
  }
  is_stored <- function(id) has_checkpoint(checkpoint, stored(id))
  edges <- list()                # each resample's strongest edges, block by block
  short <- list()
  fold <- function(id, value) {
    g <- group_of(id)
    merge_part(tally, value$part, blocks[[block_of(id)]])
    for (j in seq_along(groups[[g]])) {
      b <- as.character(groups[[g]][j])
      edges[[b]] <<- merge_edges(if (is.null(edges[[b]])) no_edges() else edges[[b]], value$edges[[j]], q)
      short[[b]] <<- isTRUE(short[[b]]) || value$short[j]
    }
    if (block_of(id) < per_group) return()
    for (b in as.character(groups[[g]])) {
      count_selected(tally, edges[[b]])
      if (short[[b]]) signal_rank_short()
      edges[[b]] <<- short[[b]] <<- NULL
    }
  }
  # The tasks' sums are added in task order, group after group: a result
  # waits for those before it, and a stored one is read when its turn comes.
  next_at <- 1L                  # the task whose sums are added next
  waiting <- list()
  advance <- function(progress) {
    while (next_at <= length(groups) * per_group) {
      id <- next_at
      value <- waiting[[as.character(id)]]
      if (is.null(value)) {
        if (!is_stored(id)) break
        value <- read_checkpoint(checkpoint_file(checkpoint, stored(id)))
      }
      waiting[[as.character(id)]] <<- NULL
      next_at <<- next_at + 1L
      fold(id, value)
      rm(value)
      progress(amount = length(groups[[group_of(id)]]) / per_group)
    }
  }
  # meanwhile() runs once: while the workers compute, its rank warning held
  # back from the resamples' count and given after it; in this process,
  # after the resamples' bar, with a bar of its own
  ran <- FALSE
  held <- list()
  once <- function() {
    if (!ran) {
      withCallingHandlers(meanwhile(), quenlorit_rank_short = function(w) {
        held[[length(held) + 1L]] <<- w
        invokeRestart("muffleWarning")
      })
    }
    ran <<- TRUE
  }
  run <- function() {
    progress <- network_phase(front, phase_progressor(plan$count), "resamples")
    # one bar, of the resamples: the passes and networks within them show none
    quiet <- options(quenlorit.progress = FALSE)
    on.exit(options(quiet))
    for (pass in resample_passes(front, plan, route, whole, groups)) {
      ids <- unlist(lapply(pass$groups, function(g) (g - 1L) * per_group + seq_len(per_group)))
      advance(progress)
      ids <- ids[!vapply(ids, is_stored, logical(1))]
      if (!length(ids)) next
      piece <- pass$prepare()
      input <- function(id) list(pieces = lapply(groups[[group_of(id)]], piece), rows = blocks[[block_of(id)]])
      run_tasks(ids, in_process = in_process,
        here = function(id) task(input(id)),
        there = function(id) list(task = task, input = input(id)),
        deliver = function(id, value, remote) {
          if (!is.null(checkpoint)) write_checkpoint(checkpoint, stored(id), value)
          waiting[[as.character(id)]] <<- value
          rm(value)
          advance(progress)
        },
        limit = if (in_process) 1L else available_workers(), what = "resample", meanwhile = once)
      rm(piece, input)
    }
    advance(progress)
    tally
  }
  tally <- count_rank_short(function() with_progress_bar(plan$count, run), front$K, plan$count, "resamples")
  if (!ran) meanwhile()
  for (w in held) warning(w)
  tally
}

# The task of one group over a block of targets: a closure over only what
# it needs, so that a future sends it and the group's data but nothing
# else. It returns the group's sums for the block's rows (fold_network()),
# each resample's q strongest edges among them (targets numbered as the
# network's rows) and whether K exceeded a rank in each resample, the rank
# warning held so that a resample warns once whatever the blocks.
resample_group_task <- function(K, q, route, method, selection, standard, score, base, chunk) {
  force(K)
  force(q)
  force(route)
  force(method)
  force(selection)
  force(standard)
  force(score)
  force(base)
  force(chunk)
  function(input) {
    rows <- input$rows
    block <- selection_rows(selection, rows)
    part <- NULL
    edges <- vector("list", length(input$pieces))
    short <- logical(length(input$pieces))
    for (j in seq_along(input$pieces)) {
      piece <- input$pieces[[j]]
      input$pieces[j] <- list(NULL)
      one <- withCallingHandlers(
        resample_network(piece$data, K, q, route, method, block, standard, score, piece$gram, chunk),
        quenlorit_rank_short = function(w) {
          short[j] <<- TRUE
          invokeRestart("muffleWarning")
        })
      rm(piece)
      one$edges$target <- rows[one$edges$target]
      edges[[j]] <- one$edges
      part <- fold_network(part, one$network, one$score, base)
      rm(one)
    }
    list(part = part, edges = edges, short = short)
  }
}

# The selection restricted to the targets at positions `rows`.
selection_rows <- function(selection, rows) {
  if (length(rows) == length(selection$targets)) return(selection)
  selection$targets <- selection$targets[rows]
  selection$self <- selection$self[rows]
  selection
}

# The network of one resample's data (from their cross-product `gram` where
# it is given), its context scores where it is so scored, and its q
# strongest edges, as pcEdges() ranks them; `chunk` as pc_fast() takes it.
resample_network <- function(data, K, q, route, method, selection, standard, score, gram = NULL, chunk = NULL) {
  A <- if (method == "exact") exact_selected(data, K, selection, standard)
       else pc_fast(data, K, route = route, selection = selection, standard = standard, gram = gram,
                    chunk = chunk)$network
  dimnames(A) <- NULL
  scores <- if (score == "context") network_context_scores(A, selection$self)
  list(network = A, score = scores, edges = matrix_edges(A, q, selection$self, scores))
}

# The whole data's network (targets x regulators, without names), from the
# whole data's cross-product `gram` where a pass made it.
whole_network <- function(front, route, gram = NULL) {
  A <- if (front$method == "exact") exact_selected(front$data, front$K, front$selection, front$standard)
       else pc_fast(front$data, front$K, route = route, selection = front$selection, standard = front$standard,
                    gram = gram, shared = front$shared)$network
  dimnames(A) <- NULL
  A
}
