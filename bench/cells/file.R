# make bench-cells, from disk: the simulated cells (bench/lib/cells.R)
# written block by block to an AnnData .h5ad file (bench/cells/h5ad.R), never
# held whole, and the network read from it: pcNetwork(readCells(FILE), 3) and
# pcEdges(readCells(FILE), 3, top = 1e5), sequential and on workers, in a
# fresh process each (bench/cells/measure.R), on OpenBLAS (one thread per
# worker). First the file's layout: a sample of cells written in each of a
# few chunkings and compressions, its size and the sequential network's time
# read from it, and the fastest layout used for the large files. Writes the
# "file" section of cells.md in the results directory; the files are kept in
# the cache directory (BENCH_CACHE), and removed with QUENLORIT_CELLS_CLEAN=1.
#   Rscript bench/cells/file.R [quick] [sizes=M,M,...] [workers=W] [sequential=no]
# sizes: cells (default 1e6,2e6; 1e7 is the full size, a file of about
# 24 GB); workers: the multisession workers (default: the cores not busy now,
# at most 15). The sequential plan runs at the smallest size only, after
# every size on the workers (sequential=no leaves it out).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
missing <- c("rhdf5", "HDF5Array")[!vapply(c("rhdf5", "HDF5Array"), requireNamespace, TRUE, quietly = TRUE)]
if (length(missing)) {
  cat("Cells from an .h5ad file: skipped,", paste(missing, collapse = " and "), "not installed\n")
  quit(save = "no")
}
source(bench_path("cells", "h5ad.R"))
arg <- function(key) {
  a <- grep(paste0("^", key, "="), bench_args, value = TRUE)
  if (length(a)) sub("^[^=]*=", "", a[1])
}
genes <- if (quick) 300L else cells_genes
sizes <- if (!is.null(arg("sizes"))) as.numeric(strsplit(arg("sizes"), ",")[[1]]) else if (quick) c(2e4, 4e4) else c(1e6, 2e6)
cores <- parallelly::availableCores()
busy <- as.numeric(scan("/proc/loadavg", what = "", n = 1, quiet = TRUE))
workers <- if (!is.null(arg("workers"))) as.integer(arg("workers")) else as.integer(max(2, min(15, cores - round(busy))))
with_sequential <- !identical(arg("sequential"), "no")
sample_cells <- if (quick) 1e4 else 1e5
top <- if (quick) 1e4 else 1e5
layouts <- data.frame(chunk = c(2^16, 2^18, 2^20, 2^16, 2^18, 2^20), level = rep(c(0L, 1L), each = 3))
report <- result_path("cells.md")
setups <- blas_setups(c("OpenBLAS", "reference"), plain_default = TRUE)
setup <- names(setups)[1]
human_mb <- function(x) ifelse(is.na(x), "-", ifelse(x < 1024, sprintf("%.0f MB", x), sprintf("%.2f GB", x / 1024)))
label <- function(m) sprintf("%.0e", m)
h5_file <- function(m, layout) {
  cache_path(sprintf("cells-%s-x-%d-chunk%d-gzip%d.h5ad", format(m, scientific = FALSE), genes,
                     as.integer(layout$chunk), layout$level))
}

# Written in a child on every core (the simulation is the slow part), unless
# the cache holds it.
write_file <- function(m, layout) {
  f <- h5_file(m, layout)
  if (file.exists(f)) return(list(path = f, simulate = NA, write = NA, cached = TRUE))
  tmp <- paste0(f, ".part")
  out <- child(bench_path("cells", "write-h5ad.R"), c(tmp, m, genes, layout$chunk, layout$level, min(cores, 15L)))
  v <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  file.rename(tmp, f)
  list(path = f, simulate = v[2], write = v[3], cached = FALSE)
}

