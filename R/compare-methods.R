# print() and plot() of a networkComparison: a short summary, and the
# genes' volcano or the strongest changed edges drawn as a graph.

#' @export
print.networkComparison <- function(x, ...) {
  sizes <- x$groups
  cat(sprintf("Networks compared: '%s' (%d observations) against '%s' (%d), K = %d, %d permutations\n",
              names(sizes)[1], sizes[1], names(sizes)[2], sizes[2], x$K, x$permutations))
  count <- function(frame, q) sum(frame$q_value <= q, na.rm = TRUE)
  cat(sprintf("Edges: %d shown; %d at q <= 0.05, %d at q <= 0.1\n", nrow(x$edges), count(x$edges, 0.05),
              count(x$edges, 0.1)))
  cat(sprintf("Genes: %d; %d at q <= 0.05, %d at q <= 0.1\n", nrow(x$genes), count(x$genes, 0.05),
              count(x$genes, 0.1)))
  if (nrow(x$edges)) {
    cat("Strongest changes (difference = second - first):\n")
    print(utils::head(x$edges, 5), digits = 3, row.names = FALSE)
  }
  if (nrow(x$genes)) {
    cat("Genes whose edges change most:\n")
    print(utils::head(x$genes, 5), digits = 3, row.names = FALSE)
  }
  invisible(x)
}

#' Plot of a network comparison
#'
#' \code{what = "genes"} (the default) draws a volcano of the genes: each
#' gene's differential connectivity (its \code{statistic}, on a log scale)
#' against \eqn{-\log_{10}}{-log10} of its p-value, with the genes at
#' \code{q_value <= q} in colour and the strongest named. \code{what =
#' "edges"} draws the \code{top} edges of strongest evidence as a directed
#' graph (needs \pkg{igraph}), from predictor to target, red where the
#' coefficient grows from the first group to the second and blue where it
#' falls, wider for stronger evidence.
#'
#' @param x A \code{"networkComparison"} from \code{\link{compareNetworks}}.
#' @param what \code{"genes"} or \code{"edges"}.
#' @param top The number of edges to draw, or of genes to name.
#' @param q The q-value at or below which a gene is coloured.
#' @param ... Passed on to \code{plot()}.
#' @return \code{x}, invisibly.
#' @examples
#' groups <- rep(1:2, length.out = nrow(simExpression))
#' cmp <- compareNetworks(simExpression, groups, K = 3, permutations = 40, seed = 1)
#' plot(cmp)
#' if (requireNamespace("igraph", quietly = TRUE)) plot(cmp, "edges", top = 15)
#' @export
plot.networkComparison <- function(x, what = c("genes", "edges"), top = 20, q = 0.1, ...) {
  what <- match_choice(what, c("genes", "edges"), "what")
  top <- check_count(top, "top")
  if (what == "genes") {
    genes <- x$genes[!is.na(x$genes$p_value), , drop = FALSE]
    height <- -log10(genes$p_value)
    width <- log2(pmax(genes$statistic, .Machine$double.xmin))
    hit <- genes$q_value <= q
    graphics::plot(width, height, pch = 19, col = ifelse(hit, "firebrick", "grey60"),
                   xlab = "differential connectivity (log2 statistic)", ylab = "-log10 p-value",
                   main = sprintf("Genes: '%s' against '%s'", names(x$groups)[2], names(x$groups)[1]), ...)
    named <- utils::head(seq_len(nrow(genes)), min(top, 10))
    if (length(named)) graphics::text(width[named], height[named], genes$gene[named], pos = 3, cex = 0.7)
    graphics::abline(v = 0, lty = 3, col = "grey40")
    return(invisible(x))
  }
  if (!requireNamespace("igraph", quietly = TRUE)) {
    stop(paste("plot(what = \"edges\") needs the igraph package, which is not installed;",
               "install it with install.packages(\"igraph\"), or plot the genes"), call. = FALSE)
  }
  edges <- utils::head(x$edges, top)
  graph <- igraph::graph_from_data_frame(edges[, c("predictor", "target")], directed = TRUE)
  strength <- abs(edges$z) / max(abs(edges$z), .Machine$double.xmin)
  graphics::plot(graph, edge.color = ifelse(edges$difference > 0, "firebrick", "steelblue"),
                 edge.width = 1 + 4 * strength, edge.arrow.size = 0.4, vertex.color = "grey90",
                 vertex.label.cex = 0.8,
                 main = sprintf("Edges changed from '%s' to '%s'", names(x$groups)[1], names(x$groups)[2]), ...)
  invisible(x)
}
