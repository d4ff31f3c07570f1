#' The network as an igraph graph
#'
#' Turns an edge table or a network matrix into a directed \pkg{igraph}
#' graph whose edges point the regulatory way, from each predictor to its
#' target. (Reading the edge table with \code{igraph::graph_from_data_frame()},
#' or the matrix with \code{igraph::graph_from_adjacency_matrix()}, points
#' every edge from target to predictor instead, since both take the first
#' column, or the row, as the source.)
#'
#' The graph can be written for Cytoscape and other network tools with
#' \code{igraph::write_graph(g, "network.graphml", format = "graphml")}.
#'
#' @param x An edge table, as returned by \code{\link{topEdges}} or
#'   \code{\link{pcEdges}}: a data frame with columns \code{target},
#'   \code{predictor} (variable names) and \code{coefficient}; any other
#'   columns become edge attributes (such as the \code{frequency} and
#'   \code{selected} of a table from \code{\link{stableEdges}}). Or a network matrix, as returned by
#'   \code{\link{pcNetwork}}: \code{x[i, j]} is the coefficient of predictor
#'   \code{j} in the model of target \code{i}. A square matrix without names
#'   has variables \code{V1}, ..., \code{Vn}, as in \code{topEdges()}; a
#'   matrix with row and column names may have different rows (targets) and
#'   columns (predictors). A cell whose row and column are the same variable
#'   (the diagonal) is not an edge.
#' @param top \code{NULL} (the default) for every edge: all rows of an edge
#'   table, all non-zero cells of a matrix. Or a whole number: only the
#'   \code{top} strongest edges, by decreasing absolute coefficient with ties
#'   broken as in \code{\link{topEdges}} (for a matrix,
#'   \code{networkGraph(A, top)} has the edges of \code{topEdges(A, top)}).
#'   An edge table with a numeric column \code{frequency}, as from
#'   \code{\link{stableEdges}}, gives its \code{top} most frequent edges
#'   instead, ties in the table's order.
#' @param score How the \code{top} strongest edges are found:
#'   \code{"coefficient"} (the default) by absolute coefficient,
#'   \code{"context"} by their scores in context (see \code{\link{topEdges}}),
#'   which a matrix's edges then carry as the edge attribute \code{score}; an
#'   edge table must then have a column \code{score}, as
#'   \code{pcEdges(score = "context")} gives it.
#' @return A directed \code{igraph} graph with one edge per edge of \code{x},
#'   from predictor to target, in the order of the edge table (strongest
#'   first for a matrix or with \code{top}), and the edge attributes
#'   \code{coefficient}, signed, and \code{weight}, its absolute value (the
#'   edge's strength, which igraph's layouts and algorithms take as a
#'   positive weight). Its vertices are named after the
#'   variables: for a matrix, every variable of its rows and columns, edges or
#'   not (in the order of the row names, then the column names not among
#'   them); for an edge table, every name in its \code{target} and
#'   \code{predictor} columns, all rows counted even with \code{top}.
#' @seealso \code{\link{topEdges}}, \code{\link{pcEdges}}, \code{\link{stableEdges}},
#'   \code{\link{pcNetwork}}.
#' @examples
#' if (requireNamespace("igraph", quietly = TRUE)) {
#'   g <- networkGraph(pcEdges(simExpression, K = 3, top = 30))
#'   g
#'   # the edges point from predictor to target
#'   head(igraph::as_data_frame(g))
#'
#'   # every variable is a vertex, with the 30 strongest edges of the network
#'   A <- pcNetwork(simExpression, K = 3)
#'   networkGraph(A, top = 30)
#'
#'   # for Cytoscape
#'   file <- tempfile(fileext = ".graphml")
#'   igraph::write_graph(g, file, format = "graphml")
#' }
#' @export
networkGraph <- function(x, top = NULL, score = c("coefficient", "context")) {
  score <- match_choice(score, scores, "score")
  if (!is.null(top)) top <- check_count(top, "top")
  edges <- if (is.data.frame(x)) {
    table_graph_edges(x, top, score)
  } else if (is.matrix(x)) {
    matrix_graph_edges(x, top, score)
  } else {
    stop(sprintf(paste("x must be an edge table (a data frame with columns target, predictor",
                       "and coefficient, as from topEdges() or pcEdges()) or a network",
                       "matrix (as from pcNetwork()), not %s"), describe_type(x)),
         call. = FALSE)
  }
  if (!requireNamespace("igraph", quietly = TRUE)) {
    stop(paste("networkGraph() needs the igraph package, which is not installed;",
               "install it with install.packages(\"igraph\")"), call. = FALSE)
  }
  igraph::graph_from_data_frame(edges$edges, directed = TRUE,
                                vertices = data.frame(name = edges$vertices,
                                                      stringsAsFactors = FALSE))
}

# The graph's edges: from, to, the signed coefficient, and as weight its
# absolute value, the edge's strength, which igraph's layouts, paths and
# communities take as a positive weight (a negative one makes plot() drop
# every weight with a warning).
graph_edge_frame <- function(from, to, coefficient) {
  coefficient <- as.double(coefficient)
  data.frame(from = from, to = to, weight = abs(coefficient), coefficient = coefficient,
             stringsAsFactors = FALSE)
}

