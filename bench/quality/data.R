# The data sets of the edge-recovery benchmark, each with its known edges.
# Every set is a list with X (observations x variables, named columns),
# truth (variables x variables, TRUE where the column variable acts on the
# row variable; symmetric for an undirected truth), directed, and
# regulators: the column indices of a list of known regulators that the
# benchmark may restrict the predictors to, or NULL where there is none.

# Sachs K, Perez O, Pe'er D, Lauffenburger DA, Nolan GP (2005). Causal
# protein-signaling networks derived from multiparameter single-cell data.
# Science 308(5721): 523-529. The 17 arcs of the network of its Fig. 3A,
# among the 11 measured proteins and phospholipids, as from -> to.
sachs_arcs <- matrix(c(
  "Raf", "Mek",    "Mek", "Erk",    "Plcg", "PIP2",  "Plcg", "PIP3",
  "PIP3", "PIP2",  "Erk", "Akt",    "PKA", "Akt",    "PKA", "Erk",
  "PKA", "Mek",    "PKA", "Raf",    "PKA", "Jnk",    "PKA", "P38",
  "PKC", "Raf",    "PKC", "Mek",    "PKC", "PKA",    "PKC", "Jnk",
  "PKC", "P38"), ncol = 2, byrow = TRUE)

# A symmetric truth matrix of the variables `names` from a two-column table
# of edges.
undirected_truth <- function(edges, names) {
  truth <- matrix(FALSE, length(names), length(names), dimnames = list(names, names))
  idx <- cbind(match(edges[, 1], names), match(edges[, 2], names))
  stopifnot(!anyNA(idx))
  truth[idx] <- TRUE
  truth | t(truth)
}

# The flow-cytometry measurements of Sachs et al. as the CRAN package
# SEMgraph ships them (data set `sachs`, element `rawdata`): the nine
# stimulation and inhibition conditions of the paper, 7466 cells in all,
# pooled (its five further, simulated conditions are left out). SEMgraph
# cannot be installed from CRAN alone (it imports Bioconductor packages that
# Debian lacks), so its source package is fetched with download.packages()
# and only the data file is read; the result is cached in the cache
# directory (bench/cache/).
# Intensities are log-transformed (all are at least 1). Also returns the
# network that SEMgraph gives with the data (element `model`, the
# signalling pathways of the literature), scored as a second truth.
sachs_data <- function(cache) {
  file <- file.path(cache, "sachs.rds")
  if (!file.exists(file)) {
    dir.create(cache, recursive = TRUE, showWarnings = FALSE)
    dl <- tempfile("semgraph")
    dir.create(dl)
    got <- utils::download.packages("SEMgraph", destdir = dl, type = "source", quiet = TRUE)
    if (nrow(got) != 1) stop("could not download the SEMgraph source package")
    utils::untar(got[1, 2], files = "SEMgraph/data/sachs.RData", exdir = dl)
    env <- new.env()
    load(file.path(dl, "SEMgraph", "data", "sachs.RData"), envir = env)
    conditions <- c("cd3cd28", "cd3cd28_icam2", "cd3cd28_aktinhib", "cd3cd28_g0076",
                    "cd3cd28_psitect", "cd3cd28_u0126", "cd3cd28_ly", "pma", "b2camp")
    raw <- env$sachs$rawdata[conditions]
    saveRDS(list(X = as.matrix(do.call(rbind, raw)), model = env$sachs$model,
                 source = basename(got[1, 2])), file)
    unlink(dl, recursive = TRUE)
  }
  s <- readRDS(file)
  X <- log(s$X)
  rownames(X) <- NULL
  # The model's regressions ("Y ~ A + B"), the covariances ("A ~~ B") left out.
  paths <- grep("^[A-Za-z0-9]+ ~ ", strsplit(s$model, "\n")[[1]], value = TRUE)
  literature <- do.call(rbind, lapply(strsplit(paths, " ~ "), function(p) {
    cbind(strsplit(p[2], " \\+ ")[[1]], p[1])
  }))
  list(X = X, truth = undirected_truth(sachs_arcs, colnames(X)), directed = FALSE,
       regulators = NULL, source = s$source,
       literature = undirected_truth(literature, colnames(X)))
}

# SeqNet (Grimes and Datta 2021, J Stat Softw 98(12)): a random network of p
# genes built from overlapping hub-centred modules, random partial
# correlations on its edges, and m RNA-seq samples drawn from it with the
# package's reference data (gen_rnaseq); counts are log(1 + x). The truth is
# the network's undirected adjacency. SeqNet names no regulators; the list
# is of the p / 10 genes of highest degree in the true network (the modules'
# hubs, ties by gene order), as a list of known regulators would be.
seqnet_data <- function(p, m, seed) {
  set.seed(seed)
  nw <- SeqNet::gen_partial_correlations(SeqNet::random_network(p))
  counts <- SeqNet::gen_rnaseq(m, nw, reference = SeqNet::reference$rnaseq, verbose = FALSE)$x
  X <- log1p(counts)
  colnames(X) <- sprintf("G%04d", seq_len(p))
  truth <- SeqNet::get_adjacency_matrix(nw) != 0
  dimnames(truth) <- list(colnames(X), colnames(X))
  diag(truth) <- FALSE
  hubs <- sort(order(-rowSums(truth), seq_len(p))[seq_len(p %/% 10)])
  list(X = X, truth = truth | t(truth), directed = FALSE, regulators = hubs)
}

# The package's own linear simulation (the shape of bench/recovery/run.R): m
# observations of n variables, n / 10 regulators sharing 3 hidden drivers
# (each loads on one or two of them, with weights of size 0.8 to 1.5, plus
# its own variation), the rest targets, each a signed sum of 1 to 3
# regulators (coefficients of size 0.4 to 0.9) plus standard normal noise.
# The truth is directed, regulator -> target; the regulators are known.
# Also `dependent`: the pairs of variables that are not independent, a
# true edge or not (the data are Gaussian, so those of non-zero population
# covariance). With regulators R = H L' + E and the rest Y = R B' + E', the
# covariance of (R, Y) is A (L L' + I) A' + diag(0, I) with A = (I; B).
linear_data <- function(n, m, seed, drivers = 3L) {
  sim <- regulatory_data(n, m, seed, drivers)
  nr <- sim$regulators
  edges <- sim$edges
  X <- sim$X
  colnames(X) <- c(sprintf("R%04d", seq_len(nr)), sprintf("T%04d", seq_len(n - nr)))
  truth <- matrix(FALSE, n, n, dimnames = list(colnames(X), colnames(X)))
  truth[cbind(edges$target, edges$regulator)] <- TRUE
  A <- matrix(0, n, nr)
  A[cbind(seq_len(nr), seq_len(nr))] <- 1
  A[cbind(edges$target, edges$regulator)] <- edges$b
  Sigma <- A %*% (tcrossprod(sim$loads) + diag(nr)) %*% t(A) + diag(rep(c(0, 1), c(nr, n - nr)))
  dependent <- abs(Sigma) > 1e-9 * sqrt(outer(diag(Sigma), diag(Sigma)))
  diag(dependent) <- FALSE
  list(X = X, truth = truth, directed = TRUE, regulators = seq_len(nr), dependent = dependent)
}
