# chooseK()'s held-out errors: for each fold, the errors at K = 1 ... Kmax
# of the network fitted without it, on the SVD route from the fold's
# training data, on the cross-product route from the folds' cross-products.
# The downdates' leading Kmax roots (downdate.R) give the coefficients at
# every K as running sums; targets the guard rejects take theirs from the
# SVD of their reduced matrix's middle factor (SVD route, reduced-svd.R)
# where that is accurate, and otherwise from their own decomposition. Each
# fold is one object of its route (fold-basis.R), which one loop body reads.

# The Kmax x F held-out errors of the targets of `selection`, on the route the
# fast engine would take (the SVD route for method = "exact").
fold_errors <- function(data, selection, labels, Kmax, method, route, standard, sample = FALSE,
                        cache = NULL) {
  route <- if (method == "exact") "svd" else choose_route(data, route)
  # the regulators' columns first, then those of the other targets
  sides <- target_sides(selection)
  nR <- length(selection$regulators)
  if (selection$given) data <- subset_variables(data, sides$kept)
  layout <- list(nR = nR, own = sides$own, others = nR + seq_along(sides$outside),
                 sample = sample)
  errors <- if (route == "svd") {
    svd_fold_errors(dense_data(data), labels, Kmax, method, layout, standard, cache)
  } else {
    cross_fold_errors(data, labels, Kmax, layout, standard, cache)
  }
  # (the folds' columns are gathered by vapply(), which gives a vector where
  # Kmax = 1)
  matrix(errors, nrow = Kmax)
}

# The Kmax x F held-out errors on the SVD route: each fold's training data
# standardised (and the held-out data with the training means and spreads),
# each fold's decomposition taken from the data's (fold_decomposition(),
# kept in `cache` for a later curve over a wider range and for the network
# after it); the held-out observations enter through T = X_test V S, and
# each target's residuals are formed explicitly. A fold's means and spreads
# come from sums over the data (fold_statistics()), and its standardised
# rows are formed only for the paths that need them whole (a fold decomposed
# on its own, targets computed one by one, targets outside the regulators);
# otherwise only the held-out rows of the targets are (svd_fold()). `layout`
# places the regulators (columns 1 ... nR), the targets among them (`own`)
# and the other targets (`others`).
svd_fold_errors <- function(X, labels, Kmax, method, layout, standard, cache = NULL) {
  R <- seq_len(layout$nR)
  tell <- choice_teller(cache)
  whole <- if (method == "fast") data_decomposition(X, R, standard, cache)
  sums <- if (!is.null(cache$sums)) cache$sums else data_sums(X, isTRUE(standard$center))
  if (!is.null(cache)) cache$sums <- sums
  if (!is.null(cache) && is.null(cache$folds)) cache$folds <- vector("list", labels$count)
  folds <- fold_runner(svd_fold_builder(X, labels$fold, sums, standard, whole, layout, Kmax), function(f) NULL,
                       layout, Kmax, labels$count, "folds", cache)
  fold_loop(labels, Kmax, layout, folds, tell = tell)
}

# The teller of the choice that `cache` belongs to (a new one without).
choice_teller <- function(cache) {
  if (is.null(cache)) return(stage_teller())
  if (is.null(cache$tell)) cache$tell <- stage_teller()
  cache$tell
}

# The decomposition of the data's standardised regulators (columns R of X),
# with its scores, as the network takes it; kept in `cache` (an environment,
# where given), for the folds of a wider range and for the network.
data_decomposition <- function(X, R, standard, cache = NULL) {
  if (!is.null(cache$whole)) return(cache$whole)
  stats <- standard_statistics(X, standard)
  Xs <- apply_standard(X, stats)
  whole <- fast_decomposition(if (ncol(Xs) == length(R)) Xs else Xs[, R, drop = FALSE], scores = TRUE)
  whole$spread <- stats$spread[R]
  if (!is.null(cache)) cache$whole <- whole
  whole
}

