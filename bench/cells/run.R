# make bench-cells: the network of many cells. Simulated single-cell counts
# (Poisson on a low-rank log-rate, log1p, about 10% non-zero) stored as a
# dgCMatrix with cells in rows, at 1e5, 3e5 and 1e6 cells x 2000 genes.
# For each size, in a fresh process per measurement: pcNetwork(X, 3) and
# pcEdges(X, 3, top = 1e5) (the cross-product route) against one
# Matrix::crossprod(X), the floor of any pass over the data, and against the
# dense route pcNetwork(as.matrix(X), 3, route = "svd") where that fits;
# time and peak memory; on the reference BLAS and on OpenBLAS; sequential and
# multisession plans. Accuracy against the dense SVD route, and at sizes too
# large for it against the network of the R factor of a blockwise QR of X;
# squaring's accuracy on real expression data; where dense data should
# switch routes. Writes cells.md in the results directory; the data and the
# measurements made so far are kept in the cache directory.
#   Rscript bench/cells/run.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
K <- 3L
cores <- parallelly::availableCores()
w_max <- as.integer(min(15L, cores))

if (quick) {
  sizes <- c(3000, 6000, 12000)
  genes <- 300L
  top <- 1e4
  scaling_workers <- unique(pmin(w_max, c(2L, 4L)))
  route_ns <- c(100L, 200L)
  route_runs <- 3L
  qr_rows <- 1000L
  ref_dense_cells <- Inf        # the dense route on the reference BLAS: up to m n^2 cells
} else {
  sizes <- c(1e5, 3e5, 1e6)
  genes <- cells_genes
  top <- 1e5
  scaling_workers <- unique(pmin(w_max, c(2L, 4L, 8L)))
  route_ns <- c(500L, 1000L)
  route_runs <- 2L
  qr_rows <- 10000L
  # One svd() of 20000 x 2000 takes about 3.5 minutes on the reference BLAS's
  # one thread (m n^2 = 8e10), so at 1e5 cells it would take about 17.
  ref_dense_cells <- 1e11
}
route_ratios <- c(1, 1.5, 2, 4, 8)
report <- result_path("cells.md")
tmp <- tempfile("cells")
dir.create(tmp)
progress_file <- cache_path(sprintf("cells-measurements-%s.rds", if (quick) "quick" else "full"))
resume <- Sys.getenv("QUENLORIT_CELLS_RESUME") == "1" && file.exists(progress_file)
done <- if (resume) readRDS(progress_file) else list()

# The BLAS that R loads by default (as it is) and the other kind if
# installed (through R_LD_LIBRARY_PATH), OpenBLAS first.
setups <- blas_setups(c("OpenBLAS", "reference"), plain_default = TRUE)
# glibc hands every freed block of 64 kB or more straight back, so that the
# high-water mark counts live data.
run_child <- function(script, script_args, env = character()) {
  child_run(bench_path("cells", script), script_args, c(mmap_env, env))
}

human_s <- function(x) ifelse(is.na(x), "-", ifelse(x < 100, sprintf("%.1f s", x),
                              ifelse(x < 7200, sprintf("%.0f s (%.1f min)", x, x / 60), sprintf("%.1f h", x / 3600))))
human_mb <- function(x) ifelse(is.na(x), "-", ifelse(x < 1024, sprintf("%.0f MB", x), sprintf("%.2f GB", x / 1024)))
label_cells <- function(m) ifelse(m >= 1e5, sprintf("%.0e", m), format(m, big.mark = ","))

cat(sprintf("Many cells: %s cells x %d genes, K = %d, top = %g; %d cores, up to %d workers\n",
            paste(label_cells(sizes), collapse = ", "), genes, K, top, cores, w_max))
cat("Default BLAS:", blas_info()[["BLAS"]], "\nSetups:", paste(names(setups), collapse = ", "), "\n")