# The edges of an edge table as a data frame from, to, weight, coefficient
# (and the table's other columns), with the vertex names.
table_graph_edges <- function(x, top, score = "coefficient") {
  needed <- c("target", "predictor", "coefficient")
  absent <- setdiff(needed, names(x))
  if (length(absent)) {
    stop(sprintf(paste("x has no %s %s; an edge table has the columns target, predictor and",
                       "coefficient, as topEdges() and pcEdges() return it"),
                 if (length(absent) == 1) "column" else "columns",
                 paste0("'", absent, "'", collapse = " or ")), call. = FALSE)
  }
  extra <- setdiff(names(x), needed)
  clash <- intersect(extra, c("weight", "from", "to"))
  if (length(clash)) {
    stop(sprintf(paste("x has a column '%s', which would clash with the graph's own",
                       "'from', 'to' and 'weight' (the absolute coefficient); rename it"), clash[1]),
         call. = FALSE)
  }
  ends <- lapply(c("target", "predictor"), function(column) edge_names(x[[column]], column))
  if (!is.numeric(x$coefficient) || is.object(x$coefficient)) {
    stop(sprintf("column 'coefficient' of x must be numeric; it is %s",
                 describe_type(x$coefficient)), call. = FALSE)
  }
  vertices <- unique(c(ends[[1]], ends[[2]]))
  rows <- seq_len(nrow(x))
  if (score == "context" && !(is.numeric(x$score) && !is.object(x$score))) {
    stop(paste("x has no numeric column 'score' to rank its edges by; an edge table scored in",
               "context comes from pcEdges() or topEdges() with score = \"context\""), call. = FALSE)
  }
  if (!is.null(top)) {
    key <- if (score == "coefficient" && is.numeric(x$frequency) && !is.object(x$frequency)) {
      x$frequency
    } else {
      sort_key(if (score == "context") x$score else x$coefficient)
    }
    rows <- order(-key, rows)[seq_len(min(top, nrow(x)))]
  }
  edges <- graph_edge_frame(ends[[2]][rows], ends[[1]][rows], x$coefficient[rows])
  for (column in extra) edges[[column]] <- x[[column]][rows]
  list(edges = edges, vertices = vertices)
}

# A column of variable names in an edge table, as character.
edge_names <- function(values, column) {
  if (!(is.character(values) || is.factor(values))) {
    stop(sprintf("column '%s' of x must hold variable names; it is %s",
                 column, describe_type(values)), call. = FALSE)
  }
  values <- as.character(values)
  bad <- which(is.na(values) | !nzchar(values))
  if (length(bad)) {
    stop(sprintf("column '%s' of x has %s variable name in row %s",
                 column, if (is.na(values[bad[1]])) "a missing" else "an empty",
                 format(bad[1], scientific = FALSE)), call. = FALSE)
  }
  values
}

# The edges of a network matrix: rows are targets, columns predictors.
matrix_graph_edges <- function(A, top, score = "coefficient") {
  if (!is.numeric(A)) {
    stop(sprintf("x must be a numeric network matrix, such as the result of pcNetwork(); it is %s",
                 describe_type(A)), call. = FALSE)
  }
  targets <- rownames(A)
  predictors <- colnames(A)
  if (nrow(A) == ncol(A) && (is.null(targets) || is.null(predictors))) {
    # as in topEdges(): one set of names for both
    targets <- predictors <- square_names(A)
  } else if (is.null(targets) || is.null(predictors)) {
    stop(sprintf(paste("x is a %d x %d network matrix without %s names; a matrix that is not",
                       "square needs row names (targets) and column names (predictors)"),
                 nrow(A), ncol(A), if (is.null(targets)) "row" else "column"), call. = FALSE)
  }
  check_unique_names(targets, "row", label = "x")
  check_unique_names(predictors, "column", label = "x")
  # a variable's own cell (the diagonal of a square network) is not an edge
  own <- match(targets, predictors)
  if (score == "context") {
    chosen <- network_edges(A, if (is.null(top)) length(A) else top, self = own, score = "context")
    if (is.null(top)) {
      nonzero <- chosen$coefficient != 0 | is.na(chosen$coefficient)
      chosen <- lapply(chosen, `[`, nonzero)
    }
  } else if (!is.null(top)) {
    chosen <- network_edges(A, top, self = own)
  } else {
    self <- which(!is.na(own))
    self <- (own[self] - 1) * nrow(A) + self
    cells <- which(A != 0 | is.na(A))
    cells <- cells[!cells %in% self]
    nt <- nrow(A)
    row <- (cells - 1) %% nt + 1
    col <- (cells - 1) %/% nt + 1
    chosen <- select_edges(row, col, A[cells], length(cells))
  }
  edges <- graph_edge_frame(predictors[chosen$predictor], targets[chosen$target], chosen$coefficient)
  if (!is.null(chosen$score)) edges$score <- chosen$score
  list(edges = edges, vertices = unique(c(targets, predictors)))
}
