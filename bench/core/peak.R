# Peak resident memory of one call, in this fresh process:
#   Rscript bench/core/peak.R METHOD M N   (METHOD: core or bare)
# Prints the rise of VmHWM over the resident size just before the call, in MB.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("core", "methods.R"))
args <- bench_args
method <- args[1]
m <- as.integer(args[2])
n <- as.integer(args[3])
X <- make_data(m, n)
invisible(methods[[method]](X[1:5, 1:4], 3L))   # warm up: map every library first
res <- peak_rise(function() methods[[method]](X, 3L))
cat(sprintf("%.2f\n", res$mb))
