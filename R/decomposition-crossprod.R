# The cross-product route: the decomposition that the fast engine's downdates
# need, from G = X'X = V S^2 V' instead of from X itself. G (n x n) is summed
# over blocks of observations, so X is never held whole, dense or not, and
# one symmetric eigendecomposition of G gives V and d = s^2 (scaled so that
# d_1 = 1).
#
# Squaring costs accuracy: the eigenvalues of G carry absolute errors of
# about eps * d_1 (times a modest factor growing with n and with the number
# of observations summed), where the SVD of X gives each s_j to about
# eps * s_1. A component with s_j / s_1 = 1 / kappa is therefore known to a
# relative eps * kappa^2 instead of eps * kappa, and the coefficients that
# rest on it likewise: about 1e-12 at kappa = 100, 1e-8 at kappa = 10^4.
# Eigenvalues below max(m, n) * eps * d_1 are rounding noise and count as
# zero (the numerical rank), which on this route means singular values below
# sqrt(max(m, n) * eps) * s_1. The guard's tolerances are stated in d already
# (fast_tolerances) and apply here unchanged.

# The cross-product of the data's columns and their sums (with `groups`, the
# lists of those of each group or set of observations; see block_crossprod()), or an
# error at the data's first non-finite value if the pass met one. Consecutive blocks are grouped into tasks, one
# future each, so that the n x n result a worker sends back is small beside
# the work it took: a block's products cost about its stored values times
# the values per observation, against n^2 for its result. Within a task and
# across tasks the sums run in block order, so the result is the same under
# every plan. With a checkpoint (checkpoint.R) the running sum is stored as
# the pass goes, and a later call resumes from it. The pass is at most
# `cross_tasks_most` tasks: this process adds up the n x n results, and a
# thousand of them (a million cells in dense blocks of a thousand) kept it
# busy while the workers waited. The tasks depend on the data alone, never
# on the plan, so that the sums do not either.
cross_tasks_most <- 64L

cross_product <- function(data, groups = NULL, checkpoint = NULL) {
  note_count("cross_product_passes")
  plan <- block_plan(data)
  per_observation <- max(1, plan$values / data$m)
  block_work <- max(1, plan$values / plan$count * per_observation)
  per_task <- max(1L, as.integer(ceiling(32 * as.numeric(data$n)^2 / block_work)),
                  as.integer(ceiling(plan$count / cross_tasks_most)))
  tasks <- split(seq_len(plan$count), (seq_len(plan$count) - 1L) %/% per_task)
  # Blocks are read where they are summed, one at a time: in this process
  # under the sequential plan, and by the worker where the matrix is only a
  # reference to a file (smaller than 16 MB or than the task's blocks: an
  # HDF5 matrix's pointers to its columns grow with its cells); otherwise a
  # task's blocks are read here and sent. A worker needs no names (a bad
  # value is reported from here), and a million cells' names alone weigh
  # some 70 MB, so the matrix goes without.
  sequential <- inherits(future::plan(), "sequential")
  sent <- data
  if (!sequential && data$kind == "delayed") dimnames(sent$values) <- NULL
  task_bytes <- 8 * per_task * plan$values / plan$count
  read_there <- sequential ||
    (data$kind == "delayed" && utils::object.size(sent$values) < max(2^24, task_bytes))
  piece <- if (read_there) {
    function(task) list(data = sent, plan = plan, blocks = tasks[[task]])
  } else {
    function(task) list(read = lapply(tasks[[task]], function(b) portable_block(read_block(data, plan, b))))
  }
  per_block <- block_garbage(plan, data$n, groups)
  # Adding a task's result here leaves that result and the previous sum
  # behind, whatever its blocks left where they were read (their own
  # collector sees to that); a full collection walks every object of this
  # process, ten million cells' names among them (over a second each), so
  # it comes as often as the results' garbage needs and no more often.
  collect <- garbage_collector(result_garbage(data$n, groups))
  combine <- function(total, part) {
    total <- add_crossprods(total, part)
    collect()
    total
  }
  total <- run_blocks(length(tasks), function(task) c(piece(task), list(groups = groups, per_block = per_block)),
                      cross_task, combine, checkpoint = checkpoint)
  bad <- total$bad
  if (!is.null(bad)) {
    stop_not_finite(bad$count, bad$value, bad$row, bad$col, dimnames(data$values))
  }
  if (is.list(total$G)) return(list(G = lapply(total$G, unname), sums = lapply(total$sums, unname)))
  list(G = unname(total$G), sums = unname(total$sums))
}

# The sum of one task's blocks' contributions, in block order.
cross_task <- function(piece) {
  total <- NULL
  collect <- garbage_collector(piece$per_block)
  count <- if (is.null(piece$read)) length(piece$blocks) else length(piece$read)
  for (k in seq_len(count)) {
    block <- if (is.null(piece$read)) {
      read_block(piece$data, piece$plan, piece$blocks[k])
    } else {
      restore_block(piece$read[[k]])
    }
    total <- add_crossprods(total, block_crossprod(block, piece$groups))
    rm(block)
    if (k < count) collect()
    interrupt_point()
  }
  total
}

# The bytes a block leaves behind: its values (and a sparse block's row
# indices), and about three n x n products per group of observations.
block_garbage <- function(plan, n, groups = NULL) {
  per_value <- if (plan$sparse) 12 else 8
  per_value * plan$values / plan$count + 3 * 8 * as.numeric(n)^2 * max(1, groups$count + isTRUE(groups$sets))
}

# The bytes adding a task's result leaves: the result and the previous sum,
# an n x n product per group of observations each.
result_garbage <- function(n, groups = NULL) {
  2 * 8 * as.numeric(n)^2 * max(1, groups$count + isTRUE(groups$sets))
}

# The decomposition (as fast_decomposition() returns it) from G, for data of
# m observations.
cross_decomposition <- function(G, m) {
  n <- ncol(G)
  eig <- eigen(G, symmetric = TRUE)
  lambda <- eig$values
  r <- gram_rank(lambda, m, n)
  keep <- seq_len(r)
  d <- lambda[keep] / if (r) lambda[1] else 1
  s <- sqrt(d)
  cluster <- cumsum(c(TRUE, -diff(d) > fast_tolerances$cluster))
  Vt <- t(eig$vectors[, keep, drop = FALSE])
  rm(eig)
  # A zero column of X is a zero row and column of G.
  Vt[, diag(G) == 0] <- 0
  list(Vt = Vt, s = s, d = d, r = r,
       cluster = cluster, clustered = anyDuplicated(cluster) > 0)
}
