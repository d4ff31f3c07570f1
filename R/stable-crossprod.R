# The resamples of stableEdges() on the cross-product route. Rather than
# reading each resample's observations anew, one pass over the data sums the
# cross-products X_S'X_S (and the column sums) of several resamples S at
# once, as overlapping sets of observations coded in the bits of one label
# per observation (block_crossprod()), together with the whole data's X'X;
# the second half S^c of a pair is the whole minus its first half:
#
#   X_{S^c}' X_{S^c} = X'X - X_S' X_S,   and likewise for the column sums.
#
# Each resample's network starts from its cross-product (pc_fast(gram = )),
# which is what its task sends to a worker: n^2 numbers, never the
# resample's observations. With complementary pairs the data are read once
# per `sets_per_pass()` pairs, not once per resample; a pass holds its
# sets' cross-products and the whole's, (sets + 1) n^2 numbers, within
# gram_pass_memory bytes (and at least two of them). Each process of the
# pass holds several such sums at once: a worker its running sum, a block's
# and their total (3), this process its running sum, a task's, their total
# and what a collection has yet to free (6); with `workers` workers (each
# process on its own under the sequential plan) the sets are as many as fit
# in half of what memory is `available` (NA: unknown, no bound), so that a
# pass on many workers reads the data more often rather than fill memory.

gram_pass_memory <- 2^29
gram_pass_sets <- 30L        # the bits of a label, an integer

sets_per_pass <- function(n, workers = if (runs_here()) 0L else available_workers(),
                          available = available_memory()) {
  gram <- 8 * as.numeric(n)^2
  by_memory <- if (is.na(available)) Inf else floor(available / 2 / (gram * (3 * workers + 6))) - 1
  as.integer(max(1, min(gram_pass_sets, floor(gram_pass_memory / gram) - 1, by_memory)))
}

# The passes over the data, each as the groups of resamples it serves
# (stable_layout(), increasing) and prepare(), which makes the pass and
# returns piece(b), the input of resample b's network. On the cross-product
# route of the fast engine, a pass serves whole groups, as many as
# sets_per_pass() allows (one at least): it sums the cross-products of
# their subsamples, or of the first half of their pairs, whose complements
# follow; the whole data's cross-product is kept in `whole` (an
# environment) for the whole network. Otherwise there is one pass that
# reads nothing: each piece is the resample's observations.
resample_passes <- function(front, plan, route, whole, groups) {
  if (route != "crossprod" || front$method != "fast") {
    piece <- function(b) list(data = subset_observations(front$data, resample_rows(plan, b)))
    return(list(list(groups = seq_along(groups), prepare = function() piece)))
  }
  direct <- function(g) if (plan$pairs) groups[[g]][groups[[g]] %% 2L == 1L] else groups[[g]]
  sets <- sets_per_pass(front$data$n)
  passes <- list()
  for (g in seq_along(groups)) {
    last <- length(passes)
    if (last && length(direct(g)) + sum(lengths(lapply(passes[[last]], direct))) <= sets) {
      passes[[last]] <- c(passes[[last]], g)
    } else {
      passes[[last + 1L]] <- g
    }
  }
  lapply(passes, function(served) {
    batch <- unlist(lapply(served, direct))
    list(groups = served, prepare = function() gram_pieces(front$data, plan, batch, whole))
  })
}

# One pass over the data for the resamples `batch`: their cross-products
# and the whole's, and the pieces of those resamples and their complements.
gram_pieces <- function(data, plan, batch, whole) {
  label <- integer(data$m)
  for (k in seq_along(batch)) {
    rows <- resample_rows(plan, batch[k])
    label[rows] <- label[rows] + as.integer(2^(k - 1L))
  }
  parts <- cross_product(data, groups = list(label = label, count = length(batch), sets = TRUE))
  rm(label)
  all <- length(batch) + 1L
  whole$gram <- list(G = parts$G[[all]], sums = parts$sums[[all]])
  shape <- variables_only(data)
  function(b) {
    complement <- is_complement(plan, b)
    k <- match(if (complement) b - 1L else b, batch)
    gram <- list(G = parts$G[[k]], sums = parts$sums[[k]])
    if (complement) gram <- list(G = parts$G[[all]] - gram$G, sums = parts$sums[[all]] - gram$sums)
    shape$m <- if (complement) plan$m - plan$size else plan$size
    list(data = shape, gram = gram)
  }
}

# The description of the data's variables without their observations, for
# a network computed from a cross-product given beforehand.
variables_only <- function(data) {
  list(kind = "dense", values = matrix(0, 0, data$n, dimnames = list(NULL, data$names)), by_row = TRUE,
       m = data$m, n = data$n, names = data$names, label = data$label)
}
