# Peak resident memory of one call, in this fresh process:
#   Rscript bench/lib/peak.R fast sim M N
#   Rscript bench/lib/peak.R fast ALL N
#   Rscript bench/lib/peak.R fast DATA      (DATA as bench_matrix() takes it)
#   Rscript bench/lib/peak.R edges sim M N TOP
# "fast" is pcNetwork(method = "fast"), "edges" is pcEdges(); both under the
# sequential plan, K = 3. Prints the rise of VmHWM over the resident size
# just before the call (MB) and the call's elapsed seconds, on one line.
# Started by bench/engines/ and bench/edges/ with peak_env.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
K <- 3L
args <- bench_args
what <- args[1]
X <- if (grepl(":", args[2], fixed = TRUE)) bench_matrix(args[2]) else
  if (args[2] == "ALL") all_data(as.integer(args[3])) else sim_data(as.integer(args[3]), as.integer(args[4]))
call <- switch(what,
  # the data as they are, whose working set the bounds count
  fast = function(Y, top) pcNetwork(Y, K, method = "fast", center = FALSE, scale = FALSE),
  edges = function(Y, top) pcEdges(Y, K, top = top, center = FALSE, scale = FALSE),
  stop("unknown call ", what))
top <- if (what == "edges") as.numeric(args[5]) else NA
invisible(call(X[1:10, 1:12], 20))   # warm up: load and map every library first
res <- peak_rise(function() call(X, top))
cat(sprintf("%.2f %.3f\n", res$mb, res$seconds))
