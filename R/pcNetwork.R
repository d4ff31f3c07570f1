#' Coefficient network of the columns of a data matrix
#'
#' Regresses each variable (column) of \code{X}, through the origin, on the
#' \code{K} leading principal components of all the other variables, and
#' collects the coefficients into an \eqn{n \times n}{n x n} network.
#' Observations (samples, cells) are the rows of \code{X} and variables
#' (genes) its columns, except in a Bioconductor container, whose rows are
#' the variables.
#'
#' By default the columns are centred on their means and scaled to unit
#' variance first, as \code{\link{prcomp}} does with \code{center = TRUE,
#' scale. = TRUE}, and the regressions are through the origin of the centred
#' data. A coefficient is in units of its target per unit of its predictor,
#' so unscaled the strongest edges lean towards targets of large spread and
#' predictors of small spread: scaling is what makes edges of different
#' variables comparable. \code{center = FALSE, scale = FALSE} use the data
#' as they are, with no intercept, as \code{\link{pcNetCoreRcpp}} does.
#'
#' @section Choosing K:
#' With \code{K = "auto"}, the default, \code{K} is the one of smallest
#' cross-validated error, as \code{\link{chooseK}} computes it when no
#' \code{Kmax} is given: 5 folds of the observations, assigned in turn
#' (observation \code{o} in fold \code{(o - 1) \%\% 5 + 1}), and \code{K}
#' from 1 to \code{Kmax}. The curve's cost grows with \code{Kmax}, which
#' therefore starts at 30 (or the largest the folds allow: the observations
#' left for fitting, and each target's predictors); where the smallest error
#' lies at the top of the range (in its last twentieth, or at \code{Kmax}
#' itself) and the data allow more, \code{Kmax} is multiplied by four (up to
#' that bound) and the curve computed again, as often as need be. Where the
#' smallest error still lies there at the largest \code{K} the folds'
#' training observations allow, a warning says so, as \code{chooseK()}'s
#' does (more folds allow a larger \code{K}). With more than 100 targets the
#' error is that of 100 of them, evenly spaced in the order of the targets;
#' no random numbers are drawn. Each fold's decomposition comes from the one
#' decomposition of the data (on the cross-product route, each fold's
#' cross-product from one pass over the data), and the network after the
#' choice takes that decomposition (or the data's cross-product) over, so
#' that the choice costs a fraction of one more call with a fixed \code{K}.
#' The choice runs on the same route, regulators, targets, centring and
#' scaling as the network, under the \pkg{future} plan that is set. In an
#' interactive session its progress bars name the phase ("choosing K: fold
#' 3 of 5", then "network"); in a script, a message (of class
#' \code{"quenlorit_progress"}) says what it is doing once it has taken more
#' than a few seconds. A message gives the \code{K} chosen (of class
#' \code{"quenlorit_K_chosen"}, so that
#' \code{suppressMessages(classes = "quenlorit_K_chosen")} leaves out that one
#' alone); pass it as \code{K} (or the
#' result of \code{chooseK()}) to skip the choice, which a whole-number
#' \code{K} always does. The result then carries the chosen \code{K} as
#' \code{attr(, "K")}.
#'
#' @section Regulators and targets:
#' \code{regulators} restricts the predictors, for instance to transcription
#' factors: each target is then regressed on the \code{K} leading principal
#' components of the regulators other than itself. \code{targets} restricts
#' the variables whose rows are computed, and the cost falls with them. The
#' result has one row per target and one column per regulator, in the orders
#' given; a target that is itself a regulator has 0 in its own column. Both
#' take variable names or indices. The fast engine decomposes the
#' regulators' columns once: a target among them gets its row by a downdate,
#' as in the whole network, and the others share the regulators' leading
#' components.
#'
#' @section Engines:
#' \describe{
#'   \item{\code{"fast"} (the default)}{computes the whole network from one
#'     singular value decomposition of \code{X}: the leading components of
#'     each reduced matrix \code{X[, -i]} follow from it by a rank-one
#'     downdate, solved as a secular equation per variable, and the
#'     coefficients of all variables by one matrix product. Its cost is one
#'     decomposition plus \eqn{O(n^2 r)}{O(n^2 r)} for rank \eqn{r}, hundreds
#'     of times less than \code{"exact"} at a few thousand variables. It
#'     agrees with \code{"exact"} to about \code{1e-10} relative to the
#'     largest coefficient wherever the network is determined by the data.
#'     Variables whose leading components are not well determined from the
#'     one decomposition (a tie at the \code{K}-th singular value, or one too
#'     small to resolve) get their row from a decomposition of their own
#'     reduced matrix: on the SVD route through the small \eqn{r \times r}{r x r}
#'     matrix that it shares with the data's decomposition where that
#'     resolves them, otherwise as in \code{"exact"}.}
#'   \item{\code{"exact"}}{runs the compiled routine
#'     \code{\link{pcNetCoreRcpp}}: one decomposition of each reduced matrix,
#'     the definition itself, with cost growing as \eqn{n^4}{n^4} for wide
#'     data.}
#' }
#' Where \code{K} exceeds the numerical rank of a reduced matrix (for
#' instance rank-deficient data with \code{K} at the rank), that variable's
#' coefficients are set by rounding errors and differ between engines and
#' machines; both engines warn once when this happens.
#'
#' @section Routes of the fast engine:
#' The fast engine starts from one decomposition of the data, taken by one of
#' two routes (\code{route}):
#' \describe{
#'   \item{\code{"svd"}}{one singular value decomposition of \code{X}, which
#'     must then be held dense.}
#'   \item{\code{"crossprod"}}{the \eqn{n \times n}{n x n} cross-product
#'     \code{crossprod(X)}, summed over blocks of observations, then one
#'     symmetric eigendecomposition. The data are read a block at a time and
#'     never made dense: sparse matrices through \pkg{Matrix}'s sparse
#'     products, DelayedArray and HDF5-backed assays through
#'     \pkg{DelayedArray}'s block reading. Its memory beyond the input is one
#'     block, the cross-product and its decomposition, and one chunk of rows.
#'     The blocks run under the \pkg{future} plan that is set, with the same
#'     result under every plan. A variable whose leading components are not
#'     well determined gets its row from the cross-product of the other
#'     variables, so no step needs \code{X} itself.}
#' }
#' \code{"auto"} (the default) takes the cross-product for sparse and
#' array-backed data with at least as many observations as variables, and
#' for dense data with at least twice as many observations as variables (and
#' a million values or more), where it is 2 to 4 times faster; the SVD
#' otherwise. Sparse or array-backed data with fewer observations than
#' variables are made dense for the SVD: they then take less memory than the
#' \eqn{n \times n}{n x n} cross-product, or the network, would.
#'
#' Squaring the data costs accuracy: the cross-product route knows a
#' component whose singular value is \eqn{1/\kappa}{1/kappa} of the largest
#' to a relative \eqn{\epsilon \kappa^2}{eps kappa^2} rather than
#' \eqn{\epsilon \kappa}{eps kappa} (\eqn{\epsilon}{eps} = 2.2e-16), so the
#' two routes agree to about \code{1e-12} where the \code{K}-th singular
#' value of the reduced matrices is a hundredth of the largest, and to
#' \code{1e-8} at a ten-thousandth. Singular values below about
#' \code{sqrt(max(m, n) * 2.2e-16)} times the largest count as zero on that
#' route. Use \code{route = "svd"} for data so ill-conditioned that this
#' matters. The option \code{quenlorit.block.size} sets the number of
#' observations per block (see \link{Quenlorit-options}; by default, blocks
#' of some tens of MB).
#'
#' The fast engine works through the variables in chunks, so that its working
#' memory beyond the result stays bounded; the chunks run under the
#' \pkg{future} plan that is set (see \code{\link{pcEdges}} for large data), a
#' progress bar is shown for long runs in interactive sessions (the option
#' \code{quenlorit.progress} hides it: \link{Quenlorit-options}), and an interrupt
#' (Ctrl-C) stops the run within about a second: between chunks, between
#' blocks of observations on the cross-product route, between the blocks of
#' rows in which the whole network's final product is formed, and between
#' the folds' chunks of \code{\link{chooseK}}. A single LAPACK decomposition
#' (the SVD of \code{X}, or of a training fold, or the cross-product's
#' eigendecomposition) cannot be interrupted while it runs: at 5000 x 20,000
#' on the reference BLAS it takes some minutes.
#'
#' @param X The data, observations in rows and variables in columns: a
#'   numeric, integer or logical matrix, a data frame whose columns are all
#'   numeric or logical, a matrix of the \pkg{Matrix} package (sparse ones
#'   stay sparse), or a DelayedMatrix (such as an HDF5-backed matrix). At
#'   least 2 columns and 1 row, all values finite, and distinct column
#'   names. A SummarizedExperiment or
#'   SingleCellExperiment holds genes in rows and samples or cells in columns,
#'   so its network is among the rows (genes) of the chosen assay; sparse and
#'   DelayedArray assays are read as they are stored. A Seurat object
#'   (genes x cells; see \code{assay} and \code{layer}) and an ExpressionSet
#'   (genes x samples) are read the same way. A matrix laid out genes
#'   x samples is passed with \code{transpose = TRUE} (or as \code{t(X)});
#'   as it is, it would give the network of the samples.
#' @param K The number of principal components to keep: \code{"auto"} (the
#'   default) to choose it from the data (see Choosing K), a whole number in
#'   \code{1, ..., min(nrow(X), ncol(X) - 1)}, or the result of
#'   \code{\link{chooseK}}.
#' @param method The engine: \code{"fast"} (the default) or \code{"exact"};
#'   see Engines.
#' @param route For \code{method = "fast"}, the decomposition it starts from:
#'   \code{"auto"} (the default), \code{"svd"} or \code{"crossprod"}; see
#'   Routes of the fast engine. \code{"svd"} and \code{method = "exact"}
#'   make sparse and array-backed data dense.
#' @param checkpoint \code{NULL} (the default) or the path of a directory in
#'   which the fast engine stores its decomposition and the running sum of
#'   the cross-product pass, so that a later call with the same data and
#'   arguments resumes where this one stopped; see \code{\link{pcEdges}},
#'   Faults and checkpoints.
#' @param assay For a SummarizedExperiment or SingleCellExperiment, the assay
#'   to use: a name or an index; by default the first. For a Seurat object,
#'   the name of a Seurat assay (such as \code{"RNA"} or \code{"SCT"}); by
#'   default the object's \code{DefaultAssay()}. For an ExpressionSet, the
#'   name of an element of its \code{assayData}; by default \code{exprs()}.
#' @param regulators,targets \code{NULL} (the default: every variable) or the
#'   names or indices of the variables that may predict and of those to be
#'   predicted; see Regulators and targets. \code{K} must then be at most the
#'   number of observations and the number of regulators (less one where a
#'   target is among them).
#' @param center,scale Whether to centre the columns on their means and to
#'   scale them to unit variance (or, without centring, to unit root mean
#'   square) before the network, as \code{\link{prcomp}} does; both
#'   \code{TRUE} by default. A constant column cannot be scaled: drop it, or
#'   give \code{scale = FALSE}. One that is constant only among the
#'   observations a network or an error is computed from (a training fold
#'   of \code{K = "auto"}, a resample, a group: a gene seen in a few cells)
#'   is left unscaled there, all zero once centred, and takes no part in
#'   that network (its coefficients there are 0). On sparse and
#'   array-backed data the cross-product is centred, so the data are never
#'   made dense.
#' @param layer For a Seurat object only, which matrix of the assay:
#'   \code{NULL} (the default) for the normalised data, \code{"data"};
#'   \code{"counts"} for the raw counts; \code{"scale.data"} for the scaled
#'   data, which often hold only the variable genes (the network is then
#'   among those). These are the slots of an assay of SeuratObject 4; an
#'   assay of SeuratObject 5 takes the name of any of its layers.
#' @param transpose \code{TRUE} for a matrix laid out variables x
#'   observations (genes x cells, as \code{Matrix::readMM()} and the 10x
#'   readers give them): its rows are then the variables. Sparse and
#'   array-backed matrices are read as they are stored, not transposed in
#'   memory. \code{FALSE} (the default) reads the columns as the variables;
#'   a container's rows are its variables whatever this says.
#' @return A numeric \eqn{n \times n}{n x n} matrix \code{A}: \code{A[i, j]} is
#'   the coefficient of variable \code{j} in the regression of variable
#'   \code{i}, and the diagonal is 0. Row and column names are the column names
#'   of \code{X} (\code{V1}, ..., \code{Vn} where it has none). With
#'   \code{regulators} or \code{targets}, the targets x regulators matrix.
#'   With \code{K = "auto"}, the attribute \code{"K"} holds the \code{K}
#'   chosen.
#'
#'   A matrix that alone would not fit in the memory the machine has
#'   available (on Linux, \code{MemAvailable} and the free swap of
#'   \file{/proc/meminfo}; elsewhere nothing is checked) is refused before
#'   any work, with its size: \code{\link{pcEdges}} gives the strongest edges
#'   without it.
#' @seealso \code{\link{topEdges}} for the strongest edges, \code{\link{pcEdges}}
#'   for them without the whole matrix, \code{\link{pcNetCoreRcpp}} for the
#'   compiled routine underneath.
#' @examples
#' A <- pcNetwork(simExpression, K = 3)
#' A[1:4, 1:4]
#' topEdges(A, 5)
#'
#' # The exact engine gives the same network
#' max(abs(A - pcNetwork(simExpression, K = 3, method = "exact")))
#'
#' # A sparse matrix stays sparse, through the cross-product route
#' if (requireNamespace("Matrix", quietly = TRUE)) {
#'   S <- Matrix::Matrix(round(pmax(simExpression, 0)), sparse = TRUE)
#'   pcNetwork(S, K = 3)[1:3, 1:3]
#' }
#'
#' # Two targets regressed on five regulators
#' pcNetwork(simExpression, K = 2, regulators = c("G01", "G02", "G03", "G04", "G05"),
#'           targets = c("G10", "G11"))
#'
#' # The data as they are, neither centred nor scaled: the compiled routine's
#' # coefficients (pcNetCoreRcpp() leaves out the diagonal)
#' A0 <- pcNetwork(simExpression, K = 3, center = FALSE, scale = FALSE)
#' all.equal(unname(A0[1, -1]), pcNetCoreRcpp(simExpression, 3)[1, ])
#'
#' # A data frame works too
#' pcNetwork(as.data.frame(simExpression[, 1:5]), K = 2)
#' @export
pcNetwork <- function(X, K = "auto", method = c("fast", "exact"), assay = NULL,
                      route = c("auto", "svd", "crossprod"), checkpoint = NULL,
                      regulators = NULL, targets = NULL, center = TRUE, scale = TRUE,
                      layer = NULL, transpose = FALSE) {
  front <- front_door(X, K, method, route, center, scale, assay, regulators, targets, layer, transpose)
  check_network_fits(front$selection)
  front <- front_components(front, checkpoint)
  A <- if (front$method == "exact") {
    exact_selected(front$data, front$K, front$selection, front$standard)
  } else {
    network_phase(front, pc_fast(front$data, front$K, route = front$route, checkpoint = checkpoint,
                                 selection = front$selection, standard = front$standard,
                                 shared = front$shared)$network)
  }
  with_chosen_K(A, front)
}
