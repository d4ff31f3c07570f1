# One method of make bench-compare on one data set, in this fresh process:
#   Rscript bench/compare/method.R METHOD DATA.rds OUT.rds [KEEP.rds]
# DATA.rds holds list(X, groups) as bench/compare/data.R makes them (two
# conditions, the first's rows first). Every method runs at its defaults:
#   quenlorit     compareNetworks(X, groups, seed = 1): K = "auto", 200
#                 permutations; a gene pair's q-value is the smaller of its
#                 two directed edges' (target t on predictor r, and r on t)
#   quenlorit-k10 the same at K = 10 (the choice at 5000 genes takes a K
#                 near the groups' size, where a network costs 25 x more)
#   dgca          DGCA's ddcorAll(): Pearson correlations, the difference of
#                 their Fisher z, 10 permutations of the labels pooled into
#                 empirical p-values ("perm"), q-values from them
#                 (pValDiff_adj)
#   diffcorr      DiffCorr's comp.2.cc.fdr(): Pearson correlations, Fisher's
#                 test of their difference, the local false discovery rate
#                 (fdrtool) of those p-values; the call's threshold set to 0.1
#   diffcorr-bh   the same with its option p.adjust.methods = "BH"
# Writes to OUT.rds the pairs called at q <= 0.1 (a two-column matrix i < j
# of gene indices, and their q) with the call's elapsed seconds and the rise
# of this process's VmHWM over its resident size just before the call (MB,
# the data and the method's package already loaded); prints
# "result SECONDS MB". With KEEP.rds, compareNetworks()'s whole result is
# saved there too (for bench/compare/diagnostics.R).
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
args <- bench_args
method <- args[1]
data <- readRDS(args[2])
X <- data$X
first <- data$groups == data$groups[1]
genes <- colnames(X)
q_level <- 0.1

# The pairs called at q <= 0.1 among the pairs of genes named a and b with
# q-values q: each unordered pair once, with its smallest q.
called_pairs <- function(a, b, q) {
  keep <- !is.na(q) & q <= q_level
  i <- match(a[keep], genes)
  j <- match(b[keep], genes)
  pairs <- cbind(pmin(i, j), pmax(i, j))
  q <- q[keep]
  o <- order(q)
  pairs <- pairs[o, , drop = FALSE]
  once <- !duplicated(pairs)
  list(pairs = pairs[once, , drop = FALSE], q = q[o][once])
}

runs <- list(
  quenlorit = list(load = function() NULL,
                   run = function(X) compareNetworks(X, data$groups, seed = 1),
                   pairs = function(r) called_pairs(r$edges$target, r$edges$predictor, r$edges$q_value),
                   note = function(r) sprintf("K = %d", r$K)),
  "quenlorit-k10" = list(load = function() NULL,
                         run = function(X) compareNetworks(X, data$groups, K = 10, seed = 1),
                         pairs = function(r) called_pairs(r$edges$target, r$edges$predictor, r$edges$q_value)),
  dgca = list(load = function() suppressPackageStartupMessages(library(DGCA)),
              run = function(X) {
                design <- cbind(first = as.numeric(first), second = as.numeric(!first))
                DGCA::ddcorAll(t(X), design, compare = c("first", "second"))
              },
              pairs = function(r) called_pairs(r$Gene1, r$Gene2, r$pValDiff_adj)),
  diffcorr = list(load = function() suppressPackageStartupMessages(library(DiffCorr)),
                  run = function(X) DiffCorr::comp.2.cc.fdr(data1 = t(X[first, ]), data2 = t(X[!first, ]),
                                                           threshold = q_level),
                  pairs = function(r) called_pairs(r[[1]], r[[2]], as.numeric(r[["lfdr (difference)"]]))),
  "diffcorr-bh" = list(load = function() suppressPackageStartupMessages(library(DiffCorr)),
                       run = function(X) DiffCorr::comp.2.cc.fdr(data1 = t(X[first, ]), data2 = t(X[!first, ]),
                                                                p.adjust.methods = "BH", threshold = q_level),
                       pairs = function(r) called_pairs(r[[1]], r[[2]], as.numeric(r[["lfdr (difference)"]]))))
if (!method %in% names(runs)) stop("unknown method ", method, call. = FALSE)
m <- runs[[method]]
grDevices::pdf(NULL)                # fdrtool draws its fit on the open device
m$load()
# the method once on 30 genes first, so that every library it uses is loaded and mapped
quiet <- function(f) {
  value <- NULL
  utils::capture.output(value <- f())
  value
}
invisible(quiet(function() m$run(X[, seq_len(min(30L, ncol(X)))])))
res <- peak_rise(function() quiet(function() m$run(X)))
found <- m$pairs(res$value)
note <- if (is.null(m$note)) "" else m$note(res$value)
saveRDS(c(found, list(seconds = res$seconds, mb = res$mb, note = note)), args[3])
if (length(args) >= 4) saveRDS(res$value, args[4])
cat(sprintf("result %.3f %.1f\n", res$seconds, res$mb))
