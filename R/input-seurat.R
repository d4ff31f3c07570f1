# Seurat objects as input. A Seurat object holds one or more assays (RNA,
# ADT, ...), each with genes or other features in rows and cells in columns,
# and each assay several matrices: raw counts, normalised data and scaled
# data. The network is among the rows of one of them, so the data handed on
# are its transpose (a sparse matrix stays sparse, its columns the
# observations). The matrices are "slots" of an Assay in SeuratObject 4 and
# "layers" of an Assay5 in SeuratObject 5; both are chosen here by `layer`.
# SeuratObject is only suggested: nothing here touches it unless X is a
# Seurat object.

#' Is X a Seurat object?
#'
#' As for containers, methods::is() needs no package for objects of other
#' classes.
#' @noRd
is_seurat <- function(X) isS4(X) && methods::is(X, "Seurat")

# The layers of an assay of SeuratObject 4 (its slots).
seurat_v4_layers <- c("counts", "data", "scale.data")

#' The data of a Seurat object as a description (see description.R)
#'
#' assay: NULL for the object's default assay, or an assay name; layer: NULL
#' for the normalised data ("data"), or the name of another layer ("counts",
#' "scale.data", or in SeuratObject 5 any layer of the assay). A scaled layer
#' may hold only some genes (the variable ones); the network is then among
#' those.
#' @noRd
seurat_input <- function(X, assay = NULL, layer = NULL) {
  if (!requireNamespace("SeuratObject", quietly = TRUE)) {
    stop(paste("X is a Seurat object, but the SeuratObject package, needed to read",
               "its assays, is not installed"), call. = FALSE)
  }
  assay <- choose_seurat_assay(X, assay)
  layer <- check_layer_name(layer)
  object <- X[[assay]]
  where <- sprintf("assay '%s'", assay)
  layers <- seurat_layers(object)
  if (!layer %in% layers) {
    stop_not_among("layer", layer, sprintf("a layer of %s of X", where),
                   sprintf("its layers are %s", quoted_names(layers)))
  }
  label <- sprintf("layer '%s' of %s", layer, where)
  A <- tryCatch(seurat_layer(object, layer), error = function(e) stop_unreadable(sprintf("%s of X", label), e))
  if (length(dim(A)) == 2 && all(dim(A) == 0)) {
    filled <- Filter(function(l) !identical(l, layer) && !seurat_layer_empty(object, l), layers)
    stop(sprintf("%s of X is empty (%s)%s", label,
                 switch(layer, scale.data = "ScaleData() fills it", data = "NormalizeData() fills it",
                        "nothing was stored in it"),
                 if (length(filled)) sprintf("; the layers that hold data are %s",
                                             quoted_names(filled)) else ""),
         call. = FALSE)
  }
  data <- genes_in_rows_input(A, label, subject = sprintf("%s of X", label))
  # K is bound by the chosen layer, which may hold fewer genes than X
  data$bound <- sprintf("min(cells, genes - 1) in %s", label)
  data
}

# The assay's name: the object's default assay, or one of its assays.
choose_seurat_assay <- function(X, assay) {
  assays <- SeuratObject::Assays(X)
  if (is.null(assay)) {
    default <- SeuratObject::DefaultAssay(X)
    if (length(default) != 1 || !default %in% assays) {
      stop("X has no default assay; choose one with assay = (a name)", call. = FALSE)
    }
    return(default)
  }
  if (!is_single_name(assay)) {
    stop(sprintf("assay must be NULL (the default assay of X, '%s') or a single assay name, not %s",
                 SeuratObject::DefaultAssay(X), describe_argument(assay)), call. = FALSE)
  }
  if (!assay %in% assays) {
    stop_not_among("assay", assay, "an assay of X", sprintf("its assays are %s", quoted_names(assays)))
  }
  assay
}

check_layer_name <- function(layer) {
  if (is.null(layer)) return("data")
  if (!is_single_name(layer)) {
    stop(sprintf(paste("layer must be NULL (the normalised data, \"data\") or a single layer",
                       "name such as \"counts\" or \"scale.data\", not %s"),
                 describe_argument(layer)), call. = FALSE)
  }
  layer
}

# Assays of SeuratObject 5 (Assay5) have named layers; those of SeuratObject
# 4, and classes built on them, the three slots.
is_assay5 <- function(object) methods::is(object, "Assay5")

seurat_layers <- function(object) {
  if (is_assay5(object)) return(seurat_function("Layers")(object))
  seurat_v4_layers
}

seurat_layer <- function(object, layer) {
  if (is_assay5(object)) return(seurat_function("LayerData")(object, layer = layer))
  # the slot itself, which GetAssayData() returns in SeuratObject 4 (and
  # reaches through a deprecated argument in 5)
  methods::slot(object, layer)
}

seurat_layer_empty <- function(object, layer) {
  dims <- tryCatch(dim(seurat_layer(object, layer)), error = function(e) c(0L, 0L))
  all(dims == 0)
}

# Functions of SeuratObject 5 only, looked up when such an assay is read.
seurat_function <- function(name) getExportedValue("SeuratObject", name)