# Fold `test`'s decomposition for the curve, its V' only at the targets'
# columns `own` (column j of dec$Vt is target own[j]'s), the held-out
# products T of HR and, with `Kmax`, the regulators' Kmax leading loadings
# L (where the fold has that many): from the data's decomposition `whole`
# where the fold's spreads `spread` (NULL unscaled) allow it, and otherwise
# from the SVD of the training regulators XR. `zero` flags XR's columns that
# are all zero and `shape` is its dimensions; given, XR and HR are read only
# where the fold is decomposed on its own.
training_decomposition <- function(whole, XR, HR, test, standard, spread, own, Kmax = NULL,
                                   zero = colSums(XR != 0) == 0, shape = dim(XR)) {
  ratio <- if (!is.null(spread)) whole$spread / spread
  if (is.null(ratio) || max(ratio) <= fold_spread_ratio * min(ratio)) {
    fold <- fold_decomposition(whole, !test, isTRUE(standard$center), ratio, shape)
    dec <- fold[c("s", "d", "r", "cluster", "clustered")]
    dec$Vt <- fold_columns(fold, whole, own, zero[own])
    L <- if (!is.null(Kmax) && Kmax <= fold$r) t(fold_columns(fold, whole, seq_along(zero), zero, seq_len(Kmax)))
    return(list(dec = dec, T = fold_projections(fold, whole, test), L = L))
  }
  dec <- fast_decomposition(XR)
  T <- (HR %*% t(dec$Vt)) * rep(dec$s, each = nrow(HR))
  L <- if (!is.null(Kmax) && Kmax <= dec$r) t(dec$Vt[seq_len(Kmax), , drop = FALSE])
  dec$Vt <- dec$Vt[, own, drop = FALSE]
  list(dec = dec, T = T, L = L)
}

# The folds' Kmax held-out errors, each fold's (fold_curve()) from the
# object that `folds` (fold_runner()) builds for it (fold-basis.R), under one
# progress bar of the folds, which names the fold it is in ("choosing K:
# fold 3 of 5"; the bars of the stages within a fold do not show); in a
# script, a message says what the choice is doing once it has run a few
# seconds (tell(), from stage_teller(), which a cache keeps for the whole
# choice). Under a plan with workers the folds are tasks of their own, run
# side by side, their errors and what they add to the cache collected in
# fold order.
fold_loop <- function(labels, Kmax, layout, folds, tell = stage_teller()) {
  count <- labels$count
  phase_of <- function(f) sprintf("choosing K: fold %d of %d", f, count)
  run <- function() {
    progress <- progressr::progressor(steps = count)
    quiet <- options(quenlorit.progress = FALSE)
    on.exit(options(quiet))
    errors <- matrix(0, Kmax, count)
    finished <- function(f) {
      progress(message = phase_of(f))
      tell(sprintf("choosing K by %d-fold cross-validation: fold %d of %d done", count, f, count))
    }
    if (runs_here()) {
      for (f in seq_len(count)) {
        progress(amount = 0, message = phase_of(f))
        errors[, f] <- with_phase(phase_of(f), fold_curve(folds$here(f), layout, Kmax))
        finished(f)
      }
    } else {
      progress(amount = 0, message = sprintf("choosing K: %d folds on the workers", count))
      run_tasks(seq_len(count), in_process = FALSE, here = NULL,
        there = function(f) list(task = folds$task, input = folds$input(f)),
        deliver = function(f, value, remote) {
          errors[, f] <<- value$errors
          folds$keep(f, value$kept)
          finished(f)
        },
        limit = available_workers(), what = "fold")
    }
    errors
  }
  with_progress_bar(count, run)
}

# The folds of a route for fold_loop(): `build(f, cache, piece)` builds fold
# f's object from the fold's own data `piece(f)` (NULL where the builder
# holds all it needs), keeping its pieces in `cache` (its lists `slots`).
# here(f) builds it in this process with the choice's cache. A worker's task
# builds it with a cache of its own, given what the choice's cache already
# has of the fold, and returns the fold's errors with what its cache then
# holds of it, which keep() puts into the choice's cache for a wider range
# and the network after the choice. `build` is a closure over only what
# every fold needs (svd_fold_builder(), gram_fold_builder()), so that a
# future sends that and the fold's piece but nothing else.
fold_runner <- function(build, piece, layout, Kmax, count, slots, cache) {
  list(here = function(f) build(f, cache, piece(f)),
       task = fold_task(build, layout, Kmax, count, slots),
       input = function(f) list(f = f, kept = if (!is.null(cache)) fold_pieces(cache, slots, f), piece = piece(f)),
       keep = function(f, kept) {
         if (is.null(cache)) return(invisible())
         for (slot in slots) if (!is.null(kept[[slot]])) cache[[slot]][[f]] <- kept[[slot]]
       })
}

