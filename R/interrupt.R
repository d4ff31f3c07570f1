# Interrupts. R takes a pending interrupt (Ctrl-C) only at certain points,
# and a loop over BLAS calls in byte-compiled code may pass none of them for
# its whole run; Sys.sleep(0) is one, at no cost. Long loops call
# interrupt_point() between their steps, so that an interrupt stops them
# within about a step (a single LAPACK decomposition or BLAS product cannot
# be interrupted while it runs).
interrupt_point <- function() Sys.sleep(0)

# F %*% Vt in blocks of rows, each about 2^30 multiply-adds (a second or
# less on the reference BLAS, and large enough to run at the BLAS's full
# speed), with an interrupt point between them and progress shown as for
# the chunks.
block_product <- function(F, Vt) {
  nt <- nrow(F)
  size <- max(64L, as.integer(2^30 / max(1, as.numeric(ncol(F)) * ncol(Vt))))
  if (size >= nt) return(F %*% Vt)
  starts <- seq.int(1L, nt, by = size)
  with_progress_bar(length(starts), function() {
    progress <- progressr::progressor(steps = length(starts))
    out <- matrix(0, nt, ncol(Vt))
    for (start in starts) {
      rows <- start:min(nt, start + size - 1L)
      out[rows, ] <- F[rows, , drop = FALSE] %*% Vt
      progress()
      interrupt_point()
    }
    out
  })
}