measure <- function(what, path, plan) {
  r <- child_run(bench_path("cells", "measure.R"), c(what, paste0("file:", path), genes, plan, tempfile(), top),
                 c(mmap_env, setups[[setup]]))
  if (!r$ok) {
    cat("    failed:", tail(r$out, 3), sep = "\n      ")
    return(c(seconds = NA, peak = NA, before = NA, workers = NA, worker_max = NA))
  }
  stats::setNames(as.numeric(strsplit(tail(r$out, 1), " ")[[1]]), c("seconds", "peak", "before", "workers", "worker_max"))
}

need_gb <- 12 * 0.1 * genes * max(sizes) / 2^30 * 1.1
free_gb <- as.numeric(system2("df", c("-k", "--output=avail", shQuote(dirname(cache_path("x")))), stdout = TRUE)[2]) / 2^20
cat(sprintf("Cells from an .h5ad file: %s cells x %d genes on %s; %d workers (%d cores, load %.1f); disk free %.0f GB, largest file about %.1f GB\n",
            paste(label(sizes), collapse = ", "), genes, setup, workers, cores, busy, free_gb, need_gb))
if (need_gb * 1.2 > free_gb) stop("not enough disk for the largest file", call. = FALSE)

# The layout: a sample of cells in each chunking and compression
cat(sprintf("Layouts, %s cells (network read from the file, sequential):\n", label(sample_cells)))
# (kept in the cache: QUENLORIT_CELLS_RESUME=1 takes them from there)
layout_file <- cache_path(sprintf("file-layouts-%s-x-%d.rds", format(sample_cells, scientific = FALSE), genes))
lay <- if (Sys.getenv("QUENLORIT_CELLS_RESUME") == "1" && file.exists(layout_file)) readRDS(layout_file) else
  do.call(rbind, lapply(seq_len(nrow(layouts)), function(i) {
    w <- write_file(sample_cells, layouts[i, ])
    t <- measure("network", w$path, "sequential")
    row <- data.frame(chunk = layouts$chunk[i], level = layouts$level[i], size_mb = file.size(w$path) / 2^20,
                      write = w$write, seconds = t[["seconds"]], peak = t[["peak"]])
    cat(sprintf("  chunk %7d values, gzip %d: %s, written in %s s, network %.1f s, peak +%s\n", row$chunk, row$level,
                human_mb(row$size_mb), fmt_s(row$write), row$seconds, human_mb(row$peak)))
    row
  }))
saveRDS(lay, layout_file)
# The fastest; or, among those within 10% of its time (one run each, so
# about the noise of a shared machine), the smallest file.
near <- lay[lay$seconds <= 1.1 * min(lay$seconds), ]
best <- near[which.min(near$size_mb), c("chunk", "level")]
cat(sprintf("Chosen: chunk %d, gzip %d\n", as.integer(best$chunk), best$level))
# The same cells in memory (the cached dgCMatrix), for what reading the file costs.
invisible(child(bench_path("cells", "simulate.R"), c(sample_cells, genes, min(cores, 15L)), mmap_env))
r <- child_run(bench_path("cells", "measure.R"), c("network", sample_cells, genes, "sequential", tempfile()),
               c(mmap_env, setups[[setup]]))
in_memory <- if (r$ok) as.numeric(strsplit(tail(r$out, 1), " ")[[1]])[1:2] else c(NA, NA)
cat(sprintf("  in memory (dgCMatrix): network %.1f s, peak +%s\n", in_memory[1], human_mb(in_memory[2])))

