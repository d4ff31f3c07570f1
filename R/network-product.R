# The whole network's final product of the rows' factors F (nt x r) and V'
# (r x n), run so that an interrupt is taken within about a second and at
# the BLAS's full speed.
#
# One BLAS call cannot be interrupted, so a product that may take long runs
# in blocks with an interrupt point between them; but blocks cost speed, and
# what they cost depends on the BLAS. A threaded BLAS packs its factors for
# every call and runs narrow calls at a fraction of its speed: blocks of rows
# pack the whole of V' again each time (three times one call at 10,000 x
# 2000 x 10,000 on OpenBLAS), blocks of columns only F. The reference BLAS
# streams F once per column of the result: blocks of rows whose part of F
# stays in a cache run about twice as fast as one call, blocks of columns as
# fast. So:
#   - a product of at most `product_work$whole` multiply-adds (about a second
#     on the reference BLAS) is one call;
#   - a larger one is timed on probe blocks of columns, each twice as wide as
#     the one before (the first of `product_work$probe` multiply-adds and at
#     least 16 columns), until one takes `product_seconds$probe` or they
#     cover a 32nd of the columns. Where the whole would take under `whole`
#     seconds at the probes' best speed, it is one call and the probes are
#     dropped (keeping them would take a second copy of the result);
#   - otherwise the result is filled in place: the probes, then blocks of
#     about `seconds` each. Where the probes ran much faster as they widened
#     (a threaded BLAS), the blocks are of columns, and widen (up to four
#     times `seconds`) while wider ones run faster; otherwise a probe of
#     rows says whether blocks of rows run faster than columns.
# On the reference BLAS, and on any BLAS run on one thread, each entry of
# the result is the same dot product of a row of F and a column of V'
# whatever the blocks, so the result does not depend on them; a threaded
# BLAS splits its work by the shape of each call, and its last bits follow.

product_work <- list(whole = 2^31, probe = 2^24)
product_seconds <- list(probe = 0.25)
product_min_block <- 16L

block_product <- function(factors, Vt, seconds = 1, whole = 2) {
  if (as.numeric(nrow(factors)) * ncol(factors) * ncol(Vt) <= product_work$whole) return(factors %*% Vt)
  with_progress_bar(2L, function() blocked_product(factors, Vt, seconds, whole))
}

# The probes, the choice of one call, and the blocks, in one frame: the
# result is filled in place, which a second reference to it (another
# function's frame, a closure over this one) would turn into a copy. `by`
# ("rows" or "columns") sets the blocks instead of the probes. Temporaries
# are dropped by assigning NULL rather than by rm(): a frame that rm() has
# touched is not released when the function returns, so its binding of the
# result would stay, and the caller's first write into the result (the
# targets' own cells) would copy all of it.
blocked_product <- function(factors, Vt, seconds, whole, by = NULL) {
  nt <- nrow(factors)
  n <- ncol(Vt)
  per_column <- as.numeric(nt) * ncol(factors)
  # probes of columns, each twice the one before, up to a 32nd of them
  width <- max(1L, min(n %/% 32L, max(product_min_block, ceiling(product_work$probe / per_column))))
  probes <- list()
  done <- 0L
  rate <- Inf
  first_rate <- NULL
  repeat {
    cols <- seq.int(done + 1L, done + width)
    began <- clock()
    probes[[length(probes) + 1L]] <- factors %*% Vt[, cols, drop = FALSE]
    took <- seconds_since(began)
    rate <- min(rate, took / width)             # seconds per column
    if (is.null(first_rate)) first_rate <- rate
    done <- done + width
    interrupt_point()
    width <- 2L * width
    if (took >= product_seconds$probe || done >= n %/% 32L) break
  }
  if (n * rate < whole) {
    probes <- NULL
    interrupt_point()
    return(factors %*% Vt)
  }
  progress <- progressr::progressor(steps = 100L)
  shown <- 0
  out <- matrix(0, nt, n)
  at <- 0L
  for (k in seq_along(probes)) {
    out[, at + seq_len(ncol(probes[[k]]))] <- probes[[k]]
    at <- at + ncol(probes[[k]])
  }
  probes <- NULL
  rest <- seq.int(done + 1L, n)
  # (V' of the remaining columns is copied only for blocks of rows, which
  # each take all of them; blocks of columns take theirs from V')
  Vrest <- NULL
  # A BLAS that runs wide blocks of columns much faster than narrow ones
  # packs its factors for every call, and blocks of rows, which pack V'
  # again each time, would cost it dearly: it takes blocks of columns. On
  # another, a probe of rows says whether they are faster (the reference
  # BLAS runs rows whose factor stays in a cache about twice as fast).
  by_rows <- identical(by, "rows")
  if (if (is.null(by)) rate > 0.5 * first_rate else by_rows) {
    per_row <- rate * length(rest) / nt
    first <- seq_len(min(nt, max(product_min_block, ceiling(product_seconds$probe / per_row))))
    Vrest <- Vt[, rest, drop = FALSE]
    began <- clock()
    block <- factors[first, , drop = FALSE] %*% Vrest
    row_rate <- seconds_since(began) / length(first)
    out[first, rest] <- block
    block <- NULL
    interrupt_point()
    left <- nt - length(first)
    if (!left) return(out)
    if (is.null(by)) by_rows <- row_rate * left < 0.8 * rate * length(rest)
  }
  target <- seconds
  if (by_rows) {
    # blocks of rows, each of about `seconds`
    rate <- row_rate                                          # seconds per row
    start <- length(first) + 1L
    while (start <= nt) {
      rows <- seq.int(start, min(nt, start + units_in(target, rate) - 1L))
      began <- clock()
      block <- factors[rows, , drop = FALSE] %*% Vrest
      rate <- seconds_since(began) / length(rows)
      out[rows, rest] <- block
      block <- NULL
      start <- start + length(rows)
      shown <- progress_to(progress, shown, (as.numeric(done) * nt + (start - 1) * length(rest)) / (as.numeric(nt) * n))
      interrupt_point()
    }
  } else {
    # blocks of columns (the row probe's rows computed again with them), of
    # about `seconds` at first and longer (up to four times) while longer
    # blocks run faster, as a threaded BLAS's do
    Vrest <- NULL
    start <- 1L
    while (start <= length(rest)) {
      cols <- seq.int(start, min(length(rest), start + units_in(target, rate) - 1L))
      began <- clock()
      block <- factors %*% Vt[, rest[cols], drop = FALSE]
      now <- seconds_since(began) / length(cols)
      if (now < 0.9 * rate) target <- min(4 * seconds, 2 * target)
      rate <- now
      out[, rest[cols]] <- block
      block <- NULL
      start <- start + length(cols)
      shown <- progress_to(progress, shown, (done + start - 1) / n)
      interrupt_point()
    }
  }
  progress_to(progress, shown, 1)
  out
}

clock <- function() proc.time()[["elapsed"]]

# The seconds since `began`, at least the clock's millisecond, so that a
# rate taken from them is never zero.
seconds_since <- function(began) max(clock() - began, 1e-3)

# How many rows or columns a block of about `seconds` takes at `rate`
# seconds each (at least product_min_block).
units_in <- function(seconds, rate) as.integer(min(.Machine$integer.max, max(product_min_block, floor(seconds / rate))))

# Progress moved on to `fraction` of the product (in hundredths), from
# `shown`; the new position.
progress_to <- function(progress, shown, fraction) {
  now <- floor(100 * fraction)
  if (now > shown) progress(amount = now - shown)
  max(now, shown)
}
