# chooseK() over a sweep of Kmax (5 folds, every target), each time against
# one pcNetwork(X, K = 3) call on the same data: the ALL arrays (128 x
# 12,625, Bioconductor's ALL package; skipped without it) and simulated
# uncentred wide data (a dominant mean, the other components close together
# against it, as in expression data), whose folds' spectra hold the narrow
# gaps that once sent whole folds to an SVD per target. Prints a table.
#   Rscript bench/choosek/kmax.R [quick]
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))

data_sets <- list()
if (have_all()) data_sets$ALL <- function() bench_matrix("ALL")
data_sets[["uncentred 100 x 3000"]] <- function() {
  set.seed(1)
  20 + matrix(rnorm(100 * 3000), 100) %*% diag(runif(3000, 0.5, 1.5))
}

rows <- list()
for (name in names(data_sets)) {
  X <- data_sets[[name]]()
  one <- seconds(pcNetwork(X, K = 3))
  top <- min(100, floor(nrow(X) * 4 / 5) - 1)
  grid <- if (quick) c(20, 35) else unique(pmin(c(20, 34, 35, 50, 70, 100), top))
  for (Kmax in grid) {
    t <- seconds(cv <- suppressMessages(chooseK(X, Kmax = Kmax)))
    rows[[length(rows) + 1]] <- data.frame(data = name, m = nrow(X), n = ncol(X), Kmax = Kmax,
                                           seconds = round(t, 1), one_call = round(one, 1),
                                           ratio = round(t / one, 2), K = cv$K)
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
