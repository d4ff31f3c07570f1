# Simulates and caches the matrix of M cells x N genes on CORES processes:
#   Rscript bench/cells/simulate.R M N CORES
# Prints the stored size (MB), the density and the seconds it took.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("lib", "cells.R"))
m <- as.numeric(bench_args[1])
n <- as.integer(bench_args[2])
cores <- as.integer(bench_args[3])
cached <- file.exists(cells_file(m, n))
took <- seconds(X <- cells_data(m, n, cores = cores))
cat(sprintf("%.1f %.4f %.1f %d\n", as.numeric(utils::object.size(X)) / 2^20, length(X@x) / prod(dim(X)),
            took, as.integer(cached)))