fold_task <- function(build, layout, Kmax, count, slots) {
  force(build)
  force(layout)
  force(Kmax)
  force(count)
  force(slots)
  function(input) {
    f <- input$f
    cache <- new.env(parent = emptyenv())
    for (slot in slots) {
      cache[[slot]] <- vector("list", count)
      if (!is.null(input$kept[[slot]])) cache[[slot]][[f]] <- input$kept[[slot]]
    }
    # (the stages within a fold show no bar of their own)
    errors <- progressr::without_progress(fold_curve(build(f, cache, input$piece), layout, Kmax))
    list(errors = errors, kept = fold_pieces(cache, slots, f))
  }
}

# What `cache` holds of fold f, by its lists `slots`.
fold_pieces <- function(cache, slots, f) lapply(stats::setNames(slots, slots), function(slot) cache[[slot]][[f]])

# The Kmax held-out errors of one fold (`fold`, from svd_fold() or
# gram_fold()), summed over the targets of `layout`: those among the
# regulators from the fold's decomposition, the others from its shared
# loadings.
fold_curve <- function(fold, layout, Kmax) {
  among <- layout
  among$own <- fold$targets
  errors <- own_errors(among, fold$dec, Kmax, fold$heldout, fold$own_errors, fold$leave)
  if (length(layout$others)) errors <- errors + fold$outside_errors()
  errors
}

# The Kmax x F held-out errors on the cross-product route: one pass gives the
# cross-product (and column sums) of each fold's observations; fold f is
# fitted from the sum of the others', and its held-out errors are quadratic
# forms in its own.
cross_fold_errors <- function(data, labels, Kmax, layout, standard, cache = NULL) {
  # the folds' cross-products and decompositions do not depend on Kmax: a
  # `cache` (an environment) keeps them for a later curve over a wider range
  # (and the data's, their sum, is kept for the network after them)
  tell <- choice_teller(cache)
  parts <- if (!is.null(cache$parts)) {
    cache$parts
  } else {
    with_phase("choosing K: the folds' cross-products", cross_product(data, groups = labels))
  }
  tell(sprintf("choosing K by %d-fold cross-validation: the folds' cross-products summed", labels$count))
  total <- Reduce(`+`, parts$G)
  sums <- Reduce(`+`, parts$sums)
  if (!is.null(cache)) {
    cache$parts <- parts
    cache$cross <- list(G = total, sums = sums)
    if (is.null(cache$decompositions)) cache$decompositions <- vector("list", labels$count)
    if (is.null(cache$held)) cache$held <- vector("list", labels$count)
  }
  sizes <- tabulate(labels$fold, labels$count)
  folds <- fold_runner(gram_fold_builder(total, sums, sizes, list(m = data$m, names = data$names), layout,
                                         standard, Kmax, labels$count),
                       function(f) list(G = parts$G[[f]], sums = parts$sums[[f]]), layout, Kmax, labels$count,
                       c("decompositions", "held"), cache)
  fold_loop(labels, Kmax, layout, folds, tell = tell)
}

# The Kmax held-out errors of one fold's targets among the regulators
# (layout$own), summed: from the downdates of the fold's decomposition `dec`
# (curve_chunks(), on the held-out products that heldout() makes), and for
# the targets they reject, or for all where Kmax exceeds the fold's rank,
# from their own decompositions (own(i): target i's errors), unless the
# rejected may be left out of a sampled curve (`leave`).
own_errors <- function(layout, dec, Kmax, heldout, own, leave) {
  one_by_one <- function(targets) {
    rowSums(matrix(vapply(targets, function(i) {
      interrupt_point()
      own(i)
    }, numeric(Kmax)), Kmax))
  }
  if (is.null(dec) || Kmax > dec$r) return(one_by_one(layout$own))
  run <- curve_chunks(layout$own, dec, Kmax, heldout())
  run$errors + if (leave && left_few(run$fallback, layout)) 0 else one_by_one(run$fallback)
}

