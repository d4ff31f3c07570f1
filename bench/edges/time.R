# Times of pcEdges() under the sequential plan and under multisession plans
# with several worker counts, side by side in this process; checks that every
# plan gives the sequential result, and reads each worker's peak memory. Also
# times small chunks, for the per-chunk cost in the projection. Run by
# bench/edges/run.R with one BLAS thread in the environment, which the
# workers inherit.
#   Rscript bench/edges/time.R OUT.rds M N TOP WORKERS SMALL_N CHUNK_SIZES
# WORKERS and CHUNK_SIZES are comma-separated lists.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
K <- 3L
args <- bench_args
out <- args[1]
m <- as.integer(args[2])
n <- as.integer(args[3])
top <- as.numeric(args[4])
workers <- as.integer(strsplit(args[5], ",")[[1]])
small_n <- as.integer(args[6])
chunk_sizes <- as.integer(strsplit(args[7], ",")[[1]])
# Workers are fresh R processes: they find the package through R_LIBS.
Sys.setenv(R_LIBS = paste(.libPaths(), collapse = .Platform$path.sep))

X <- sim_data(m, n)

# At a size where the whole matrix is cheap: the streamed edges against the
# edges of the whole network.
Xs <- sim_data(m, small_n, seed = 3)
small_top <- min(5000, small_n * (small_n - 1))
small_seq <- pcEdges(Xs, K, top = small_top)
small_consistent <- identical(small_seq, topEdges(pcNetwork(Xs, K), small_top))

# The part of the fast engine that does not grow as n^2: the SVD of X. And
# what a worker is sent: V and s, and the decomposition object the engine
# actually passes (the leading r rows of V', s, s^2 and the clusters of s^2).
s <- NULL
svd_s <- elapsed(function() s <<- svd(X))
r <- Quenlorit:::numerical_rank(s$d, dim(X))
vs_bytes <- as.numeric(utils::object.size(s$v[, seq_len(r), drop = FALSE]) +
                         utils::object.size(s$d[seq_len(r)]))
rm(s)
dec_bytes <- as.numeric(utils::object.size(Quenlorit:::fast_decomposition(X)))
chunk_rows <- Quenlorit:::chunk_size(n, r)

# The per-chunk cost: the same targets in chunks of the sizes the engine picks
# for larger n, against one chunk, sequential plan, on a small_n-column X,
# keeping as many edges as the large run (each chunk's edges are merged into
# those kept so far).
chunk_cost <- NULL
if (length(chunk_sizes)) {
  old <- options(quenlorit.chunk.size = NULL)
  Xc <- sim_data(m, small_n, seed = 4)
  cost_top <- min(top, small_n * (small_n - 1))
  one <- elapsed(function() pcEdges(Xc, K, top = cost_top))
  chunk_cost <- do.call(rbind, lapply(chunk_sizes, function(size) {
    options(quenlorit.chunk.size = size)
    t <- elapsed(function() pcEdges(Xc, K, top = cost_top))
    data.frame(size = size, chunks = ceiling(small_n / size), seconds = t, one_chunk = one,
               extra_per_target = (t - one) / small_n)
  }))
  options(old)
}

# Each worker's process id and resident size, after resetting its high-water
# mark; the futures sleep so that each occupies its own worker.
worker_status <- function(w, reset) {
  fs <- lapply(seq_len(w), function(j) future::future({
    Sys.sleep(1)
    st <- readLines("/proc/self/status")
    kb <- function(f) as.numeric(gsub("[^0-9]", "", grep(paste0("^", f, ":"), st, value = TRUE))) / 1024
    res <- c(pid = Sys.getpid(), rss = kb("VmRSS"), hwm = kb("VmHWM"))
    if (reset) cat("5", file = "/proc/self/clear_refs")
    res
  }, seed = NULL))
  do.call(rbind, lapply(fs, future::value))
}

old_plan <- future::plan()
rows <- list()
worker_peaks <- NULL
tryCatch({
  future::plan(future::sequential)
  E_seq <- NULL
  seq_s <- elapsed(function() E_seq <<- pcEdges(X, K, top = top))
  cat(sprintf("  sequential: %.1f s\n", seq_s))
  rows[[1]] <- data.frame(plan = "sequential", workers = 1L, startup = 0, seconds = seq_s,
                          identical = TRUE, small_identical = TRUE)
  for (w in workers) {
    # Starting the workers and loading the package in them is timed apart.
    startup_s <- elapsed(function() {
      future::plan(future::multisession, workers = w)
      invisible(pcEdges(Xs[, 1:50], K, top = 10))
    })
    before <- worker_status(w, reset = TRUE)
    E_w <- NULL
    w_s <- elapsed(function() E_w <<- pcEdges(X, K, top = top))
    after <- worker_status(w, reset = FALSE)
    same <- identical(E_w, E_seq)
    small_same <- identical(pcEdges(Xs, K, top = small_top), small_seq)
    future::plan(future::sequential)
    common <- intersect(before[, "pid"], after[, "pid"])
    rise <- after[match(common, after[, "pid"]), "hwm"] - before[match(common, before[, "pid"]), "rss"]
    worker_peaks <- rbind(worker_peaks, data.frame(workers = w, seen = length(common),
                                                   max_hwm = max(after[, "hwm"]), max_rise = max(rise)))
    cat(sprintf("  multisession, %2d workers: %.1f s (start-up %.1f s), speed-up %.2f, identical %s; worker peak %.0f MB (rise %.0f MB)\n",
                w, w_s, startup_s, seq_s / w_s, same && small_same, max(after[, "hwm"]), max(rise)))
    rows[[length(rows) + 1]] <- data.frame(plan = "multisession", workers = w, startup = startup_s,
                                           seconds = w_s, identical = same, small_identical = small_same)
    rm(E_w)
  }
}, finally = future::plan(old_plan))

saveRDS(list(m = m, n = n, top = top, rank = r, svd = svd_s, vs_bytes = vs_bytes,
             dec_bytes = dec_bytes, chunk_rows = chunk_rows, chunk_cost = chunk_cost,
             edges = nrow(E_seq), small_n = small_n, small_top = small_top,
             small_consistent = small_consistent, blas = blas_line(),
             cores = parallelly::availableCores(), times = do.call(rbind, rows),
             worker_peaks = worker_peaks),
        out)
