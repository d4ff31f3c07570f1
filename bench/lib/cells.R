# The simulated cells of the many-cells benchmark (bench/cells/) and of
# bench/autok/: single-cell counts, cached on disk in the cache directory.
suppressPackageStartupMessages(library(Matrix))

cells_genes <- 2000L
# Cells simulated per block: a dense block of rates is cells x genes doubles.
gen_block <- 10000L

# Single-cell counts: a cell's log-rate for a gene is the gene's baseline, the
# cell's library size and four factors (cell states), and each count is
# Poisson on that rate; log1p of the counts is stored sparse, cells in rows.
# The gene baselines and loadings depend on `seed` only, a block's cells on
# (seed, block), so a matrix of m cells is the same whichever way it is
# built, and its first m' cells are the matrix of m' cells.
cells_genes_params <- function(n, seed) {
  set.seed(seed)
  list(base = rnorm(n, log(0.047), 1.0),
       W = matrix(rnorm(4 * n, 0, 0.5), 4, n))
}

# One block of cells as a genes x cells dgCMatrix (so that blocks of columns
# join without sorting).
cells_block <- function(b, size, params, seed) {
  RNGkind("L'Ecuyer-CMRG")
  set.seed(seed * 1000L + b)
  n <- length(params$base)
  L <- matrix(rnorm(size * 4), size, 4)
  libsize <- rnorm(size, 0, 0.3)
  eta <- crossprod(params$W, t(L)) + params$base      # genes x cells
  eta <- sweep(eta, 2, libsize, "+")
  counts <- rpois(length(eta), exp(eta))
  nz <- which(counts > 0)
  rm(eta)
  B <- methods::new("dgCMatrix", i = as.integer((nz - 1L) %% n), p = c(0L, cumsum(tabulate((nz - 1L) %/% n + 1L, size))),
                    x = log1p(counts[nz]), Dim = c(n, as.integer(size)))
  B
}

# m cells x n genes, built block by block on `cores` processes; the dense
# matrix is never formed.
simulate_cells <- function(m, n = cells_genes, seed = 11L, cores = 1L) {
  params <- cells_genes_params(n, seed)
  sizes <- as.integer(diff(unique(c(seq.int(0, m, by = gen_block), m))))
  blocks <- parallel::mclapply(seq_along(sizes), function(b) cells_block(b, sizes[b], params, seed),
                               mc.cores = cores, mc.preschedule = FALSE)
  bad <- vapply(blocks, function(x) !methods::is(x, "dgCMatrix"), TRUE)
  if (any(bad)) stop("simulating a block failed: ", as.character(blocks[[which(bad)[1]]]))
  nnz <- vapply(blocks, function(x) length(x@x), 0)
  offsets <- c(0, cumsum(nnz))
  i <- integer(sum(nnz))
  x <- numeric(sum(nnz))
  p <- integer(m + 1L)
  col <- 0L
  for (b in seq_along(blocks)) {
    B <- blocks[[b]]
    at <- offsets[b] + seq_len(nnz[b])
    i[at] <- B@i
    x[at] <- B@x
    p[col + seq_len(ncol(B)) + 1L] <- B@p[-1L] + as.integer(offsets[b])
    col <- col + ncol(B)
    blocks[b] <- list(NULL)
  }
  Gt <- methods::new("dgCMatrix", i = i, p = p, x = x, Dim = c(n, as.integer(m)))
  rm(i, x, p)
  X <- Matrix::t(Gt)
  rm(Gt)
  dimnames(X) <- list(NULL, sprintf("gene%04d", seq_len(n)))
  X
}

cells_file <- function(m, n = cells_genes) {
  cache_path(sprintf("cells-%d-x-%d.rds", as.integer(m), as.integer(n)))
}

# The cached matrix of m cells, simulating and caching it first if needed.
cells_data <- function(m, n = cells_genes, cores = 1L) {
  f <- cells_file(m, n)
  if (file.exists(f)) return(readRDS(f))
  X <- simulate_cells(m, n, cores = cores)
  tmp <- paste0(f, ".part")
  saveRDS(X, tmp, compress = FALSE)
  file.rename(tmp, f)
  X
}
