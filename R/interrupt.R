# Interrupts. R takes a pending interrupt (Ctrl-C) only at certain points,
# and a loop over BLAS calls in byte-compiled code may pass none of them for
# its whole run; Sys.sleep(0) is one, at no cost. Long loops call
# interrupt_point() between their steps, so that an interrupt stops them
# within about a step (a single LAPACK decomposition or BLAS product cannot
# be interrupted while it runs).
interrupt_point <- function() Sys.sleep(0)