# The data
cat("Simulating (cached in ", cache_dir, "):\n", sep = "")
data_info <- do.call(rbind, lapply(sizes, function(m) {
  out <- child(bench_path("cells", "simulate.R"), c(m, genes, min(cores, 15L)), mmap_env)
  v <- as.numeric(strsplit(tail(out, 1), " ")[[1]])
  cat(sprintf("  %s cells: %s sparse (density %.3f), dense copy %s; %s%s\n", label_cells(m), human_mb(v[1]), v[2],
              human_mb(8 * m * genes / 2^20), human_s(v[3]), if (v[4] == 1) " (cached)" else ""))
  data.frame(m = m, sparse_mb = v[1], density = v[2], dense_mb = 8 * m * genes / 2^20)
}))

# One measurement in a fresh process; kept in the progress file so that an
# interrupted run can go on (QUENLORIT_CELLS_RESUME=1).
measure_one <- function(setup, what, m, plan) {
  key <- paste(setup, what, m, plan, sep = "|")
  out <- cache_path(sprintf("value-%s-%s-%s-%s.rds", setup, what, format(m, scientific = FALSE),
                                      sub(":", "", plan)))
  if (!is.null(done[[key]]) && isTRUE(done[[key]]$ok) && (what == "crossprod" || file.exists(out))) return(done[[key]])
  r <- run_child("measure.R", c(what, m, genes, plan, out, top), setups[[setup]])
  row <- data.frame(setup = setup, what = what, m = m, plan = plan, ok = r$ok,
                    seconds = NA_real_, peak_mb = NA_real_, before_mb = NA_real_,
                    workers_mb = NA_real_, worker_max_mb = NA_real_, blas = NA_character_, value = out)
  if (r$ok) {
    v <- as.numeric(strsplit(tail(r$out, 1), " ")[[1]])
    row[c("seconds", "peak_mb", "before_mb", "workers_mb", "worker_max_mb")] <- as.list(v)
    row$blas <- trimws(tail(r$out, 2)[1])
  } else {
    cat("    failed:", tail(r$out, 3), sep = "\n      ")
  }
  cat(sprintf("  %-9s %-9s %6s cells %-15s %s, peak +%s%s\n", setup, what, label_cells(m), plan,
              human_s(row$seconds), human_mb(row$peak_mb),
              if (!is.na(row$workers_mb) && row$workers_mb > 0) sprintf(" (workers +%s)", human_mb(row$workers_mb)) else ""))
  done[[key]] <<- row
  saveRDS(done, progress_file)
  row
}

cat("Measurements (one fresh process each):\n")
rows <- list()
dense_peak <- list()
for (setup in names(setups)) for (m in sizes) {
  ms <- sprintf("multisession:%d", w_max)
  rows[[length(rows) + 1]] <- measure_one(setup, "crossprod", m, "sequential")
  for (what in c("network", "edges")) for (plan in c("sequential", ms)) {
    # The reference BLAS's sequential edges at the largest size repeat its
    # sequential network's pass and are left out of the full run for time.
    if (!quick && setup != "OpenBLAS" && m == max(sizes) && what == "edges" && plan == "sequential") next
    rows[[length(rows) + 1]] <- measure_one(setup, what, m, plan)
  }
  if (m == max(sizes) && setup == "OpenBLAS") {
    for (w in setdiff(scaling_workers, w_max)) {
      rows[[length(rows) + 1]] <- measure_one(setup, "network", m, sprintf("multisession:%d", w))
    }
  }
  # The dense route where it fits: predicted from the peak at the previous
  # size (or as 3 dense copies), with room to spare.
  dense_mb <- 8 * m * genes / 2^20
  predicted <- if (!is.null(dense_peak[[setup]])) dense_peak[[setup]]$mb * m / dense_peak[[setup]]$m else 3 * dense_mb
  fits <- predicted < 0.8 * mem_available_mb()
  fast_enough <- setup == "OpenBLAS" || m * as.numeric(genes)^2 <= ref_dense_cells
  if (fits && fast_enough) {
    row <- measure_one(setup, "dense", m, "sequential")
    rows[[length(rows) + 1]] <- row
    if (row$ok) dense_peak[[setup]] <- list(mb = row$peak_mb, m = m)
  } else {
    cat(sprintf("  %-9s dense     %6s cells skipped: %s\n", setup, label_cells(m),
                if (!fits) sprintf("predicted peak %s does not fit", human_mb(predicted)) else
                  "one thread of the reference BLAS would take too long"))
  }
}
tab <- do.call(rbind, rows)
tab$workers <- as.integer(sub("sequential", "1", sub("multisession:", "", tab$plan)))
tab <- merge(tab, data_info, by = "m", sort = FALSE)

