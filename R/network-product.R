# The whole network's final product of the rows' factors and V', run so that
# an interrupt is taken within about a second.

# factors %*% Vt in blocks of rows, with an interrupt point between them and
# progress shown as for the chunks. Blocks are sized by time: the first is
# about 2^30 multiply-adds (at least 256 rows), each next one takes about a
# second at the speed the last one ran, so that an interrupt is taken within
# about a second. Where the first block shows that the whole product takes
# under `whole` seconds, it is one call instead: each block's product
# packs the whole of V' again, which costs a threaded BLAS some tenths of its
# time, while on the reference BLAS blocks of rows that fit the cache run
# about twice as fast as one call. The rows' values do not depend on the
# blocks (each is its row of the factors times V'), so neither does the result.
block_product <- function(factors, Vt, seconds = 1, whole = 2) {
  nt <- nrow(factors)
  per_row <- max(1, as.numeric(ncol(factors)) * ncol(Vt))
  size <- max(256, floor(2^30 / per_row))
  if (size >= nt) return(factors %*% Vt)
  with_progress_bar(2L, function() {
    progress <- progressr::progressor(steps = nt)
    out <- NULL
    start <- 1
    while (start <= nt) {
      rows <- start:min(nt, start + size - 1)
      began <- proc.time()[["elapsed"]]
      block <- factors[rows, , drop = FALSE] %*% Vt
      took <- proc.time()[["elapsed"]] - began
      if (is.null(out)) {
        if (took * nt / length(rows) < whole) {
          # (computed again whole: binding the first block to the rest
          # would take two copies of the result)
          rm(block)
          interrupt_point()
          out <- factors %*% Vt
          progress(amount = nt)
          break
        }
        out <- matrix(0, nt, ncol(Vt))
      }
      out[rows, ] <- block
      rm(block)
      size <- if (took > 0) min(max(64, floor(size * seconds / took)), 16 * size) else 16 * size
      start <- start + length(rows)
      progress(amount = length(rows))
      interrupt_point()
    }
    out
  })
}
