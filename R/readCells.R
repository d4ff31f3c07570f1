#' Read a single-cell data file
#'
#' Reads the expression matrix of an AnnData \file{.h5ad} file, a 10x
#' Genomics \file{.h5} file or directory, a \file{.loom} file, or an
#' \file{.rds} file, in a form
#' that \code{\link{pcNetwork}} and \code{\link{pcEdges}} take as it is and
#' whose network is among the genes: \code{pcNetwork(readCells(path), K)}.
#' The matrix is never made dense.
#'
#' The format is recognised by the content of \code{path}, whatever its name:
#' \describe{
#'   \item{AnnData (\file{.h5ad})}{an HDF5 file with \code{obs} and
#'     \code{var} (or whose root says it is an \code{anndata} file). The
#'     matrix is \code{X}, or \code{layers/NAME} with \code{layer = NAME}, or
#'     \code{raw/X} with \code{layer = "raw"} (named after the genes of
#'     \code{raw/var}); it may be a dense dataset or a sparse group
#'     (\code{csr_matrix} or \code{csc_matrix}), of integers or of single or
#'     double precision. The genes are named by the index of \code{var} and
#'     the cells by that of \code{obs} (the datasets their \code{_index}
#'     attributes name, usually \code{var/_index} and \code{obs/_index}).}
#'   \item{10x Genomics \file{.h5}}{an HDF5 file with a group \code{matrix}
#'     holding \code{barcodes} and \code{features} (Cell Ranger 3 and later),
#'     or a group named after the genome holding \code{barcodes},
#'     \code{genes} and \code{gene_names} (Cell Ranger 2). A file of Cell
#'     Ranger 2 with several genomes needs \code{layer}, the genome's name.}
#'   \item{loom (\file{.loom})}{an HDF5 file with the dataset \code{matrix}
#'     and the group \code{row_attrs}. The matrix is \code{matrix}, or
#'     \code{layers/NAME} with \code{layer = NAME}, stored genes x cells
#'     (and read where it is stored). The genes are named by
#'     \code{row_attrs/Gene} (or \code{row_attrs/Accession} without it) and
#'     the cells by \code{col_attrs/CellID}; the accessions are kept in the
#'     \code{rowData} column \code{ID}.}
#'   \item{10x Genomics directory}{a directory holding \file{matrix.mtx} or
#'     \file{matrix.mtx.gz} (Matrix Market), \file{features.tsv[.gz]} or
#'     \file{genes.tsv[.gz]}, and \file{barcodes.tsv[.gz]}.}
#'   \item{R data file (\file{.rds})}{a file written by \code{\link{saveRDS}}
#'     (gzip, bzip2, xz or not compressed), holding anything
#'     \code{pcNetwork()} takes; it is returned as it is, so a plain matrix
#'     in it is taken with observations in rows, as \code{pcNetwork()} takes
#'     it. A file whose header is not recognised is still tried with
#'     \code{readRDS()}.}
#' }
#'
#' Genes of a 10x file are named by their symbols (\code{features/name},
#' \code{gene_names}, or the second column of the features file), made
#' unique by \code{\link{make.unique}} where a symbol repeats (as
#' \code{GENE}, \code{GENE.1}); the identifiers (usually Ensembl's) and the
#' symbols as read are kept in the \code{rowData} columns \code{ID} and
#' \code{Symbol} (and the feature type in \code{Type}). The genes of an
#' \file{.h5ad} file are made unique in the same way. A message says how many
#' genes were renamed and names the first few (its class,
#' \code{"quenlorit_names_made_unique"}, lets
#' \code{suppressMessages(classes = )} leave it out).
#'
#' A file cut short or corrupted is refused as damaged, never half read: an
#' HDF5 file shorter than its header says, and a gzip, bzip2 or xz file
#' (\file{.rds}, or a 10x directory's files) that fails its format's own
#' test (\command{gzip -t}, \command{bzip2 -t}, \command{xz -t}, where the
#' tool is installed).
#'
#' The program \code{quenlorit} reads the same files, recognised by their
#' content, with \option{--layer} for \code{layer}; their cells are its
#' observations and their genes its variables, so it refuses
#' \option{--transpose} for them.
#'
#' @param path the path of the file or directory.
#' @param layer \code{NULL} to read the file's main matrix (\code{X} of an
#'   \file{.h5ad} file, \code{matrix} of a loom file); the name of a layer
#'   of an \file{.h5ad} or loom file (\code{layers/NAME}), or \code{"raw"}
#'   for \code{raw/X} of an \file{.h5ad} file; for a 10x
#'   \file{.h5} file of Cell Ranger 2 with several genomes, the genome.
#' @return With \pkg{SingleCellExperiment} installed, a
#'   \code{SingleCellExperiment} with one assay, genes in rows and cells in
#'   columns: \code{"X"}, the layer's name or \code{"raw"} for an
#'   \file{.h5ad} file, \code{"matrix"} or the layer's name for a loom file,
#'   \code{"counts"} for a 10x file. With only
#'   \pkg{SummarizedExperiment}, a \code{SummarizedExperiment} of the same
#'   shape. Otherwise the matrix itself transposed, cells in rows and genes in
#'   columns, as \code{pcNetwork()} takes a plain matrix. For an \file{.rds}
#'   file, its object.
#'
#'   A container is returned where one can be, since it keeps the matrix as
#'   the single-cell tools store it (genes in rows), with the gene and cell
#'   names and the genes' identifiers, and \code{pcNetwork()} already builds
#'   the network among a container's rows: no new class is needed, and the
#'   result can be used with the other tools of Bioconductor. The assay is an
#'   HDF5-backed \code{DelayedMatrix} for an HDF5 file (nothing is read until
#'   the network is built, and then a block of cells at a time) and a
#'   \code{dgCMatrix} for a 10x directory. \code{metadata()$readCells} of a
#'   container says which file and which matrix were read.
#' @seealso \code{\link{pcNetwork}}, \code{\link{pcEdges}}.
#' @examples
#' if (requireNamespace("Matrix", quietly = TRUE)) {
#'   # a 10x directory of 8 genes and 20 cells
#'   dir <- file.path(tempdir(), "tenx-example")
#'   dir.create(dir, showWarnings = FALSE)
#'   set.seed(1)
#'   counts <- Matrix::rsparsematrix(8, 20, density = 0.6,
#'                                   rand.x = function(n) rpois(n, 5) + 1)
#'   Matrix::writeMM(counts, file.path(dir, "matrix.mtx"))
#'   writeLines(paste0("ENSG0", 1:8, "\tGene", 1:8, "\tGene Expression"),
#'              file.path(dir, "features.tsv"))
#'   writeLines(paste0("cell", 1:20, "-1"), file.path(dir, "barcodes.tsv"))
#'   cells <- readCells(dir)
#'   A <- pcNetwork(cells, K = 2)
#'   print(A[1:3, 1:3])
#'   unlink(dir, recursive = TRUE)
#' }
#' @export
readCells <- function(path, layer = NULL) {
  cells_object(read_cells(path, layer))
}

