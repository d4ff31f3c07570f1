# make bench-edges: pcEdges() on many simulated variables, streamed chunk by
# chunk: time and peak memory against the n x n matrix it avoids; sequential
# against multisession plans, one BLAS thread per process; data moved to the
# workers and a projection to 10^5 and 10^6 variables. Writes the "edges"
# section of engines.md in the results directory.
#   Rscript bench/edges/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
K <- 3L
m <- if (quick) 100L else 500L
n <- if (quick) 2000L else 20000L
top <- if (quick) 1e4 else 1e5
small_n <- if (quick) 300L else 1000L
cores <- parallelly::availableCores()
# 2 workers, then doubling up to the cores available, and all of them.
workers <- if (quick) 2L else {
  w <- 2^seq_len(max(1, floor(log2(cores))))
  sort(unique(as.integer(c(2, w[w <= cores], cores))))
}
workers <- workers[workers >= 2]
project_n <- c(1e5, 1e6)
# The chunk sizes the engine picks at the projected sizes (r = m there).
engine_chunk <- function(N, r) Quenlorit:::chunk_size(N, r)
project_chunks <- vapply(project_n, function(N) engine_chunk(N, min(m, N)), 0L)

cat(sprintf("pcEdges(X, K = %d, top = %g), X simulated, %d x %d; %d cores available\n", K, top, m, n, cores))
tmp <- tempfile("edges", fileext = ".rds")
writeLines(child(bench_path("edges", "time.R"), c(tmp, m, n, top, paste(workers, collapse = ","), small_n,
                                         paste(project_chunks, collapse = ",")), one_thread_env))
res <- readRDS(tmp)
unlink(tmp)
tm <- res$times
seq_s <- tm$seconds[1]
tm$speedup <- seq_s / tm$seconds
tm$per_worker <- tm$speedup / tm$workers
# The SVD of X runs on the main process before any chunk; the speed-up of the
# rest, the chunk phase, is what more workers can improve.
tm$chunk_speedup <- (seq_s - res$svd) / (tm$seconds - res$svd)
wp <- res$worker_peaks

cat("Peak memory, sequential plan (fresh process):\n")
peak <- as.numeric(strsplit(tail(child(bench_path("lib", "peak.R"), c("edges", "sim", m, n, top), peak_env), 1), " ")[[1]])
peak_bytes <- peak[1] * 2^20
nn_bytes <- 8 * n^2
x_bytes <- 8 * m * n
cat(sprintf("  %.1f MB (%.1f s); the n x n matrix would be %.2f GB, %.1f times as much; X is %.1f MB\n",
            peak[1], peak[2], nn_bytes / 1e9, nn_bytes / peak_bytes, x_bytes / 2^20))

human_s <- function(x) ifelse(x < 120, sprintf("%.0f s", x), ifelse(x < 7200, sprintf("%.0f min", x / 60),
                                                                 sprintf("%.1f h", x / 3600)))
human_b <- function(x) ifelse(x < 2^30, sprintf("%.0f MB", x / 2^20), sprintf("%.1f GB", x / 2^30))
pow10 <- function(x) sprintf("10^%d", round(log10(x)))

# On paper. Time: the SVD at fixed m grows as n; the rest of the measured
# sequential time is taken as the n^2 r term (the chunk products and edge
# selection); smaller chunks add the measured extra cost per target. On w
# workers that part divides by the best measured speed-up of the chunk phase.
# Memory per worker: the decomposition it is sent (8 n r bytes) plus the
# chunk's working set, whose size the engine bounds independently of n
# (measured as a worker's peak rise less its decomposition).
r <- res$rank
c_prod <- (seq_s - res$svd) / (n^2 * r)
par_rows <- tm[tm$plan != "sequential", ]
best <- par_rows[which.max(par_rows$chunk_speedup), ]
dec_bytes <- if (is.na(res$dec_bytes)) res$vs_bytes else res$dec_bytes
worker_rise <- if (!is.null(wp)) max(wp$max_rise) * 2^20 else NA
chunk_set <- max(0, worker_rise - dec_bytes)
cc <- res$chunk_cost
proj <- do.call(rbind, lapply(seq_along(project_n), function(j) {
  N <- project_n[j]
  R <- min(m, N)
  extra <- if (!is.null(cc)) max(0, cc$extra_per_target[cc$size == project_chunks[j]][1]) else 0
  svd_N <- res$svd * N / n
  rest <- c_prod * N^2 * R + extra * N
  data.frame(N = N, r = R, chunk = project_chunks[j], chunks = ceiling(N / project_chunks[j]),
             extra = extra * N, sequential = svd_N + rest, parallel = svd_N + rest / best$chunk_speedup,
             dec_bytes = dec_bytes * (N * R) / (n * r), worker_bytes = dec_bytes * (N * R) / (n * r) + chunk_set,
             nn_bytes = 8 * N^2, x_bytes = 8 * m * N)
}))
cat(sprintf("Sent to each worker (one future per worker, running its consecutive chunks): decomposition %s (V and s alone %s)\n",
            human_b(dec_bytes), human_b(res$vs_bytes)))
for (i in seq_len(nrow(proj))) {
  cat(sprintf("  projection n = %s: %s sequential, %s on %d workers; %s sent to and held by each worker; n x n would be %s\n",
              pow10(proj$N[i]), human_s(proj$sequential[i]), human_s(proj$parallel[i]), best$workers,
              human_b(proj$worker_bytes[i]), human_b(proj$nn_bytes[i])))
}