# A sample of targets (K = "auto", layout$sample) estimates the curve, and a
# target the fold's decomposition does not resolve may be left out of it
# where its own would cost more than its share of the fold (rank above
# sampled_rank: an r x r SVD or an eigendecomposition per target): the
# errors of every K are then summed over the same targets, so the curve
# compares K with K as before. Where the fold would keep none of them, they
# are all computed.
sampled_rank <- 500

leaves_rejected <- function(layout, fold_rank) isTRUE(layout$sample) && fold_rank > sampled_rank

left_few <- function(rejected, layout) length(rejected) < length(layout$own)

# The held-out errors of the targets `targets` (columns of the regulators),
# chunk by chunk under the future plan, summed in target order, and the
# targets to be computed one by one.
curve_chunks <- function(targets, dec, Kmax, heldout) {
  if (!length(targets)) return(list(errors = numeric(Kmax), fallback = integer()))
  size <- chunk_size(length(targets), dec$r * Kmax)
  gather <- function(kept, chunk, ...) cbind(kept, chunk$errors)
  groups <- run_chunks(length(targets), size, curve_targets, gather, dec = dec, Kmax = Kmax,
                       heldout = heldout, targets = targets, r = dec$r * Kmax)
  errors <- do.call(cbind, lapply(groups, `[[`, "folded"))
  list(errors = rowSums(matrix(errors, Kmax)),
       fallback = sort(unlist(lapply(groups, `[[`, "fallback"))))
}

curve_targets <- function(idx, targets, ...) curve_errors(targets[idx], ...)

# The held-out errors at K = 1 ... Kmax, summed over a chunk of targets, from
# the downdates' leading Kmax roots: the coefficients at K are
# h_K = sum_{k <= K} (w_k'z / mu_k) w_k, and with T = X_test V S the
# prediction of target t is T h_K - x_t z'h_K (its own cell of the network
# is zero). Targets whose roots are not all well determined (the guard's
# tests at every K), or whose leading eigenvalues include uncoupled ones, are
# returned as fallback; on the SVD route (`heldout` holds T), a gap below
# guard_gap passes where the roots' residuals show it still determines the
# subspace (resolved_gaps()), and the targets still rejected take h_K from
# the SVD of their reduced matrix's middle factor where that is accurate
# (reduced-svd.R), so that only the rest are returned. As in the network's
# rows, the roots of the targets whose poles fit a split into near and far
# (far_poles()) take the far poles' terms from their moments, which makes
# each iteration cost the near poles alone; the far rows of w_k are
# z_j / (d_j - mu_k), formed once at each root.
curve_errors <- function(targets, dec, Kmax, heldout, ...) {
  down <- downdates(targets, dec, Kmax)
  far <- far_poles(down, Kmax)
  if (is.null(far)) return(curve_part(targets, down, NULL, dec, Kmax, heldout))
  if (length(far$cols) == length(targets)) return(curve_part(targets, down, far, dec, Kmax, heldout))
  rest <- seq_along(targets)[-far$cols]
  fitted <- curve_part(targets[far$cols], downdate_columns(down, far$cols), far, dec, Kmax, heldout)
  plain <- curve_part(targets[rest], downdate_columns(down, rest), NULL, dec, Kmax, heldout)
  list(errors = fitted$errors + plain$errors, fallback = c(fitted$fallback, plain$fallback))
}

# The numbers of the roots' coefficients that curve_part() multiplies by the
# held-out factor in one product (32 MB).
curve_block <- 2^22