# The container (or, without SummarizedExperiment, the transposed matrix)
# that readCells() returns.
cells_object <- function(cells) {
  if (is.null(cells$values)) return(cells$object)
  M <- cells$values
  class <- if (requireNamespace("SingleCellExperiment", quietly = TRUE)) {
    "SingleCellExperiment"
  } else if (requireNamespace("SummarizedExperiment", quietly = TRUE)) {
    "SummarizedExperiment"
  }
  if (is.null(class)) return(cells_matrix(cells))
  assays <- stats::setNames(list(M), cells$assay)
  row_data <- if (is.null(cells$row_data)) S4Vectors::DataFrame(row.names = rownames(M))
              else S4Vectors::DataFrame(cells$row_data, row.names = rownames(M), check.names = FALSE)
  metadata <- list(readCells = list(path = cells$path, format = cells$format, matrix = cells$matrix))
  if (class == "SingleCellExperiment") {
    SingleCellExperiment::SingleCellExperiment(assays = assays, rowData = row_data, metadata = metadata)
  } else {
    SummarizedExperiment::SummarizedExperiment(assays = assays, rowData = row_data, metadata = metadata)
  }
}

# The matrix with cells in rows and genes in columns: a dgCMatrix, or a
# delayed transpose of an array-backed one (nothing is read).
cells_matrix <- function(cells) stored_transpose(cells$values)