# Ratios within each setup and size against that setup's crossprod().
floor_s <- with(tab[tab$what == "crossprod", ], stats::setNames(seconds, paste(setup, m)))
tab$per_floor <- tab$seconds / floor_s[paste(tab$setup, tab$m)]
tab$per_sparse <- tab$peak_mb / tab$sparse_mb
tab$per_dense <- tab$peak_mb / tab$dense_mb

value_of <- function(setup, what, m, plan) {
  r <- tab[tab$setup == setup & tab$what == what & tab$m == m & tab$plan == plan & tab$ok, ]
  if (!nrow(r) || !file.exists(r$value[1])) return(NULL)
  readRDS(r$value[1])
}
rel <- function(a, b) max(abs(a - b)) / max(abs(b))

# Accuracy and agreement between plans, BLAS and with the edge list
cat("Agreement:\n")
ms_plan <- sprintf("multisession:%d", w_max)
acc <- list()
for (setup in names(setups)) for (m in sizes) {
  A <- value_of(setup, "network", m, "sequential")
  if (is.null(A)) next
  plans <- unique(tab$plan[tab$setup == setup & tab$m == m & tab$what == "network" & tab$plan != "sequential"])
  plan_diff <- max(vapply(plans, function(p) {
    B <- value_of(setup, "network", m, p)
    if (is.null(B)) NA_real_ else rel(B, A)
  }, 0), -Inf)
  E1 <- value_of(setup, "edges", m, "sequential")
  E2 <- value_of(setup, "edges", m, ms_plan)
  edges_plan <- if (!is.null(E1) && !is.null(E2))
    (if (identical(E1[, 1:2], E2[, 1:2])) max(abs(E1[[3]] - E2[[3]])) / max(abs(E1[[3]])) else Inf) else NA
  TE <- topEdges(A, top)
  edges_net <- if (!is.null(E1)) (if (identical(as.character(TE[[1]]), as.character(E1[[1]])) &&
                                      identical(as.character(TE[[2]]), as.character(E1[[2]])))
    max(abs(TE[[3]] - E1[[3]])) / max(abs(TE[[3]])) else Inf) else NA
  D <- value_of(setup, "dense", m, "sequential")
  if (is.null(D)) for (other in names(setups)) if (is.null(D)) D <- value_of(other, "dense", m, "sequential")
  other_blas <- setdiff(names(setups), setup)
  B2 <- if (length(other_blas)) value_of(other_blas[1], "network", m, "sequential")
  acc[[length(acc) + 1]] <- data.frame(setup = setup, m = m, plans = max(plan_diff, 0),
    edges_plans = edges_plan, edges_network = edges_net,
    vs_dense = if (!is.null(D)) rel(A, D) else NA, vs_other_blas = if (!is.null(B2)) rel(A, B2) else NA)
  a <- acc[[length(acc)]]
  cat(sprintf("  %-9s %6s cells: plans %s, edges across plans %s, edges = topEdges(network) %s, against dense svd %s, against the other BLAS %s\n",
              setup, label_cells(m), fmt_e(a$plans), fmt_e(a$edges_plans), fmt_e(a$edges_network),
              fmt_e(a$vs_dense), fmt_e(a$vs_other_blas)))
}
acc <- do.call(rbind, acc)

