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
cat("(Principal-component regression spreads each regulator's weight over its module,\n",
    "so the recovered coefficients are smaller than the true ones.)\n", sep = "")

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
cat("\nWrote results/network.csv and results/heatmap.png\n")
