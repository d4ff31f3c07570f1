# 10x Genomics .h5 files: Cell Ranger 3's group matrix with its features, or
# Cell Ranger 2's groups named after their genomes.

choose_genome <- function(path, genomes, layer) {
  names <- sub("^/", "", genomes)
  if (is.null(layer)) {
    if (length(genomes) == 1) return(genomes)
    stop(sprintf("'%s' is a 10x Genomics file with the matrices of %d genomes, %s; choose one with layer",
                 path, length(genomes), quoted_names(names)), call. = FALSE)
  }
  if (!layer %in% names) {
    stop(sprintf("'%s' is a 10x Genomics file without the genome '%s'; its %s %s", path, layer,
                 if (length(names) == 1) "genome is" else "genomes are", quoted_names(names)), call. = FALSE)
  }
  paste0("/", layer)
}

# A 10x file's matrix is stored compressed by cell, genes x cells, with its
# shape (genes, cells) as a dataset; H5SparseMatrix reads it so.
tenx_h5_layout <- function(h5, group, version, layer) {
  path <- h5$path
  if (version == 3 && !is.null(layer)) {
    stop(sprintf(paste("layer is for AnnData and loom files (and 10x Genomics files of several genomes); '%s' is a",
                       "10x Genomics file of Cell Ranger 3 or later, with one matrix"),
                 path), call. = FALSE)
  }
  label <- sub("^/", "", group)
  parts <- c("data", "indices", "indptr", "shape", "barcodes")
  missing <- parts[!paste0(group, "/", parts) %in% h5$paths]
  names_at <- if (version == 3) c("features/name", "features/id") else c("gene_names", "genes")
  present <- paste0(group, "/", names_at) %in% h5$paths
  if (!any(present)) missing <- c(missing, names_at[1])
  if (length(missing)) {
    stop(sprintf("'%s' is a 10x Genomics file whose group %s has no %s", path, label,
                 paste(missing, collapse = ", ")), call. = FALSE)
  }
  read_names <- function(at) {
    if (!paste0(group, "/", at) %in% h5$paths) return(NULL)
    as.character(hdf5_read(h5, paste0(group, "/", at), "the names of the genes"))
  }
  symbols <- read_names(names_at[1])
  ids <- read_names(names_at[2])
  type <- if (version == 3) read_names("features/feature_type")
  rows <- list(symbols, ids, type)
  names(rows) <- paste0(label, "/", c(names_at, "features/feature_type"))
  rows <- Filter(Negate(is.null), rows)
  if (is.null(symbols)) symbols <- ids
  if (is.null(ids)) ids <- symbols
  row_data <- data.frame(ID = ids, Symbol = symbols, stringsAsFactors = FALSE)
  if (!is.null(type) && length(type) == length(ids)) row_data$Type <- type
  sparse <- h5_sparse_layout(h5, group, "cells", hdf5_read(h5, paste0(group, "/shape"), "the shape"),
                             sprintf("the matrix %s of '%s'", label, path))
  list(name = group, sparse = sparse, matrix = if (version == 3) "matrix" else sprintf("genome '%s'", label),
       what = if (version == 3) "the matrix" else sprintf("the matrix of genome '%s'", label),
       assay = "counts", genes = symbols, rows = rows,
       cells = hdf5_read(h5, paste0(group, "/barcodes"), "the barcodes"), cells_from = paste0(label, "/barcodes"),
       row_data = row_data,
       format = sprintf("a 10x Genomics .h5 file of Cell Ranger %s", if (version == 3) "3 or later" else "2"))
}
