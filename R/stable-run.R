# The work of stableEdges() on the pipeline below it: each resample is one
# task of the runner (tasks.R) under the future plan, a network of the
# resample's observations (or, on the cross-product route, of their
# cross-product: stable-crossprod.R) at the one K, which comes back with its
# strongest q edges and is folded into the running sums in resample order
# (stable-fold.R); then the whole data's coefficients of the edges the table
# reports, picked as the network's chunks are computed (never the whole
# network).

# The running sums of the resamples' networks (stable-fold.R). `route` is the
# route the whole data take, which every resample takes too; `whole` (an
# environment) receives the whole data's cross-product where a pass made it.
# With a checkpoint (checkpoint.R), each resample's edges are stored as they
# come, a stored resample is not computed again, and a pass whose resamples
# are all stored is not made; the resamples are folded in their order
# whichever were stored.
run_resamples <- function(front, plan, q, route, whole, checkpoint = NULL) {
  task <- resample_task(front$K, q, route, front$method, front$selection, front$standard, front$score)
  selection <- front$selection
  tally <- new_tally(length(selection$targets), length(selection$regulators), front$score == "context")
  waiting <- list()              # results held until the resamples before them are folded
  folded <- 0L
  in_process <- runs_here()
  stored <- function(b) sprintf("resample-%d", b)
  arrive <- function(b, value) {
    waiting[[as.character(b)]] <<- value
    while (!is.null(waiting[[as.character(folded + 1L)]])) {
      folded <<- folded + 1L
      fold_resample(tally, waiting[[as.character(folded)]])
      waiting[[as.character(folded)]] <<- NULL
    }
  }
  run <- function() {
    progress <- progressr::progressor(steps = plan$count)
    # one bar, of the resamples: the passes and networks within them show none
    quiet <- options(quenlorit.progress = FALSE)
    on.exit(options(quiet))
    for (pass in resample_passes(front, plan, route, whole)) {
      done <- if (is.null(checkpoint)) logical(length(pass$resamples))
              else vapply(stored(pass$resamples), has_checkpoint, logical(1), state = checkpoint)
      for (b in pass$resamples[done]) {
        arrive(b, read_checkpoint(checkpoint_file(checkpoint, stored(b))))
        progress()
      }
      if (all(done)) next
      piece <- pass$prepare()
      run_tasks(pass$resamples[!done], in_process = in_process,
        here = function(b) task(piece(b)),
        there = function(b) list(task = task, input = piece(b)),
        deliver = function(b, value, remote) {
          if (!is.null(checkpoint)) write_checkpoint(checkpoint, stored(b), value)
          arrive(b, value)
          progress()
        },
        limit = if (in_process) 1L else available_workers(), what = "resample")
      rm(piece)
    }
    tally
  }
  count_rank_short(function() with_progress_bar(plan$count, run), front$K, plan$count, "resamples")
}

# The task of one resample: a closure over only what it needs, so that a
# future sends it and the resample's data but nothing else.
resample_task <- function(K, q, route, method, selection, standard, score) {
  force(K)
  force(q)
  force(route)
  force(method)
  force(selection)
  force(standard)
  force(score)
  function(piece) resample_network(piece$data, K, q, route, method, selection, standard, score, piece$gram)
}

# The network of one resample's data (from their cross-product `gram` where
# it is given), its context scores where it is so scored, and its q
# strongest edges, as pcEdges() ranks them.
resample_network <- function(data, K, q, route, method, selection, standard, score, gram = NULL) {
  A <- if (method == "exact") exact_selected(data, K, selection, standard)
       else pc_fast(data, K, route = route, selection = selection, standard = standard, gram = gram)$network
  dimnames(A) <- NULL
  scores <- if (score == "context") network_context_scores(A, selection$self)
  list(network = A, score = scores, edges = matrix_edges(A, q, selection$self, scores))
}

# The whole data's coefficients of the edges `cells` (list(target,
# predictor), rows and regulator columns of the network), from the whole
# data's cross-product `gram` where a pass made it.
whole_coefficients <- function(front, cells, route, gram = NULL) {
  if (!length(cells$target)) return(numeric())
  if (front$method == "exact") {
    A <- exact_selected(front$data, front$K, front$selection, front$standard)
    return(A[cbind(cells$target, cells$predictor)])
  }
  pc_fast(front$data, front$K, route = route, selection = front$selection, standard = front$standard,
          cells = cells, gram = gram, shared = front$shared)$values
}
