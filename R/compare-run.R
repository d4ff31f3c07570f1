# The work of compareNetworks() on the pipeline below it: the observed
# labelling and each permutation of the labels are one task of the runner
# (tasks.R) under the future plan, the networks of both groups at the one
# K; a permutation's task returns the difference of its two networks,
# which is folded into the running null (compare-null.R) in permutation
# order, so that the result is the same under every plan.
#
# Permutation p shuffles the labels with a random-number stream of its own
# (random_streams(), L'Ecuyer-CMRG, one stream per permutation), drawn in
# the calling process as its task is handed out; the same stream then
# draws the edges it adds to the pooled null. On the cross-product route of
# the fast engine one pass over the data sums the cross-products of the
# first group of up to sets_per_pass() labellings and the whole data's
# (stable-crossprod.R's passes, with the labellings as the sets); the
# second group's cross-product is the whole's minus the first's:
#
#   X_2' X_2 = X'X - X_1' X_1,   and likewise for the column sums,
#
# so each task sends two n x n cross-products, not the observations.

# The plan of the labellings: task 1 is the observed one, task p + 1 is
# permutation p.
comparison_plan <- function(groups, permutations, seed, cells, pool) {
  list(labels = groups$labels, sizes = groups$sizes, count = permutations + 1L,
       streams = random_streams(seed, permutations), cells = cells,
       picks = min(cells, ceiling(pool / permutations)))
}

# The labelling of task `id` and, for a permutation, the positions (among
# the network's edges) it adds to the pooled null; NULL positions mean all.
labelling <- function(plan, id) {
  if (id == 1L) return(list(labels = plan$labels, pick = NULL))
  assign(".Random.seed", plan$streams[[id - 1L]], envir = globalenv())
  labels <- plan$labels[sample.int(length(plan$labels))]
  pick <- if (plan$picks < plan$cells) sort(sample.int(plan$cells, plan$picks))
  list(labels = labels, pick = pick)
}

# The passes over the data, each as the tasks it serves and prepare(),
# which makes the pass and returns piece(id), the input of task `id` (its
# two groups' data, or their cross-products) with the null's positions.
comparison_passes <- function(front, plan, route) {
  ids <- seq_len(plan$count)
  if (route != "crossprod" || front$method != "fast") {
    piece <- function(id) {
      drawn <- labelling(plan, id)
      list(first = list(data = subset_observations(front$data, which(drawn$labels == 1L))),
           second = list(data = subset_observations(front$data, which(drawn$labels == 2L))),
           observed = id == 1L, pick = drawn$pick)
    }
    return(list(list(tasks = ids, prepare = function() piece)))
  }
  batches <- unname(split(ids, (ids - 1L) %/% sets_per_pass(front$data$n)))
  lapply(batches, function(batch) list(tasks = batch, prepare = function() group_grams(front$data, plan, batch)))
}

# One pass over the data for the labellings `batch`: the first group's
# cross-product of each and the whole's, the second group's the difference.
group_grams <- function(data, plan, batch) {
  label <- integer(data$m)
  picks <- vector("list", length(batch))
  for (k in seq_along(batch)) {
    drawn <- labelling(plan, batch[k])
    rows <- drawn$labels == 1L
    label[rows] <- label[rows] + as.integer(2^(k - 1L))
    if (!is.null(drawn$pick)) picks[[k]] <- drawn$pick
  }
  parts <- cross_product(data, groups = list(label = label, count = length(batch), sets = TRUE))
  rm(label)
  all <- length(batch) + 1L
  shape <- variables_only(data)
  function(id) {
    k <- match(id, batch)
    first <- list(G = parts$G[[k]], sums = parts$sums[[k]])
    second <- list(G = parts$G[[all]] - first$G, sums = parts$sums[[all]] - first$sums)
    list(first = list(data = `[[<-`(shape, "m", plan$sizes[1]), gram = first),
         second = list(data = `[[<-`(shape, "m", plan$sizes[2]), gram = second),
         observed = id == 1L, pick = picks[[k]])
  }
}

# The task of one labelling: a closure over only what it needs. The
# observed labelling returns both networks, a permutation their difference.
comparison_task <- function(K, route, method, selection, standard) {
  force(K)
  force(route)
  force(method)
  force(selection)
  force(standard)
  network <- function(part) {
    if (method == "exact") return(unname(exact_selected(part$data, K, selection, standard)))
    unname(pc_fast(part$data, K, route = route, selection = selection, standard = standard,
                   gram = part$gram)$network)
  }
  function(piece) {
    first <- network(piece$first)
    second <- network(piece$second)
    if (piece$observed) list(first = first, second = second) else list(difference = second - first)
  }
}

# The observed networks and the folded null of every permutation, with one
# warning for the labellings in which K exceeded the rank of some target's
# other variables. With a checkpoint (checkpoint.R), the observed networks
# are stored as they come and the null's running sums at most every
# checkpoint interval; tasks are delivered in order, so what is stored is
# the observed labelling and the first permutations, and a later call starts
# after them.
run_comparison <- function(front, plan, route, null, checkpoint = NULL) {
  task <- comparison_task(front$K, route, front$method, front$selection, front$standard)
  in_process <- runs_here()
  observed <- NULL
  done <- 0L                     # the tasks folded, 1 the observed one, then the permutations
  if (!is.null(checkpoint) && has_checkpoint(checkpoint, "observed")) {
    observed <- read_checkpoint(checkpoint_file(checkpoint, "observed"))
    done <- 1L
    if (has_checkpoint(checkpoint, "null")) done <- 1L + null$restore(read_checkpoint(checkpoint_file(checkpoint, "null")))
  }
  written <- Sys.time()
  store_null <- function(last) {
    if (is.null(checkpoint)) return(invisible())
    if (!last && as.numeric(difftime(Sys.time(), written, units = "secs")) < checkpoint$interval) return(invisible())
    write_checkpoint(checkpoint, "null", null$state())
    written <<- Sys.time()
  }
  run <- function() {
    progress <- progressr::progressor(steps = plan$count)
    quiet <- options(quenlorit.progress = FALSE)
    on.exit(options(quiet))
    if (done) progress(amount = done)
    for (pass in comparison_passes(front, plan, route)) {
      tasks <- pass$tasks[pass$tasks > done]
      if (!length(tasks)) next
      piece <- pass$prepare()
      picks <- list()
      run_tasks(tasks, in_process = in_process,
        here = function(id) {
          input <- piece(id)
          picks[[as.character(id)]] <<- input$pick
          task(input)
        },
        there = function(id) {
          input <- piece(id)
          picks[[as.character(id)]] <<- input$pick
          list(task = task, input = input[c("first", "second", "observed")])
        },
        deliver = function(id, value, remote) {
          if (id == 1L) {
            observed <<- value
            if (!is.null(checkpoint)) write_checkpoint(checkpoint, "observed", value)
          } else {
            null$add(value$difference, picks[[as.character(id)]])
            store_null(id == plan$count)
          }
          picks[[as.character(id)]] <<- NULL
          progress()
        },
        limit = if (in_process) 1L else available_workers(), what = "permutation")
      rm(piece)
    }
  }
  count_rank_short(function() with_progress_bar(plan$count, run), front$K, plan$count, "labellings")
  list(first = observed$first, second = observed$second)
}