# The blockwise-QR reference at the largest size, on OpenBLAS with one
# thread per worker.
qr_setup <- if ("OpenBLAS" %in% names(setups)) "OpenBLAS" else names(setups)[1]
m_big <- max(sizes)
qr_file <- cache_path(sprintf("qr-reference-%s-%d.rds", format(m_big, scientific = FALSE), genes))
qr_failed <- paste0(qr_file, ".failed")
qr_note <- NULL
if (!file.exists(qr_file) && !(resume && file.exists(qr_failed))) {
  # Each worker holds a dense block of qr_rows cells and its QR (about four
  # copies); the main process holds the data and its transpose.
  per_worker_mb <- 4 * 8 * qr_rows * genes / 2^20
  spare_mb <- mem_available_mb() - 3 * data_info$sparse_mb[data_info$m == m_big]
  qr_workers <- as.integer(max(1, min(w_max, floor(spare_mb / per_worker_mb / 2))))
  cat(sprintf("QR reference at %s cells (%d workers)...\n", label_cells(m_big), qr_workers))
  r <- run_child("qr.R", c(m_big, genes, qr_workers, qr_rows, qr_file), setups[[qr_setup]])
  if (!r$ok) {
    cat("  failed:", tail(r$out, 5), sep = "\n    ")
    writeLines(tail(r$out, 5), qr_failed)
  }
}
if (!file.exists(qr_file) && file.exists(qr_failed)) {
  qr_note <- sprintf("The blockwise-QR reference at %s cells did not finish (%s); at that size the agreement shown is the one between the two BLAS only.",
                     label_cells(m_big), paste(trimws(readLines(qr_failed)), collapse = " "))
}
qr_ref <- if (file.exists(qr_file)) readRDS(qr_file)
qr_acc <- NULL
if (!is.null(qr_ref)) {
  qr_acc <- do.call(rbind, lapply(names(setups), function(setup) {
    A <- value_of(setup, "network", m_big, "sequential")
    if (is.null(A)) return(NULL)
    dimnames(A) <- NULL
    data.frame(setup = setup, vs_qr = rel(A, qr_ref$network),
               vs_rows = max(abs(A[qr_ref$sampled, ] - qr_ref$rows)) / max(abs(qr_ref$rows)),
               qr_vs_rows = max(abs(qr_ref$network[qr_ref$sampled, ] - qr_ref$rows)) / max(abs(qr_ref$rows)))
  }))
  D <- value_of(qr_setup, "dense", m_big, "sequential")
  qr_dense <- if (!is.null(D)) { dimnames(D) <- NULL; rel(qr_ref$network, D) } else NA
  cat(sprintf("  QR reference (%s): crossprod route against it %s; against %d exact rows %s; the reference's own rows %s%s\n",
              human_s(qr_ref$seconds), paste(sprintf("%s %s", qr_acc$setup, fmt_e(qr_acc$vs_qr)), collapse = ", "),
              length(qr_ref$sampled), paste(fmt_e(qr_acc$vs_rows), collapse = ", "), fmt_e(qr_acc$qr_vs_rows[1]),
              if (!is.na(qr_dense)) sprintf("; QR reference against dense svd %s", fmt_e(qr_dense)) else ""))
}

# Real data
cat("Real data, route crossprod against route svd:\n")
real_file <- file.path(tmp, "real.rds")
r <- run_child("real.R", real_file)
writeLines(grep("^  ", r$out, value = TRUE))
real <- if (r$ok && file.exists(real_file)) readRDS(real_file)
if (is.null(real)) cat("  no real data set installed (bash tools/setup.sh ALL Biobase HSMMSingleCell)\n")

# Route switch for dense data
cat(sprintf("Dense data, route svd against crossprod (median of %d):\n", route_runs))
route <- list()
for (setup in names(setups)) {
  f <- cache_path(sprintf("route-%s-%s.rds", setup, if (quick) "quick" else "full"))
  cat(" ", setup, "\n")
  if (resume && file.exists(f)) {
    route[[setup]] <- readRDS(f)
    rt <- route[[setup]]$table
    cat(sprintf("  n = %4d, m = %5d (%.1f n): svd %.3f s, crossprod %.3f s, svd/crossprod %.2f, agreement %.1e\n",
                rt$n, rt$m, rt$ratio, rt$svd, rt$crossprod, rt$speedup, rt$agree), sep = "")
    next
  }
  r <- run_child("route.R", c(f, route_runs, paste(route_ns, collapse = ","),
                                           paste(route_ratios, collapse = ",")), setups[[setup]])
  writeLines(grep("^  ", r$out, value = TRUE))
  if (r$ok) route[[setup]] <- readRDS(f)
}