all_identical <- all(tm$identical & tm$small_identical)
seq_row <- tm$plan == "sequential"
wp_cell <- function(w) {
  if (is.null(wp) || !(w %in% wp$workers)) return("-")
  x <- wp[wp$workers == w, ]
  sprintf("%.0f (rise %.0f)%s", x$max_hwm, x$max_rise, if (x$seen < w) sprintf(", %d of %d seen", x$seen, w) else "")
}
md <- c("## Streamed edges: `pcEdges()`", "",
        sprintf("Produced by `make bench-edges`%s on %s; %d cores available; %s in every process (OPENBLAS_NUM_THREADS=1, OMP_NUM_THREADS=1 in the environment the workers inherit).",
                if (quick) " (BENCH=quick sizes)" else "", format(Sys.Date()), cores, res$blas),
        sprintf("X: %d observations x %d simulated variables (4 strong directions plus noise), numerical rank %d; `pcEdges(X, K = %d, top = %g)` returns %d edges, in %s chunk(s) of up to %s targets. Each time is one call; all plans run in one process one after the other; starting the workers (and loading the package in them) is timed apart.",
                m, n, r, K, top, res$edges,
                if (is.na(res$chunk_rows)) "?" else format(ceiling(n / res$chunk_rows)),
                if (is.na(res$chunk_rows)) "?" else format(res$chunk_rows)), "",
        "| plan | workers | time (s) | speed-up | speed-up per worker | speed-up of the chunk phase | identical to sequential | worker start-up (s) | largest worker peak, VmHWM (MB) |",
        "|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s | %d | %s | %.2f | %.2f | %.2f | %s | %s | %s |", tm$plan, tm$workers, fmt_s(tm$seconds), tm$speedup,
                tm$per_worker, tm$chunk_speedup, ifelse(seq_row, "-", ifelse(tm$identical & tm$small_identical, "yes", "**no**")),
                ifelse(seq_row, "-", fmt_s(tm$startup)), vapply(tm$workers, wp_cell, "")), "",
        sprintf("Every plan gives the sequential data frame exactly (`identical()`), at n = %d and on a %d x %d matrix with top = %d: %s. There `pcEdges()` is also identical to `topEdges(pcNetwork(X, K), top)`: %s. The SVD of X (%.1f s when timed alone) runs on the main process before the chunks; *speed-up of the chunk phase* leaves it out of both times. A worker's peak is its VmHWM during the call (reset just before it), without a fixed mmap threshold, so an upper bound; *rise* is that less its resident size before the call.",
                n, m, res$small_n, res$small_top, if (all_identical) "yes" else "**no**",
                if (res$small_consistent) "yes" else "**no**", res$svd), "",
        "Memory, sequential plan: VmHWM rise of a fresh process during the call, glibc's mmap threshold fixed at 64 kB so freed blocks leave the resident set at once.", "",
        "| n | peak (MB) | X (MB) | n x n matrix avoided (GB) | n x n bytes / peak bytes |",
        "|---|---|---|---|---|",
        sprintf("| %d | %.1f | %.1f | %.2f | %.1f |", n, peak[1], x_bytes / 2^20, nn_bytes / 1e9, nn_bytes / peak_bytes), "",
        sprintf("Data moved: `pcEdges()` runs one future per worker, each over a contiguous group of chunks, so the decomposition goes to each worker once, not with every chunk: %s at n = %d, r = %d (`object.size()` of V and s alone: %s, i.e. 8 n r bytes). X itself is not sent. Under the sequential plan nothing is moved.",
                human_b(dec_bytes), n, r, human_b(res$vs_bytes)), "")
if (!is.null(cc)) {
  md <- c(md, paste0(sprintf("Per-chunk cost (sequential, %d x %d matrix, top = %g): one chunk %.2f s; ", m, res$small_n,
                             min(top, res$small_n * (res$small_n - 1)), cc$one_chunk[1]),
                     paste(sprintf("chunks of %d targets (%d chunks) %.2f s, %.2f ms more per target", cc$size, cc$chunks,
                                   cc$seconds, 1000 * cc$extra_per_target), collapse = "; "), "."), "")
}
md <- c(md,
        sprintf("Projection on paper, m = %d (r = %d), from this run: the SVD of X took %.1f s and grows as n at fixed m; the rest of the sequential time, %.1f s, is taken as the n^2 r term (%.2e s per unit of n^2 r); the engine's smaller chunks at larger n add the measured extra per target; on workers that part divides by the best measured speed-up of the chunk phase (%.2f with %d workers). Memory per worker: the decomposition (8 n r bytes) plus the chunk working set, %s here (largest worker rise less the decomposition), which the chunk size keeps from growing with n.",
                m, r, res$svd, seq_s - res$svd, c_prod, best$chunk_speedup, best$workers, human_b(chunk_set)), "",
        sprintf("| n | targets per chunk | time, sequential | time, %d workers | of which smaller chunks | sent to and held by each worker | memory per worker | X | n x n matrix (not built) |", best$workers),
        "|---|---|---|---|---|---|---|---|---|",
        sprintf("| %s | %d | %s | %s | %s | %s | %s | %s | %s |", pow10(proj$N), proj$chunk, human_s(proj$sequential),
                human_s(proj$parallel), human_s(proj$extra), human_b(proj$dec_bytes), human_b(proj$worker_bytes),
                human_b(proj$x_bytes), human_b(proj$nn_bytes)),
        "")
write_engines_section("edges", md)
cat("Wrote the edges section of", engines_report(), "\n")
