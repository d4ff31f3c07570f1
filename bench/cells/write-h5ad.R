# Writes M simulated cells x N genes to an .h5ad file in this fresh process:
#   Rscript bench/cells/write-h5ad.R PATH M N CHUNK LEVEL CORES
# Prints the entries written, the seconds of simulation and of writing.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
source(bench_path("cells", "h5ad.R"))
a <- bench_args
v <- write_cells_h5ad(a[1], as.numeric(a[2]), as.integer(a[3]), chunk = as.numeric(a[4]), level = as.integer(a[5]),
                      cores = as.integer(a[6]))
cat(sprintf("%.0f %.1f %.1f\n", v[["entries"]], v[["simulate"]], v[["write"]]))
