# Single-cell files for the tests (test-readCells and others), written as
# the formats' documentation lays them out: AnnData's on-disk format (X,
# layers, raw, obs and var as encoded data frames; helper-h5ad.R), 10x
# Genomics' HDF5 and directory layouts, and loom files; with a small fixture
# of counts, and checks of what a reader leaves behind.

# 6 genes x 14 cells of counts, about half of them zero, some in quarters so
# that single precision holds them exactly; raw data have 2 more genes.
cells_fixture <- function() {
  set.seed(29)
  counts <- matrix(rpois(6 * 14, 2) * rbinom(6 * 14, 1, 0.6), 6, 14)
  counts[, 1] <- counts[, 1] + 0.25 * (1:6)
  counts[1, ] <- counts[1, ] + 1
  dimnames(counts) <- list(paste0("G", 1:6), sprintf("AAAC%02d-1", 1:14))
  raw <- rbind(counts, matrix(rpois(2 * 14, 3) + 1, 2, 14, dimnames = list(c("R1", "R2"), NULL)))
  list(counts = counts, raw = raw, ids = sprintf("ENSG%011d", 1:6))
}

# An .h5ad file: X (NULL for none) in a layout, layers and raw data.
write_h5ad <- function(file, fx, X = fx$counts, layout = "csr", float32 = FALSE, layers = list(),
                       raw = NULL, genes = rownames(fx$counts), gene_index = "_index") {
  rhdf5::h5createFile(file)
  h5_attributes(file, "/", list(`encoding-type` = "anndata", `encoding-version` = "0.1.0"))
  if (!is.null(X)) write_h5ad_matrix(file, "X", X, layout, float32)
  write_h5ad_frame(file, "obs", colnames(fx$counts), "n_counts", colSums(fx$counts))
  write_h5ad_frame(file, "var", genes, "gene_ids", fx$ids[seq_along(genes)], index_name = gene_index)
  rhdf5::h5createGroup(file, "layers")
  h5_attributes(file, "layers", list(`encoding-type` = "dict", `encoding-version` = "0.1.0"))
  for (name in names(layers)) write_h5ad_matrix(file, paste0("layers/", name), layers[[name]], "csr")
  if (!is.null(raw)) {
    rhdf5::h5createGroup(file, "raw")
    h5_attributes(file, "raw", list(`encoding-type` = "raw", `encoding-version` = "0.1.0"))
    write_h5ad_matrix(file, "raw/X", raw, "csc")
    write_h5ad_frame(file, "raw/var", rownames(raw), "n_cells", rowSums(raw > 0))
  }
  file
}

# A 10x Genomics .h5 file: Cell Ranger 3's group matrix with features, or
# Cell Ranger 2's groups named after their genomes.
write_10x_h5 <- function(file, fx, version = 3, genomes = "GRCh38") {
  S <- methods::as(fx$counts, "CsparseMatrix")
  rhdf5::h5createFile(file)
  groups <- if (version == 3) "matrix" else genomes
  for (group in groups) {
    rhdf5::h5createGroup(file, group)
    at <- function(name) paste0(group, "/", name)
    h5_values(file, at("barcodes"), colnames(S))
    h5_values(file, at("data"), as.integer(S@x * 4))
    h5_values(file, at("indices"), S@i)
    h5_values(file, at("indptr"), S@p)
    h5_values(file, at("shape"), dim(S))
    if (version == 3) {
      rhdf5::h5createGroup(file, at("features"))
      h5_values(file, at("features/id"), fx$ids)
      h5_values(file, at("features/name"), rownames(S))
      h5_values(file, at("features/feature_type"), rep("Gene Expression", nrow(S)))
      h5_values(file, at("features/genome"), rep(group, nrow(S)))
      h5_values(file, at("features/_all_tag_keys"), "genome")
    } else {
      h5_values(file, at("genes"), fx$ids)
      h5_values(file, at("gene_names"), rownames(S))
    }
  }
  h5_attributes(file, "/", list(filetype = "matrix", version = 2L))
  file
}

# A loom file: the main matrix and its layers stored genes x cells in HDF5's
# row-major view (rhdf5 writes R's cells x genes so), the genes' names and
# accessions in row_attrs, the cells' in col_attrs.
write_loom <- function(file, fx, M = fx$counts, layers = list()) {
  rhdf5::h5createFile(file)
  h5_values(file, "matrix", t(M))
  for (group in c("layers", "row_attrs", "col_attrs", "row_graphs", "col_graphs")) rhdf5::h5createGroup(file, group)
  for (name in names(layers)) h5_values(file, paste0("layers/", name), t(layers[[name]]))
  h5_values(file, "row_attrs/Gene", rownames(M))
  h5_values(file, "row_attrs/Accession", fx$ids)
  h5_values(file, "col_attrs/CellID", colnames(M))
  h5_attributes(file, "/", list(LOOM_SPEC_VERSION = "3.0.0"))
  file
}

gzip_lines <- function(lines, path) {
  con <- gzfile(path, "w")
  on.exit(close(con))
  writeLines(lines, con)
}

# A 10x directory: Cell Ranger 3's gzip-compressed matrix.mtx.gz,
# features.tsv.gz and barcodes.tsv.gz, or Cell Ranger 2's plain matrix.mtx,
# genes.tsv and barcodes.tsv; features: the second column's symbols.
write_10x_dir <- function(dir, fx, version = 3, symbols = rownames(fx$counts)) {
  dir.create(dir)
  mtx <- file.path(dir, "matrix.mtx")
  Matrix::writeMM(methods::as(fx$counts * 4, "CsparseMatrix"), mtx)
  features <- paste(fx$ids, symbols, if (version == 3) "Gene Expression", sep = "\t")
  if (version == 3) {
    gzip_lines(readLines(mtx), paste0(mtx, ".gz"))
    unlink(mtx)
    gzip_lines(features, file.path(dir, "features.tsv.gz"))
    gzip_lines(colnames(fx$counts), file.path(dir, "barcodes.tsv.gz"))
  } else {
    writeLines(features, file.path(dir, "genes.tsv"))
    writeLines(colnames(fx$counts), file.path(dir, "barcodes.tsv"))
  }
  dir
}

# The files this process holds open on `path` (Linux's /proc).
open_files <- function(path) {
  fds <- list.files("/proc/self/fd", full.names = TRUE)
  targets <- suppressWarnings(Sys.readlink(fds))
  sum(startsWith(targets, normalizePath(path)), na.rm = TRUE)
}

# The packages the HDF5 formats need: whether both are installed, or a skip
# naming the one that is not.
has_hdf5 <- function() requireNamespace("rhdf5", quietly = TRUE) && requireNamespace("HDF5Array", quietly = TRUE)

skip_if_no_hdf5 <- function() {
  skip_if_not_installed("rhdf5")
  skip_if_not_installed("HDF5Array")
}