# curve_errors() for the downdates `down` of `targets`, with their far poles `far`
# (NULL: every pole's terms summed).
curve_part <- function(targets, down, far, dec, Kmax, heldout) {
  tol <- fast_tolerances
  direct <- !is.null(heldout$T)
  roots <- leading_roots(down, Kmax, far)
  mu <- roots$mu
  lambda <- mu[seq_len(Kmax), , drop = FALSE]
  following <- rbind(mu[-c(1, Kmax + 1), , drop = FALSE], next_eigenvalue(roots, Kmax))
  following[is.na(following)] <- 0
  ok <- roots$converged & colSums(is.na(lambda)) == 0
  uncoupled <- uncoupled_components(dec, down$coupled, down$deflated)
  if (any(uncoupled)) ok <- ok & !uncoupled_leading(uncoupled, dec$d, following[Kmax, ])
  determined <- determined_gaps(lambda, following, roots, down, dec, resolve = direct, ok)
  ok <- ok & colSums(!determined | is.na(determined)) == 0
  good <- which(ok)

  # The iteration's sums at each leading root of the good targets (Kmax x
  # targets): their vectors' orthogonality follows from them. (Where no
  # target passed, a root's vectors may be missing.)
  if (length(good)) {
    at_good <- lapply(roots$vectors, function(vk) match(good, vk$cols))
    at <- function(name) {
      t(matrix(vapply(seq_len(Kmax), function(k) roots$vectors[[k]][[name]][at_good[[k]]],
                      numeric(length(good))), length(good), Kmax))
    }
    sums <- list(total = at("total"), slope = at("slope"), magnitude = at("magnitude"))
    keep <- which(orthogonal_by_sums(lambda[, good, drop = FALSE], sums, nrow(down$Zc),
                                     tol$guard_orthogonality))
    good <- good[keep]
  }
  rejected <- setdiff(seq_along(targets), good)
  rescued <- integer()
  if (direct && length(rejected) && !isTRUE(heldout$leave_rejected)) {
    reduced <- reduced_svd_components(targets[rejected], dec, Kmax, heldout$shape)
    rescued <- rejected[reduced$ok]
  }

  errors <- numeric(Kmax)
  cols <- c(good, rescued)
  if (length(cols)) {
    Z <- down$Z[, good, drop = FALSE]
    Zc <- down$Zc[, good, drop = FALSE]
    h <- matrix(0, nrow(down$Z), length(cols))
    if (direct) {
      y <- heldout$X[, targets[cols], drop = FALSE]
    } else {
      Mt <- heldout$M[, heldout$column[targets[cols]], drop = FALSE]
      g <- heldout$g[targets[cols]]
    }
    # The held-out products P h_K (P = T, or Q on the cross-product route)
    # grow by P times each root's coefficients; the roots of a group, as
    # many as keep their coefficients to about curve_block numbers, take
    # theirs in one product.
    left <- if (direct) heldout$T else heldout$Q
    Ph <- matrix(0, nrow(left), length(cols))
    width <- max(1L, curve_block %/% (nrow(h) * length(cols)))
    group <- list()
    own_factor <- 1
    for (k in seq_len(Kmax)) {
      hk <- b <- NULL
      if (length(good)) {
        v <- roots$vectors[[k]]$v[, at_good[[k]][keep], drop = FALSE]
        if (!is.null(far)) {
          v <- rbind(v, down$Zc[far$far, good, drop = FALSE] /
                          (down$dc[far$far] - rep(mu[k, good], each = length(far$far))))
        }
        # w_k'z / |w_k|^2 from the sums at the root: z'v = total, |v|^2 =
        # slope; and z'h grows by coef z'v
        total <- sums$total[k, keep]
        coef <- total / (mu[k, good] * sums$slope[k, keep])
        hk <- expand_clusters(v * rep(coef, each = nrow(v)), Z, Zc, dec)
        b <- coef * total
      }
      if (length(rescued)) {
        hk <- cbind(hk, matrix(reduced$C[, k, reduced$ok], nrow(down$Z)))
        b <- c(b, reduced$b[k, reduced$ok])
      }
      own_factor <- own_factor + b
      group[[length(group) + 1L]] <- list(k = k, hk = hk, own = own_factor)
      if (length(group) < width && k < Kmax) next
      product <- left %*% do.call(cbind, lapply(group, `[[`, "hk"))
      for (j in seq_along(group)) {
        step <- group[[j]]
        Ph <- Ph + product[, (j - 1L) * length(cols) + seq_along(cols), drop = FALSE]
        h <- h + step$hk
        errors[step$k] <- if (direct) {
          sum((y * rep(step$own, each = nrow(y)) - Ph)^2)
        } else {
          sum(step$own^2 * g - 2 * step$own * colSums(Mt * h) + colSums(h * Ph))
        }
      }
      group <- list()
    }
  }
  list(errors = errors, fallback = targets[setdiff(rejected, rescued)])
}
