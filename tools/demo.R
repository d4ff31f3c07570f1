# The end of `make demo`: compares the network that the command-line program
# wrote with the true edges of the simulated data, and draws a heatmap.
lib <- Sys.getenv("QUENLORIT_LIB", "lib")
.libPaths(c(normalizePath(lib), .libPaths()))
suppressPackageStartupMessages(library(Quenlorit))

A <- as.matrix(read.csv("results/network.csv", row.names = 1, check.names = FALSE))
edges <- topEdges(A, nrow(A) * (nrow(A) - 1))
edges$rank <- seq_len(nrow(edges))
key <- function(d) paste(d$target, d$predictor)

truth <- simEdges
found <- edges[match(key(truth), key(edges)), ]
strongest <- colnames(A)[apply(abs(A), 1, which.max)]
names(strongest) <- rownames(A)
truth$recovered <- round(found$coefficient, 3)
truth$rank <- found$rank
truth$strongest_predictor <- strongest[truth$target]

cat("\nTrue edges of the example beside the recovered network (rank among all",
    nrow(edges), "edges by |coefficient|):\n\n")
print(truth, row.names = FALSE)
hits <- sum(truth$strongest_predictor == truth$predictor)
cat(sprintf("\n%d of %d targets have their true regulator as strongest predictor.\n",
            hits, nrow(truth)))
cat("(The columns are centred and scaled first, so the recovered coefficients are per\n",
    "standard deviation, not the true ones' units; principal-component regression also\n",
    "spreads each regulator's weight over its module.)\n", sep = "")

cat("\nThe 10 strongest recovered edges:\n\n")
print(head(edges, 10), row.names = FALSE)

png("results/heatmap.png", width = 900, height = 820, res = 110)
n <- nrow(A)
lim <- max(abs(A))
palette <- grDevices::hcl.colors(101, "Blue-Red 3")
par(mar = c(4.5, 4.5, 3, 6))
image(seq_len(n), seq_len(n), t(A)[, n:1], col = palette, zlim = c(-lim, lim),
      axes = FALSE, xlab = "predictor", ylab = "target",
      main = "Quenlorit network of simExpression (K = 3)")
axis(1, at = seq_len(n), labels = colnames(A), las = 2, cex.axis = 0.6)
axis(2, at = seq_len(n), labels = rev(rownames(A)), las = 1, cex.axis = 0.6)
box()
ticks <- seq(-lim, lim, length.out = 5)
usr <- par("usr")
x0 <- usr[2] + 0.03 * diff(usr[1:2])
x1 <- x0 + 0.04 * diff(usr[1:2])
y <- seq(usr[3], usr[4], length.out = 102)
rect(x0, y[-102], x1, y[-1], col = palette, border = NA, xpd = TRUE)
text(x1, usr[3] + (ticks + lim) / (2 * lim) * diff(usr[3:4]), formatC(ticks, digits = 2),
     pos = 4, cex = 0.7, xpd = TRUE)
invisible(dev.off())

# The network as a graph: the strongest recovered edges (twice as many as
# there are true ones), each marked true or not, and the true edges missing
# from them drawn dashed. Edges point from predictor to target.
drew_graph <- requireNamespace("igraph", quietly = TRUE)
if (drew_graph) {
  shown <- head(edges, 2 * nrow(truth))
  shown$status <- ifelse(key(shown) %in% key(truth), "true", "not true")
  missed <- edges[key(edges) %in% setdiff(key(truth), key(shown)), ]
  if (nrow(missed)) missed$status <- "true, missed"
  g <- networkGraph(rbind(shown, missed)[, c("target", "predictor", "coefficient", "status")])
  status <- igraph::E(g)$status
  regulators <- unique(truth$predictor)
  role <- ifelse(igraph::V(g)$name %in% regulators, "regulator",
                 ifelse(igraph::V(g)$name %in% truth$target, "target", "noise"))
  set.seed(3)
  png("results/network.png", width = 1000, height = 900, res = 110)
  par(mar = c(1, 1, 3, 1))
  # the layout pulls strongly connected genes together; weights must be positive
  plot(g, layout = igraph::layout_with_fr(g, weights = abs(igraph::E(g)$weight)),
       vertex.color = c(regulator = "#d95f02", target = "#7fc8f8", noise = "grey85")[role],
       vertex.size = ifelse(role == "regulator", 11, 8), vertex.label.cex = 0.7,
       vertex.label.color = "black", vertex.frame.color = "grey40",
       edge.color = c("true" = "#1b9e77", "not true" = "grey55", "true, missed" = "#1b9e77")[status],
       edge.lty = ifelse(status == "true, missed", 2, 1),
       edge.width = 1 + 8 * abs(igraph::E(g)$weight) / max(abs(igraph::E(g)$weight)),
       edge.arrow.size = 0.6,
       # an edge and its reverse (a target predicting its regulator) bend apart
       edge.curved = ifelse(igraph::which_mutual(g), 0.3, 0),
       main = sprintf("The %d strongest edges of the network (K = 3): %d of the %d true edges",
                      nrow(shown), sum(shown$status == "true"), nrow(truth)))
  # the legend names only what the picture shows
  keys <- c(any(status == "true"), any(status == "not true"), any(status == "true, missed"),
            c("regulator", "target", "noise") %in% role)
  legend("bottomleft", bty = "n", cex = 0.8,
         legend = c("true edge, among the strongest", "not a true edge",
                    "true edge, not among them", "regulator", "target", "noise gene")[keys],
         col = c("#1b9e77", "grey55", "#1b9e77", NA, NA, NA)[keys],
         lty = c(1, 1, 2, NA, NA, NA)[keys], lwd = 2, pch = c(NA, NA, NA, 21, 21, 21)[keys],
         pt.bg = c(NA, NA, NA, "#d95f02", "#7fc8f8", "grey85")[keys],
         pt.cex = 1.5)
  mtext("arrows point from predictor to target; width: |coefficient|", side = 1, line = -1,
        adj = 1, cex = 0.75)
  invisible(dev.off())
}
cat(sprintf("\nWrote results/network.csv, results/heatmap.png%s\n",
            if (drew_graph) " and results/network.png (the graph)" else
              " (install igraph for the graph, results/network.png)"))
