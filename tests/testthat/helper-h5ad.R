# Writers of HDF5 objects as AnnData's on-disk format lays them out, for the
# tests that build .h5ad files (test-readCells, test-cli-groups).

h5_attributes <- function(file, object, values) {
  fid <- rhdf5::H5Fopen(file)
  on.exit(rhdf5::H5Fclose(fid))
  oid <- rhdf5::H5Oopen(fid, object)
  on.exit(rhdf5::H5Oclose(oid), add = TRUE, after = FALSE)
  for (name in names(values)) {
    value <- values[[name]]
    rhdf5::h5writeAttribute(value, oid, name, asScalar = is.character(value) && length(value) == 1)
  }
}

h5_values <- function(file, name, x, float32 = FALSE) {
  if (float32) {
    dims <- if (is.null(dim(x))) length(x) else dim(x)
    rhdf5::h5createDataset(file, name, dims = dims, storage.mode = "double", H5type = "H5T_IEEE_F32LE",
                           chunk = dims, level = 0)
  }
  rhdf5::h5write(x, file, name, variableLengthString = is.character(x))
}

h5_strings <- function(file, name, x) {
  h5_values(file, name, x)
  h5_attributes(file, name, list(`encoding-type` = "string-array", `encoding-version` = "0.2.0"))
}

# One matrix of an AnnData file, M given genes x cells: a dense array is
# stored cells x genes (rhdf5 writes R's dimensions reversed), a csr_matrix
# compresses the cells' rows and a csc_matrix the genes' columns.
write_h5ad_matrix <- function(file, name, M, layout, float32 = FALSE) {
  if (layout == "dense") {
    h5_values(file, name, M, float32)
    h5_attributes(file, name, list(`encoding-type` = "array", `encoding-version` = "0.2.0"))
    return(invisible())
  }
  S <- methods::as(if (layout == "csr") M else t(M), "CsparseMatrix")
  rhdf5::h5createGroup(file, name)
  h5_values(file, paste0(name, "/data"), S@x, float32)
  h5_values(file, paste0(name, "/indices"), S@i)
  h5_values(file, paste0(name, "/indptr"), S@p)
  h5_attributes(file, name, list(`encoding-type` = paste0(layout, "_matrix"), `encoding-version` = "0.1.0",
                                 shape = rev(dim(M))))
}

# An AnnData data frame (obs or var) of an index and one column.
write_h5ad_frame <- function(file, name, index, column, values, index_name = "_index") {
  rhdf5::h5createGroup(file, name)
  h5_strings(file, paste0(name, "/", index_name), index)
  h5_values(file, paste0(name, "/", column), values)
  h5_attributes(file, paste0(name, "/", column), list(`encoding-type` = "array", `encoding-version` = "0.2.0"))
  h5_attributes(file, name, list(`encoding-type` = "dataframe", `encoding-version` = "0.2.0",
                                 `_index` = index_name, `column-order` = column))
}