# Targets, at the largest size with OpenBLAS (or what there is)
tg_setup <- if ("OpenBLAS" %in% names(setups)) "OpenBLAS" else names(setups)[1]
big <- tab[tab$setup == tg_setup & tab$m == m_big & tab$ok, ]
net_big <- big[big$what == "network", ]
best <- net_big[which.min(net_big$seconds), ]
seq_big <- net_big[net_big$plan == "sequential", ]
floor_big <- big$seconds[big$what == "crossprod"]
input_mb <- data_info$sparse_mb[data_info$m == m_big]
accuracy_at <- if (!is.null(qr_acc)) m_big else max(c(NA, acc$m[!is.na(acc$vs_dense)]), na.rm = TRUE)
accuracy_big <- if (!is.null(qr_acc)) max(qr_acc$vs_qr) else
  if (is.finite(accuracy_at)) max(acc$vs_dense[acc$m == accuracy_at], na.rm = TRUE) else NA
targets <- data.frame(
  target = c(sprintf("whole network of %s cells x %d genes in at most 10 minutes (%s, best plan)", label_cells(m_big), genes, tg_setup),
             "peak memory at most the sparse input plus 2 GB (the calling process: sequential; under the best plan)",
             "time at most twice one crossprod() (sequential; best plan)",
             "agreement within 1e-8 relative (against the SVD-accurate reference)"),
  measured = c(sprintf("%s (%s)", human_s(best$seconds), best$plan),
               sprintf("+%s sequential; +%s %s, its %s workers +%s in all (input %s)", human_mb(max(seq_big$peak_mb)),
                       human_mb(best$peak_mb), best$plan, best$workers, human_mb(best$workers_mb), human_mb(input_mb)),
               sprintf("%.2f sequential; %.2f %s", seq_big$seconds / floor_big, best$seconds / floor_big, best$plan),
               sprintf("%s (at %s cells)", fmt_e(accuracy_big), label_cells(accuracy_at))),
  status = c(met_word(best$seconds <= 600), met_word(max(seq_big$peak_mb) <= 2048 && best$peak_mb <= 2048),
             met_word(seq_big$seconds <= 2 * floor_big), met_word(accuracy_big <= 1e-8)),
  stringsAsFactors = FALSE)
if (quick) targets$target[1] <- sub("10 minutes", "10 minutes (quick sizes: not the real target)", targets$target[1])

# Projection to 1e7 cells. The sequential time is a fixed part (eigen(G),
# the downdates and the n^2 r product, independent of the cells) plus a pass
# over the cells proportional to their number (fitted over the sizes). On w
# workers the pass is a serial part (reading and sending blocks) plus a part
# that divides by w, fitted over the measured worker counts at the largest
# size.
seq_net <- tab[tab$setup == tg_setup & tab$what == "network" & tab$plan == "sequential" & tab$ok, ]
fit <- stats::lm(seconds ~ m, data = seq_net)
fixed <- max(0, unname(stats::coef(fit)[1]))
per_cell <- unname(stats::coef(fit)[2])
scal <- net_big[order(net_big$workers), c("workers", "seconds")]
scal$pass <- pmax(scal$seconds - fixed, 1e-3)
par_fit <- stats::lm(pass ~ I(1 / workers), data = scal)
serial <- max(0, unname(stats::coef(par_fit)[1]))
parallel_part <- unname(stats::coef(par_fit)[2])
scal$speedup <- scal$pass[scal$workers == 1] / scal$pass
project_m <- 1e7
grow <- project_m / m_big
proj_w <- c(1L, w_max, 4L * w_max)
proj <- data.frame(workers = proj_w,
                   seconds = fixed + grow * (serial + parallel_part / proj_w))
input_big_gb <- input_mb * grow / 1024

# The report
md <- c("# Many cells", "",
        sprintf("Produced by `make bench-cells`%s on %s; %d cores, %.0f GB of memory. K = %d, `top = %g`. Simulated single-cell counts: Poisson on a low-rank log-rate (gene baselines, library sizes, 4 factors), log1p, stored as a dgCMatrix with cells in rows, %d genes. One fresh `Rscript` per measurement, one run each; peak memory is the rise of the process's VmHWM over its resident size after loading the input (glibc returning freed blocks of 64 kB or more at once). Multisession workers get `OPENBLAS_NUM_THREADS=1`; the main process uses the BLAS's default threads.",
                if (quick) " (quick sizes)" else "", format(Sys.Date()), cores,
                mem_total_gb(),
                K, top, genes), "")