# The section as measured so far (written after each measurement, so that an
# interrupted run leaves what it measured).
call_of <- c(network = "`pcNetwork(readCells(f), 3)`", edges = sprintf("`pcEdges(readCells(f), 3, top = %g)`", top))
write_report <- function(tab) {
  md <- c("## From disk: an .h5ad file", "",
        sprintf("Produced by `make bench-cells` (`cells/file.R`%s) on %s; %d cores, load average %.1f at the start; %s in the main process, one thread in each worker. The simulated cells above (`cells.R`, density about 0.1), written block by block to an AnnData file (`cells/h5ad.R`: `X` a csr_matrix group, 64-bit `indptr`, `obs` and `var` indexes), never held whole; the network read from it with `readCells()`, a fresh process per measurement, peak memory as above (the main process's rise over its resident size with the file opened, and the sum and largest of the workers' rises).",
                if (quick) ", BENCH=quick sizes" else "", format(Sys.Date()), cores, busy, setup), "",
        sprintf("Layout: %s cells written in each chunking (values per chunk of `data` and `indices`) and compression; the network read from each, sequential.", label(sample_cells)), "",
        md_table(c("chunk (values)", "gzip level", "file", "written in", "network, sequential", "peak"),
                 as.integer(lay$chunk), lay$level, human_mb(lay$size_mb), paste(fmt_s(lay$write), "s"),
                 paste(fmt_s(lay$seconds), "s"), human_mb(lay$peak)), "",
        sprintf("The same cells in memory (the dgCMatrix of `cells.R`): %s s, peak %s. The large files are written with the fastest layout, or with the smallest file among those within 10%% of its time (one run each): chunks of %d values, gzip level %d (simulation on up to 15 processes, writing in the main one; a cached file shows no times).",
                fmt_s(in_memory[1]), human_mb(in_memory[2]), as.integer(best$chunk), best$level), "",
        md_table(c("cells", "file", "entries", "simulated in", "written in"),
                 label(written$m), human_mb(written$size_mb), format(written$entries, big.mark = ","),
                 paste(fmt_s(written$simulate), "s"), paste(fmt_s(written$write), "s")), "",
        md_table(c("cells", "file", "call", "plan", "time", "per 10^6 cells", "peak (main)", "workers (sum, largest)"),
                 label(tab$m), human_mb(tab$size_mb), call_of[tab$what], tab$plan, paste(fmt_s(tab$t), "s"),
                 paste(fmt_s(tab$per_million), "s"), human_mb(tab$peak),
                 sprintf("%s, %s", human_mb(tab$workers), human_mb(tab$worker_max))),
        "")
  write_section(report, "file", md, header = c("# Many cells", ""))
}

# The large files in that layout: the network and the edges on the workers
# at each size, then the network sequential at the smallest size.
rows <- list()
files <- list()
written <- NULL
record <- function(m, what, plan) {
  path <- files[[label(m)]]$path
  size_mb <- file.size(path) / 2^20
  t <- measure(what, path, plan)
  rows[[length(rows) + 1]] <<- data.frame(m = m, what = what, plan = plan, size_mb = size_mb, t = t[["seconds"]],
                                          per_million = t[["seconds"]] / (m / 1e6), peak = t[["peak"]],
                                          before = t[["before"]], workers = t[["workers"]], worker_max = t[["worker_max"]])
  r <- rows[[length(rows)]]
  write_report(do.call(rbind, rows))
  cat(sprintf("    %-8s %-16s %7.1f s (%.1f s per 10^6 cells), peak +%s over %s, workers +%s (largest +%s)\n",
              what, plan, r$t, r$per_million, human_mb(r$peak), human_mb(r$before), human_mb(r$workers),
              human_mb(r$worker_max)))
}
ms <- sprintf("multisession:%d", workers)
for (m in sizes) {
  w <- write_file(m, best)
  files[[label(m)]] <- w
  entries <- rhdf5::h5ls(w$path)
  entries <- as.numeric(entries$dim[entries$group == "/X" & entries$name == "data"])
  written <- rbind(written, data.frame(m = m, size_mb = file.size(w$path) / 2^20, entries = entries,
                                       simulate = w$simulate, write = w$write))
  cat(sprintf("  %s cells: %s%s\n", label(m), human_mb(file.size(w$path) / 2^20),
              if (w$cached) " (cached)" else sprintf(", simulated in %.0f s, written in %.0f s", w$simulate, w$write)))
  record(m, "network", ms)
  record(m, "edges", ms)
}
if (with_sequential) record(min(sizes), "network", "sequential")
if (Sys.getenv("QUENLORIT_CELLS_CLEAN") == "1") for (w in files) unlink(w$path)

cat("Wrote the file section of", report, "\n")
