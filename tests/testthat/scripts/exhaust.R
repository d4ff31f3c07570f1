# Child process for test-exhaustion.R. Measures its own address space once the
# package is loaded and warmed up, limits itself to that plus a headroom, then
# makes a call whose memory does not fit and reports how each attempt ended.
#   Rscript exhaust.R <neither|host-copy> <headroom MB>
args <- commandArgs(TRUE)
mode <- args[1]
headroom_mb <- as.numeric(args[2])
suppressPackageStartupMessages(library(Quenlorit))

vm_size_kb <- function() {
  line <- grep("^VmSize:", readLines("/proc/self/status"), value = TRUE)
  as.numeric(gsub("[^0-9]", "", line))
}
outcome <- function(expr) {
  tryCatch({ expr; "returned" }, error = function(e) {
    paste(class(e)[1], conditionMessage(e), sep = " | ")
  })
}

invisible(pcNetCoreRcpp(matrix(rnorm(12), 4, 3), 1L))
invisible(gc())
baseline_kb <- vm_size_kb()
limit <- (baseline_kb + headroom_mb * 1024) * 1024
rc <- system2("prlimit", c(sprintf("--pid=%d", Sys.getpid()), sprintf("--as=%.0f", limit)))
if (rc != 0) stop("prlimit failed")
cat(sprintf("baseline %.0f MB, limit %.0f MB\n", baseline_kb / 1024, limit / 2^20))

# "neither": the core's n x (n - 1) result alone is twice the headroom.
# "host-copy": the result (0.6 of the headroom) fits, its R copy does not.
n <- if (mode == "neither") ceiling(sqrt(2 * headroom_mb * 2^20 / 8)) else
  ceiling(sqrt(0.6 * headroom_mb * 2^20 / 8))
X <- matrix(seq_len(n) / n, 1, n)
cat(sprintf("n = %d, result %.0f MB\n", n, 8 * n * (n - 1) / 2^20))
cat("first:", outcome(pcNetCoreRcpp(X, 1L)), "\n")
cat("again:", outcome(pcNetCoreRcpp(X, 1L)), "\n")
small <- pcNetCoreRcpp(matrix(c(1, 2, 3, 5, 4, 1), 3, 2), 1L)
cat("small:", paste(dim(small), collapse = "x"), "\n")
cat("done\n")
