# What an HDF5 file holds, as the readers of its formats look it up through
# one open handle (cells-hdf5.R): its objects, their attributes and values,
# and the layout of a sparse matrix checked against its data.

# What an open HDF5 file holds: its objects' paths, which of them are
# groups, their dimensions and classes, and the open file to read from.
hdf5_contents <- function(path, file) {
  listing <- tryCatch(rhdf5::h5ls(file, recursive = TRUE, datasetinfo = TRUE),
                      error = function(e) stop(sprintf("cannot list the contents of '%s': %s", path,
                                                       conditionMessage(e)), call. = FALSE))
  paths <- ifelse(listing$group == "/", paste0("/", listing$name), paste0(listing$group, "/", listing$name))
  list(file = file, path = path, paths = paths, groups = listing$otype == "H5I_GROUP",
       dims = stats::setNames(listing$dim, paths), classes = stats::setNames(listing$dclass, paths))
}

hdf5_attributes <- function(h5, name) {
  tryCatch(rhdf5::h5readAttributes(h5$file, name), error = function(e) list())
}

hdf5_read <- function(h5, name, what) {
  value <- tryCatch(rhdf5::h5read(h5$file, name, drop = TRUE),
                    error = function(e) stop(sprintf("cannot read %s (%s) of '%s': %s", what, sub("^/", "", name),
                                                     h5$path, conditionMessage(e)), call. = FALSE))
  if (is.data.frame(value)) value else as.vector(value)
}

is_group <- function(h5, name) name %in% h5$paths[h5$groups]

# A dataset of numbers (integers or floating point), or an error naming the
# matrix it belongs to (`where`).
check_numbers <- function(h5, name, where) {
  if (!h5$classes[[name]] %in% c("INTEGER", "FLOAT")) {
    stop(sprintf("%s holds %s values, not numbers", where, h5$classes[[name]]), call. = FALSE)
  }
}

# The layout of a sparse group, checked against its data: which dimension
# of the genes x cells matrix is compressed, the dimensions, and the
# pointers (as read, 0-based) to the compressed dimension's entries.
h5_sparse_layout <- function(h5, name, compressed, dim, where) {
  dim <- as.numeric(dim)
  if (length(dim) != 2 || anyNA(dim) || any(dim < 0)) {
    stop(sprintf("%s has a shape of %s, not two dimensions", where, paste(dim, collapse = " x ")), call. = FALSE)
  }
  indptr <- as.numeric(hdf5_read(h5, paste0(name, "/indptr"), "the pointers"))
  data <- h5$dims[[paste0(name, "/data")]]
  indices <- h5$dims[[paste0(name, "/indices")]]
  entries <- as.numeric(data)
  count <- dim[if (compressed == "cells") 2 else 1]
  if (length(indptr) != count + 1 || indptr[1] != 0 || indptr[length(indptr)] != entries ||
      is.na(as.numeric(indices)) || as.numeric(indices) != entries) {
    stop(sprintf(paste("%s is not a whole sparse matrix of %s genes x %s cells: its indptr has %d entries",
                       "for %s %s, and its data and indices %s and %s values"),
                 where, format(dim[1]), format(dim[2]), length(indptr), format(count), compressed,
                 data, indices), call. = FALSE)
  }
  list(compressed = compressed, dim = dim, indptr = indptr)
}