for (setup in names(setups)) {
  b <- unique(stats::na.omit(tab$blas[tab$setup == setup]))
  md <- c(md, sprintf("- %s: `%s`", setup, if (length(b)) b[1] else "?"))
}
md <- c(md, "", "## Data", "", "| cells | sparse size (object.size) | density | one dense copy |", "|---|---|---|---|",
        sprintf("| %s | %s | %.3f | %s |", label_cells(data_info$m), human_mb(data_info$sparse_mb), data_info$density,
                human_mb(data_info$dense_mb)), "")
call_label <- c(crossprod = "`Matrix::crossprod(X)`", network = "`pcNetwork(X, 3)`",
                edges = sprintf("`pcEdges(X, 3, top = %g)`", top), dense = "`pcNetwork(as.matrix(X), 3, route = \"svd\")`")
md <- c(md, "## Time and memory", "",
        "Time / crossprod is against one `Matrix::crossprod(X)` of the same data on the same BLAS. Peak is the calling process's rise; workers is the sum of the workers' rises.", "")
for (setup in names(setups)) {
  s <- tab[tab$setup == setup, ]
  s <- s[order(s$m, match(s$what, names(call_label)), s$workers), ]
  md <- c(md, sprintf("### %s", setup), "",
          "| cells | call | plan | time | time / crossprod | peak | peak / sparse input | peak / dense copy | workers |",
          "|---|---|---|---|---|---|---|---|---|",
          sprintf("| %s | %s | %s | %s | %s | %s | %s | %s | %s |", label_cells(s$m), call_label[s$what], s$plan,
                  ifelse(s$ok, human_s(s$seconds), "failed"), ifelse(is.na(s$per_floor), "-", sprintf("%.2f", s$per_floor)),
                  human_mb(s$peak_mb), ifelse(is.na(s$per_sparse), "-", sprintf("%.2f", s$per_sparse)),
                  ifelse(is.na(s$per_dense), "-", sprintf("%.3f", s$per_dense)),
                  ifelse(s$workers > 1, human_mb(s$workers_mb), "-")), "")
}
md <- c(md, "## Agreement", "",
        "max |a - b| / max |b| over the whole network. *plans*: every multisession plan against sequential; *edges*: `pcEdges()` across plans and against `topEdges(pcNetwork())`; *dense svd*: the cross-product route against `pcNetwork(as.matrix(X), 3, route = \"svd\")`; *other BLAS*: the same call on the other BLAS.", "",
        "| BLAS | cells | plans | edges, plans | edges vs network | vs dense svd | vs other BLAS |", "|---|---|---|---|---|---|---|",
        sprintf("| %s | %s | %s | %s | %s | %s | %s |", acc$setup, label_cells(acc$m), fmt_e(acc$plans), fmt_e(acc$edges_plans),
                fmt_e(acc$edges_network), fmt_e(acc$vs_dense), fmt_e(acc$vs_other_blas)), "")
