# The simulated cells of bench/lib/cells.R written to an AnnData .h5ad file
# block by block, never held whole: X as a csr_matrix group (each cell's
# entries contiguous, so that a block of cells is one run of data and
# indices), obs and var with their indexes. The datasets grow as blocks are
# appended (extendible, chunked); `chunk` is the chunk length in values and
# `level` the gzip level (0: none), for the layouts compared by
# bench/cells/file.R.
suppressPackageStartupMessages(library(rhdf5))

h5_attrs <- function(fid, object, values) {
  oid <- rhdf5::H5Oopen(fid, object)
  on.exit(rhdf5::H5Oclose(oid))
  for (name in names(values)) {
    value <- values[[name]]
    rhdf5::h5writeAttribute(value, oid, name, asScalar = is.character(value) && length(value) == 1)
  }
}

# m cells x n genes into `path` (replaced), simulated in blocks of gen_block
# cells on `cores` processes, `cores` blocks at a time; returns the entries
# written and the seconds spent simulating and writing.
write_cells_h5ad <- function(path, m, n = cells_genes, chunk = 2^18, level = 0L, cores = 1L, seed = 11L) {
  unlink(path)
  params <- cells_genes_params(n, seed)
  sizes <- as.integer(diff(unique(c(seq.int(0, m, by = gen_block), m))))
  rhdf5::h5createFile(path)
  fid <- rhdf5::H5Fopen(path)
  on.exit(rhdf5::H5Fclose(fid))
  h5_attrs(fid, "/", list(`encoding-type` = "anndata", `encoding-version` = "0.1.0"))
  rhdf5::h5createGroup(fid, "X")
  grow <- function(name, mode, type) {
    rhdf5::h5createDataset(fid, name, dims = 0, maxdims = rhdf5::H5Sunlimited(), storage.mode = mode,
                           H5type = type, chunk = chunk, level = level)
  }
  grow("X/data", "double", "H5T_IEEE_F64LE")
  grow("X/indices", "integer", "H5T_STD_I32LE")
  # the pointers pass 2^31 beyond about 10^7 cells: 64-bit
  rhdf5::h5createDataset(fid, "X/indptr", dims = m + 1, storage.mode = "double", H5type = "H5T_STD_I64LE",
                         chunk = min(m + 1, 2^16), level = level)
  written <- 0
  cell <- 0
  simulate_s <- write_s <- 0
  batches <- split(seq_along(sizes), (seq_along(sizes) - 1L) %/% max(1L, cores))
  rhdf5::h5write(0, fid, "X/indptr", start = 1, count = 1)
  for (batch in batches) {
    simulate_s <- simulate_s + seconds(blocks <- parallel::mclapply(batch, function(b) cells_block(b, sizes[b], params, seed),
                                                                    mc.cores = cores, mc.preschedule = FALSE))
    bad <- vapply(blocks, function(x) !methods::is(x, "dgCMatrix"), TRUE)
    if (any(bad)) stop("simulating a block failed: ", as.character(blocks[[which(bad)[1]]]))
    write_s <- write_s + seconds(for (B in blocks) {
      k <- length(B@x)
      rhdf5::h5set_extent(fid, "X/data", written + k)
      rhdf5::h5set_extent(fid, "X/indices", written + k)
      rhdf5::h5write(B@x, fid, "X/data", start = written + 1, count = k)
      rhdf5::h5write(B@i, fid, "X/indices", start = written + 1, count = k)
      rhdf5::h5write(written + as.numeric(B@p[-1L]), fid, "X/indptr", start = cell + 2, count = ncol(B))
      written <- written + k
      cell <- cell + ncol(B)
    })
    rm(blocks)
  }
  h5_attrs(fid, "X", list(`encoding-type` = "csr_matrix", `encoding-version` = "0.1.0",
                          shape = as.integer(c(m, n))))
  frame <- function(name, index) {
    rhdf5::h5createGroup(fid, name)
    rhdf5::h5write(index, fid, paste0(name, "/_index"))
    h5_attrs(fid, name, list(`encoding-type` = "dataframe", `encoding-version` = "0.2.0",
                             `_index` = "_index"))
  }
  write_s <- write_s + seconds({
    frame("obs", sprintf("c%d", seq_len(m)))
    frame("var", sprintf("gene%04d", seq_len(n)))
  })
  c(entries = written, simulate = simulate_s, write = write_s)
}
