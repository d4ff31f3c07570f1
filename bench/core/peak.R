# Peak resident memory of one call, in this fresh process:
#   Rscript bench/peak.R METHOD M N   (METHOD: core or bare)
# Prints the rise of VmHWM over the resident size just before the call, in MB.
source("bench/common.R")
args <- commandArgs(TRUE)
method <- args[1]
m <- as.integer(args[2])
n <- as.integer(args[3])
X <- make_data(m, n)
invisible(methods[[method]](X[1:5, 1:4], 3L))   # warm up: map every library first
invisible(gc())
cat("5", file = "/proc/self/clear_refs")   # resets VmHWM to the current RSS
before <- status_mb("VmRSS")
invisible(methods[[method]](X, 3L))
cat(sprintf("%.2f\n", status_mb("VmHWM") - before))