if (!is.null(qr_ref)) {
  md <- c(md, sprintf("At %s cells the reference is the network of the %d x %d R factor of a blockwise QR of X (blocks of %d cells made dense on %d workers, then the stacked R factors refactored in groups; %s on %s), computed by `route = \"svd\"`, which never squares X. Its singular values span %.1e (s1 / s_min).", label_cells(m_big), genes, genes, qr_rows, if (is.null(qr_ref$workers)) w_max else qr_ref$workers, human_s(qr_ref$seconds), qr_setup, qr_ref$d[1] / min(qr_ref$d)), "",
                 "| BLAS | cross-product route vs QR reference | vs exact rows | QR reference vs exact rows |", "|---|---|---|---|",
                 sprintf("| %s | %s | %s (%d rows) | %s |", qr_acc$setup, fmt_e(qr_acc$vs_qr), fmt_e(qr_acc$vs_rows),
                         length(qr_ref$sampled), fmt_e(qr_acc$qr_vs_rows)),
                 "", sprintf("*Exact rows*: rows %s computed as the exact engine does, from `svd(R[, -i])`.",
                             paste(qr_ref$sampled, collapse = ", ")), "")
}
if (!is.null(qr_note)) md <- c(md, qr_note, "")
if (!is.null(real)) {
  md <- c(md, "### Real data", "",
          "`pcNetwork(X, 3, route = \"crossprod\")` against `route = \"svd\"`: the ALL leukaemia arrays (Bioconductor's ALL, 128 samples, log2 intensities) and the HSMM single-cell RNA-seq data (Bioconductor's HSMMSingleCell, 271 cells, log1p of FPKM), the most variable genes; *sparse input* is the same data as a dgCMatrix under `route = \"auto\"`.", "",
          "| data | m x n | density | s1 / s(K+1) | s1 / s_min | crossprod vs svd | sparse input vs svd |", "|---|---|---|---|---|---|---|",
          sprintf("| %s | %d x %d | %.2f | %.1f | %.1e | %s | %s |", real$data, real$m, real$n, real$density, real$kappa_K,
                  real$kappa, fmt_e(real$agree), fmt_e(real$agree_sparse)), "")
}
md <- c(md, "## Targets", "", "| target | measured | |", "|---|---|---|",
        sprintf("| %s | %s | %s |", targets$target, targets$measured, targets$status), "")
md <- c(md, "## Scaling with workers and a projection", "",
        sprintf("`pcNetwork(X, 3)` at %s cells on %s:", label_cells(m_big), tg_setup), "",
        "| workers | time | pass over the cells | pass speed-up |", "|---|---|---|---|",
        sprintf("| %d | %s | %s | %.2f |", scal$workers, human_s(scal$seconds), human_s(scal$pass), scal$speedup), "",
        sprintf("Fitted: a fixed part of %s (eigen of the %d x %d cross-product and the downdates, independent of the cells), a sequential pass of %.1f µs per cell (%.0f cells/s), and on w workers a pass of %s + %s / w per %s cells (the first part is the main process reading and sending blocks).",
                human_s(fixed), genes, genes, per_cell * 1e6, 1 / per_cell, human_s(serial), human_s(parallel_part), label_cells(m_big)), "",
        sprintf("Projected to %s cells (sparse input about %.0f GB, so a main process with that much memory or the data in an HDF5 file that the workers read):", label_cells(project_m), input_big_gb), "",
        "| workers | projected time |", "|---|---|",
        sprintf("| %d%s | %s |", proj$workers, ifelse(proj$workers > w_max, " (cluster plan, e.g. 4 machines of 15)", ""), human_s(proj$seconds)), "")
if (length(route)) {
  md <- c(md, "## Where dense data switch routes", "",
          sprintf("`pcNetwork(X, 3)` on dense simulated data (`make_data()`), m = ratio x n, route `\"svd\"` against `\"crossprod\"`, median of %d runs side by side in one process; *auto* is what `route_rule` (ratio %g, cells %g) picks.",
                  route_runs, Quenlorit:::route_rule$ratio, Quenlorit:::route_rule$cells), "")
  for (setup in names(route)) {
    rt <- route[[setup]]$table
    md <- c(md, sprintf("### %s", setup), "", "| n | m / n | m | svd | crossprod | svd / crossprod | agreement | auto |",
            "|---|---|---|---|---|---|---|---|",
            sprintf("| %d | %g | %d | %.3f s | %.3f s | %.2f | %s | %s |", rt$n, rt$ratio, rt$m, rt$svd, rt$crossprod, rt$speedup,
                    fmt_e(rt$agree), rt$auto), "")
  }
}
# (the section of cells/file.R, the cells read from disk, is kept)
writeLines(c(md, section_lines(report, "file")), report)
cat("\nTargets:\n")
for (j in seq_len(nrow(targets))) cat(sprintf("  %s: %s (%s)\n", targets$target[j], targets$measured[j], targets$status[j]))
cat(sprintf("Projection to %s cells: %s\n", label_cells(project_m),
            paste(sprintf("%d workers %s", proj$workers, human_s(proj$seconds)), collapse = ", ")))
cat("Wrote", report, "\n")
