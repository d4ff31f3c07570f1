# The automatic K on many sparse cells: the default `pcEdges(X, top = 1e4)`
# against the same call at the K it chose, on 10^5 simulated cells x 2000
# genes (bench/lib/cells.R, log1p counts, a dgCMatrix; the cross-product
# route), each BLAS in a fresh process of its own, and where the time of the
# choice goes (elapsed seconds inside the package's stages: the one pass
# over the data, the folds' eigendecompositions, their held-out products, the
# curve's roots and errors, the network after the choice).
#   Rscript bench/autok/cells.R [cells=1e5] [runs=1]
# Writes autok-cells.md in the results directory.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))

arg <- function(name, default) {
  hit <- grep(paste0("^", name, "="), bench_args, value = TRUE)
  if (length(hit)) sub(paste0("^", name, "="), "", hit[1]) else default
}
cells <- as.numeric(arg("cells", "1e5"))
runs <- as.integer(arg("runs", "1"))

# Stages timed inside the calls: elapsed seconds of the outermost call of
# each (a stage called within another is counted in both).
stages <- c(pass = "cross_product", folds = "cross_decomposition", curve = "curve_chunks",
            roots = "leading_roots", network = "pc_fast")

if ("child" %in% bench_args) {
  X <- cells_data(cells, cores = min(10L, parallel::detectCores()))
  ns <- asNamespace("Quenlorit")
  spent <- new.env()
  depth <- new.env()
  for (f in stages) local({
    f <- f
    original <- get(f, ns)
    spent[[f]] <- 0
    depth[[f]] <- 0
    wrapped <- function(...) {
      depth[[f]] <- depth[[f]] + 1
      started <- proc.time()[["elapsed"]]
      on.exit({
        depth[[f]] <- depth[[f]] - 1
        if (depth[[f]] == 0) spent[[f]] <- spent[[f]] + proc.time()[["elapsed"]] - started
      })
      original(...)
    }
    unlockBinding(f, ns)
    assign(f, wrapped, ns)
    lockBinding(f, ns)
  })
  take <- function() {
    v <- vapply(stages, function(f) spent[[f]], 0)
    for (f in stages) spent[[f]] <- 0
    v
  }
  invisible(suppressMessages(pcEdges(X[1:2000, 1:50], top = 10)))
  take()
  for (r in seq_len(runs)) {
    auto <- seconds(e <- suppressMessages(pcEdges(X, top = 1e4)))
    inside_auto <- take()
    K <- attr(e, "K")
    fixed <- seconds(pcEdges(X, K, top = 1e4))
    inside_fixed <- take()
    cat("row", auto, fixed, K, inside_auto, inside_fixed, "\n")
  }
  cat("blas", blas_line(), "\n")
  quit(save = "no")
}

setups <- blas_setups()
rows <- list()
for (blas in names(setups)) {
  r <- child_run(bench_path("autok", "cells.R"), c("child", sprintf("cells=%g", cells), sprintf("runs=%d", runs)),
                 setups[[blas]])
  if (!r$ok) stop(paste(c(blas, utils::tail(r$out, 5)), collapse = "\n"), call. = FALSE)
  v <- child_rows(r$out, "row")
  v <- v[nrow(v), ]
  s <- length(stages)
  rows[[blas]] <- list(auto = v[1], fixed = v[2], K = v[3], inside = v[3 + seq_len(s)], fixed_inside = v[3 + s + seq_len(s)],
                       line = sub("^blas ", "", grep("^blas ", r$out, value = TRUE)))
  cat(sprintf("%s: default %.1f s, at K = %d %.1f s, ratio %.2f\n", blas, v[1], v[3], v[2], v[1] / v[2]))
}
fmt_row <- function(x) paste(sprintf("%.1f", x), collapse = " | ")
md <- c("# K = \"auto\" on many sparse cells", "",
        sprintf("Written by `Rscript bench/autok/cells.R` on %s at commit `%s`; %d cores; load average %s at the end. %g simulated cells x %d genes (`bench/lib/cells.R`, log1p counts, a dgCMatrix, the cross-product route); each BLAS in a fresh process (the reference BLAS on one thread, OpenBLAS with its default threads), the last of %d run(s).",
                format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                paste(system2("git", c("-C", shQuote(package_root), "rev-parse", "--short", "HEAD"), stdout = TRUE), collapse = ""),
                parallel::detectCores(), scan("/proc/loadavg", what = "", n = 1, quiet = TRUE), cells, cells_genes, runs), "",
        "*default*: `pcEdges(X, top = 1e4)` (K = \"auto\"); *at its K*: `pcEdges(X, K, top = 1e4)` with the K it chose. The stages are elapsed seconds inside the package's functions during the default call: *pass* `cross_product()` (the folds' cross-products in one pass), *fold eigen* `cross_decomposition()` (each fold's n x n eigendecomposition, and the network's own), *curve* `curve_chunks()` (each fold's held-out products and the sampled targets' roots and errors), of which *roots* `leading_roots()` (the network's rows' roots too), *network* `pc_fast()` (the network after the choice).", "",
        "| BLAS | K | default (s) | at its K (s) | default / at its K | pass | fold eigen | curve | roots | network |",
        "|---|---|---|---|---|---|---|---|---|---|",
        vapply(names(rows), function(b) {
          x <- rows[[b]]
          sprintf("| %s | %d | %.1f | %.1f | **%.2f** | %s |", b, as.integer(x$K), x$auto, x$fixed, x$auto / x$fixed, fmt_row(x$inside))
        }, ""), "",
        vapply(names(rows), function(b) sprintf("- %s: %s", b, rows[[b]]$line), ""), "")
writeLines(md, result_path("autok-cells.md"))
cat("Wrote", result_path("autok-cells.md"), "\n")
