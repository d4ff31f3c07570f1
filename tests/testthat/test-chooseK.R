# chooseK(): the cross-validated error curve against the direct computation
# (the network fitted on each training fold for each K), through both routes,
# the exact engine, sparse data and containers; fold labels; the K it
# chooses on data with a known number of drivers; and its errors.

# The Kmax x F held-out errors the direct way, of the data as they are: for
# fold f and each K, the exact engine's network on the other folds, and the
# squared residuals of the held-out rows H predicted as H A'.
direct_fold_errors <- function(X, Kmax, fold) {
  vapply(sort(unique(fold)), function(f) {
    train <- X[fold != f, , drop = FALSE]
    H <- X[fold == f, , drop = FALSE]
    vapply(seq_len(Kmax), function(K) {
      A <- pcNetwork(train, K, method = "exact", center = FALSE, scale = FALSE)
      sum((H - H %*% t(A))^2)
    }, numeric(1))
  }, numeric(Kmax))
}

default_folds <- function(m, F = 5) (seq_len(m) - 1L) %% as.integer(F) + 1L

# What is wrong with a chooseK() result against the direct fold errors, or
# NULL: every fold's error and the curve to tol relative, the standard error
# to tol relative to the error, and the choices consistent with the curve.
curve_mismatch <- function(cv, direct, tol = 1e-10) {
  Kmax <- nrow(direct)
  want <- rowSums(direct)
  se <- sqrt(ncol(direct)) * apply(direct, 1, stats::sd)
  if (!inherits(cv, "chooseK")) return("not a chooseK object")
  if (!identical(dim(cv$fold_errors), dim(direct))) return("fold_errors has the wrong shape")
  if (!identical(cv$curve$K, seq_len(Kmax))) return("curve$K is not 1 ... Kmax")
  problems <- c(
    folds = max(abs(cv$fold_errors - direct) / direct),
    error = max(abs(cv$curve$error - want) / want),
    se = max(abs(cv$curve$se - se) / want))
  if (any(!is.finite(problems) | problems > tol)) {
    return(sprintf("relative differences: %s (tolerance %g)",
                   paste(names(problems), sprintf("%.3g", problems), collapse = ", "), tol))
  }
  if (want[cv$K] > min(want) * (1 + tol)) return(sprintf("K = %d is not the smallest error", cv$K))
  if (cv$K_1se > cv$K || cv$curve$error[cv$K_1se] > cv$curve$error[cv$K] + cv$curve$se[cv$K]) {
    return(sprintf("K_1se = %d is not within one standard error below K = %d", cv$K_1se, cv$K))
  }
  NULL
}

expect_curve <- function(cv, direct, label, tol = 1e-10) {
  problem <- curve_mismatch(cv, direct, tol)
  expect(is.null(problem), sprintf("%s: %s", label, problem))
  invisible(cv)
}

# Small data of several structures, each with a Kmax at which every reduced
# matrix of every training fold is still determined (K not above its rank).
curve_cases <- function() {
  set.seed(171)
  duplicated <- normal_matrix(40, 7)
  duplicated[, 5] <- duplicated[, 2]
  zero <- normal_matrix(40, 8)
  zero[, 3] <- 0
  wide <- normal_matrix(20, 30)
  wide[, 7] <- 0
  wide[, 12] <- wide[, 4]
  # Two copies of one block: the singular values come in tied pairs, and in
  # every training fold too, since rows o and o + 15 share a fold.
  B <- normal_matrix(15, 4)
  list(
    list(name = "random tall 50 x 8", X = normal_matrix(50, 8), Kmax = 7),
    list(name = "random wide 20 x 30", X = normal_matrix(20, 30), Kmax = 16),
    list(name = "rank 3 plus small noise", X = low_rank(40, 12, 3) + 0.05 * normal_matrix(40, 12), Kmax = 10),
    list(name = "wide, rank 4 plus small noise", X = low_rank(20, 30, 4) + 0.05 * normal_matrix(20, 30), Kmax = 12),
    list(name = "duplicated column", X = duplicated, Kmax = 5),
    list(name = "zero column", X = zero, Kmax = 6),
    list(name = "wide, zero and duplicated columns", X = wide, Kmax = 16),
    list(name = "block-diagonal", X = block_diagonal(normal_matrix(20, 4), 3 * normal_matrix(20, 5)), Kmax = 7),
    list(name = "block-diagonal, small Kmax", X = block_diagonal(normal_matrix(20, 4), 3 * normal_matrix(20, 5)), Kmax = 2),
    list(name = "tied singular values", X = block_diagonal(B, B), Kmax = 7),
    list(name = "integer counts", X = matrix(rpois(60 * 9, 2), 60, 9), Kmax = 8),
    list(name = "columns scaled 1e-2 .. 1e2", X = normal_matrix(40, 8) %*% diag(10^seq(-2, 2, length.out = 8)), Kmax = 7)
  )
}

test_that("the fixtures are what they claim to be", {
  cases <- curve_cases()
  twin <- cases[[10]]$X
  train <- twin[default_folds(nrow(twin)) != 2, ]
  d <- svd(train)$d
  expect_lt(max(abs(d[c(1, 3, 5, 7)] - d[c(2, 4, 6, 8)])), 1e-12 * d[1])
  expect_true(is.integer(cases[[11]]$X))
  for (case in cases) {
    fold <- default_folds(nrow(case$X))
    for (f in 1:5) {
      train <- case$X[fold != f, , drop = FALSE]
      expect_true(all(determined_rows(train, case$Kmax, gap = 1e-8)),
                  label = sprintf("%s, fold %d determined at Kmax", case$name, f))
    }
  }
})

test_that("the curve is the direct computation, through both routes and the exact engine", {
  for (case in curve_cases()) {
    direct <- direct_fold_errors(case$X, case$Kmax, default_folds(nrow(case$X)))
    for (how in list(list(route = "svd"), list(route = "crossprod"), list(method = "exact"))) {
      cv <- do.call(chooseK, c(list(case$X, Kmax = case$Kmax, center = FALSE, scale = FALSE), how))
      expect_curve(cv, direct, sprintf("%s, %s", case$name, paste(names(how), how, sep = " = ")))
    }
  }
})

test_that("neither the chunk size nor the default route changes the curve", {
  cases <- curve_cases()[c(1, 2, 6, 8, 10)]
  for (case in cases) {
    reference <- chooseK(case$X, case$Kmax, route = "svd", center = FALSE, scale = FALSE)
    expect_identical(chooseK(case$X, case$Kmax, center = FALSE, scale = FALSE),
                     chooseK(case$X, case$Kmax, route = "svd", center = FALSE, scale = FALSE))
    for (size in c(1, 3)) {
      op <- options(quenlorit.chunk.size = size)
      for (route in c("svd", "crossprod")) {
        label <- sprintf("%s, chunk size %d, route %s", case$name, size, route)
        cv <- chooseK(case$X, case$Kmax, route = route, center = FALSE, scale = FALSE)
        expect_equal(cv$fold_errors, reference$fold_errors, tolerance = 1e-10, label = label)
        expect_identical(cv$K, reference$K, label = label)
      }
      options(op)
    }
  }
})

test_that("the curve through the downdates' far poles is the direct computation", {
  # singular values 0.8^j: below the first tens of roots the poles fall
  # geometrically, and the roots take the far ones' terms from their moments
  set.seed(29)
  m <- 120
  n <- 80
  U <- qr.Q(qr(normal_matrix(m, n)))
  V <- qr.Q(qr(normal_matrix(n, n)))
  X <- U %*% (0.8^(0:(n - 1)) * t(V))
  direct <- direct_fold_errors(X, 10, default_folds(m))
  for (route in c("svd", "crossprod")) {
    # (its smallest error lies at Kmax, which is warned of)
    run <- Quenlorit:::counted(suppressWarnings(chooseK(X, Kmax = 10, route = route, center = FALSE, scale = FALSE)))
    cv <- run$value
    expect_gt(run$counts$far_pole_splits, 0)
    expect_curve(cv, direct, sprintf("far poles, route %s", route))
  }
})

test_that("a wider range reuses the folds' decompositions and held-out products: its curve is the one computed afresh", {
  # 40 strong directions: the smallest error lies beyond K = 30, and the
  # range widens to what the folds allow
  set.seed(41)
  X <- normal_matrix(150, 40) %*% normal_matrix(40, 45) + 0.05 * normal_matrix(150, 45)
  for (route in c("svd", "crossprod")) {
    widened <- chooseK(X, route = route)
    Kmax <- nrow(widened$curve)
    expect_gt(Kmax, 30)
    afresh <- chooseK(X, Kmax = Kmax, route = route)
    expect_equal(widened$fold_errors, afresh$fold_errors, tolerance = 1e-12, label = route)
    expect_identical(widened$K, afresh$K)
  }
})

test_that("sparse matrices and containers give the curve of their data", {
  skip_if_not_installed("Matrix")
  set.seed(172)
  tall <- matrix(rpois(60 * 9, 0.8), 60, 9)
  wide <- matrix(rpois(20 * 30, 0.8), 20, 30)
  for (case in list(list(name = "tall", X = tall, Kmax = 8), list(name = "wide", X = wide, Kmax = 16))) {
    direct <- direct_fold_errors(case$X, case$Kmax, default_folds(nrow(case$X)))
    S <- Matrix::Matrix(case$X, sparse = TRUE)
    expect_s4_class(S, "dgCMatrix")
    expect_curve(chooseK(S, case$Kmax, center = FALSE, scale = FALSE), direct, sprintf("sparse %s", case$name))
    expect_curve(chooseK(S, case$Kmax, route = "crossprod", center = FALSE, scale = FALSE), direct,
                 sprintf("sparse %s, crossprod", case$name))
    expect_curve(chooseK(S, case$Kmax, method = "exact", center = FALSE, scale = FALSE), direct,
                 sprintf("sparse %s, exact", case$name))
  }

  skip_if_not_installed("SummarizedExperiment")
  # genes in rows, samples in columns: the folds are over the samples
  genes <- sprintf("g%02d", seq_len(ncol(tall)))
  se <- SummarizedExperiment::SummarizedExperiment(
    assays = list(counts = t(tall), logcounts = t(log1p(tall)),
                  sparse = Matrix::Matrix(t(tall), sparse = TRUE)))
  rownames(se) <- genes
  labels <- rep(c(1, 2, 3, 2), length.out = ncol(se))
  for (assay in c("counts", "logcounts", "sparse")) {
    X <- if (assay == "logcounts") log1p(tall) else tall
    cv <- chooseK(se, Kmax = 8, assay = assay, center = FALSE, scale = FALSE)
    expect_identical(length(cv$folds), ncol(se))
    expect_curve(cv, direct_fold_errors(X, 8, default_folds(nrow(X))), sprintf("container, assay %s", assay))
    expect_curve(chooseK(se, Kmax = 8, assay = assay, folds = labels, center = FALSE, scale = FALSE),
                 direct_fold_errors(X, 8, labels), sprintf("container, assay %s, labels", assay))
  }
  cv <- chooseK(se, Kmax = 6, assay = "logcounts", center = FALSE, scale = FALSE)
  expect_identical(pcNetwork(se, cv, assay = "logcounts", center = FALSE, scale = FALSE),
                   pcNetwork(se, cv$K, assay = "logcounts", center = FALSE, scale = FALSE))
})

test_that("fold labels of any type give the curve of the equivalent integer labels", {
  set.seed(173)
  X <- normal_matrix(30, 8)
  # three folds of unequal sizes, in no order
  named <- sample(rep(c("b", "a", "c"), c(14, 9, 7)))
  integer <- match(named, c("a", "b", "c"))
  cv <- chooseK(X, Kmax = 6, folds = integer, center = FALSE, scale = FALSE)
  expect_curve(cv, direct_fold_errors(X, 6, integer), "unequal integer labels")
  expect_identical(cv$folds, integer)
  expect_identical(chooseK(X, Kmax = 6, folds = named, center = FALSE, scale = FALSE), cv)
  expect_identical(chooseK(X, Kmax = 6, folds = c(10, 25, 40)[integer], center = FALSE, scale = FALSE), cv)
  expect_identical(chooseK(X, Kmax = 6, folds = factor(named), center = FALSE, scale = FALSE), cv)
  # a factor's folds follow its levels; unused levels are no folds
  relevelled <- factor(named, levels = c("c", "a", "unused", "b"))
  expect_identical(chooseK(X, Kmax = 6, folds = relevelled, center = FALSE, scale = FALSE),
                   chooseK(X, Kmax = 6, folds = as.integer(droplevels(relevelled)), center = FALSE, scale = FALSE))
  expect_equal(chooseK(X, Kmax = 6, folds = relevelled, center = FALSE, scale = FALSE)$curve, cv$curve,
               tolerance = 1e-12)
  # two folds, and as many folds as observations
  expect_curve(chooseK(X, Kmax = 6, folds = 2, center = FALSE, scale = FALSE),
               direct_fold_errors(X, 6, default_folds(30, 2)), "two folds")
  expect_curve(chooseK(X, Kmax = 7, folds = 30, center = FALSE, scale = FALSE),
               direct_fold_errors(X, 7, seq_len(30)), "leave one out")
})

test_that("folds are deterministic and reproduce the curve", {
  set.seed(174)
  X <- normal_matrix(23, 7)
  cv <- chooseK(X, Kmax = 5)
  expect_identical(chooseK(X, Kmax = 5), cv)
  expect_identical(cv$folds, default_folds(23))
  expect_identical(chooseK(X, Kmax = 5, folds = cv$folds), cv)
  expect_identical(chooseK(X, Kmax = 5, folds = 3)$folds, default_folds(23, 3))
  expect_identical(names(cv), c("K", "K_1se", "curve", "fold_errors", "folds"))
  expect_identical(names(cv$curve), c("K", "error", "se"))
  expect_identical(dim(cv$fold_errors), c(5L, 5L))
})

test_that("the chosen K is the number of drivers of data built from them", {
  # k strong latent factors shared by 40 variables, plus unit noise
  drivers <- function(seed, k, m = 100, n = 40) {
    set.seed(seed)
    factors <- normal_matrix(m, k) %*% diag(seq(3, 2, length.out = k), k)
    factors %*% normal_matrix(k, n) + normal_matrix(m, n)
  }
  for (k in c(2, 4)) for (seed in 1:2) {
    cv <- chooseK(drivers(seed, k), Kmax = 10)
    label <- sprintf("%d drivers, seed %d: K = %d, K_1se = %d", k, seed, cv$K, cv$K_1se)
    expect_true(cv$K >= k && cv$K <= k + 2, label = label)
    expect_true(cv$K_1se >= k - 1 && cv$K_1se <= cv$K, label = label)
  }
})

test_that("pcNetwork() and pcEdges() take the result as K; print() and plot() run", {
  cv <- chooseK(simExpression, Kmax = 8)
  expect_identical(pcNetwork(simExpression, cv), pcNetwork(simExpression, cv$K))
  expect_identical(pcNetwork(simExpression, cv, method = "exact"),
                   pcNetwork(simExpression, cv$K, method = "exact"))
  expect_identical(pcEdges(simExpression, cv, top = 25), pcEdges(simExpression, cv$K, top = 25))
  expect_output(print(cv), sprintf("Chosen K = %d", cv$K))
  pdf(NULL)
  on.exit(dev.off())
  expect_identical(plot(cv), cv)
})

test_that("Kmax, folds and the data are checked, with clear errors", {
  set.seed(175)
  X <- normal_matrix(12, 6)
  wide <- normal_matrix(12, 20)
  uneven <- rep(1:3, c(2, 7, 3))   # fitting without fold 2 leaves 5 observations
  cases <- list(
    list(call = quote(chooseK(X, Kmax = 6, folds = 3)), error = "from 1 to 5 .*X has 6 variables"),
    list(call = quote(chooseK(wide, Kmax = 10)), error = "from 1 to 9 .*fold 1 leaves 9 observations"),
    list(call = quote(chooseK(wide, Kmax = 6, folds = uneven)), error = "from 1 to 5 .*fold 2 leaves 5 observations"),
    list(call = quote(chooseK(X, Kmax = 2.5)), error = "Kmax must be a whole number .*not 2.5"),
    list(call = quote(chooseK(X, Kmax = 0)), error = "Kmax must be a whole number from 1"),
    list(call = quote(chooseK(X, Kmax = NA)), error = "Kmax must be a whole number"),
    list(call = quote(chooseK(X, Kmax = "3")), error = "Kmax must be a whole number"),
    list(call = quote(chooseK(X, Kmax = 2:3)), error = "Kmax must be a whole number"),
    list(call = quote(chooseK(X, Kmax = 3, folds = 1)), error = "folds must be a whole number from 2 to 12, the number of rows"),
    list(call = quote(chooseK(X, Kmax = 3, folds = 13)), error = "folds must be a whole number from 2 to 12"),
    list(call = quote(chooseK(X, Kmax = 3, folds = 2.5)), error = "folds must be a whole number .*not 2.5"),
    list(call = quote(chooseK(X, Kmax = 3, folds = rep(1:2, 5))), error = "X has 12 rows \\(observations\\), folds has 10 values"),
    list(call = quote(chooseK(X, Kmax = 3, folds = c(NA, rep(1:2, length.out = 11)))), error = "some missing"),
    list(call = quote(chooseK(X, Kmax = 3, folds = rep("a", 12))), error = "at least 2 folds"),
    list(call = quote(chooseK(X, Kmax = 3, folds = list(1, 2))), error = "one fold label per observation"),
    list(call = quote(chooseK(X, Kmax = 3, method = "slow")), error = "method must be one of \"fast\", \"exact\", not \"slow\""),
    list(call = quote(chooseK(X[, 1, drop = FALSE], Kmax = 1)), error = "at least 2 columns"),
    list(call = quote(chooseK(replace(X, 5, NaN), Kmax = 3)), error = "finite|missing|NaN")
  )
  for (case in cases) {
    expect_error(eval(case$call), case$error, label = deparse(case$call))
  }

  skip_if_not_installed("SummarizedExperiment")
  se <- SummarizedExperiment::SummarizedExperiment(assays = list(counts = t(X)))
  expect_error(chooseK(se, Kmax = 3, folds = rep(1:2, 5)),
               "X has 12 columns \\(samples or cells\\), folds has 10 values")
  expect_error(chooseK(se, Kmax = 3, folds = 20), "from 2 to 12, the number of columns")
})

test_that("the orthogonality bound from the roots' sums holds for the vectors themselves", {
  # Downdates of a spectrum with a near tie: wherever the bound passes, the
  # vectors' own inner products pass too; roots that coincide fail it.
  d <- c(1, 0.8, 0.8 - 1e-10, 0.5, 0.3, 0.1, 0.05)
  set.seed(4)
  W <- matrix(runif(7 * 40)^4 * 10^runif(40, -8, 0), 7)
  roots <- lapply(1:4, function(k) Quenlorit:::secular_root(d, W, rep(k, 40), rep(k + 1L, 40)))
  mu <- t(sapply(roots, `[[`, "mu"))
  sums <- lapply(c(total = "total", slope = "slope", magnitude = "magnitude"),
                 function(name) t(sapply(roots, `[[`, name)))
  ok <- Quenlorit:::orthogonal_by_sums(mu, sums, length(d), 1e-9)
  direct <- vapply(seq_len(40), function(t) {
    V <- sqrt(W[, t]) / sapply(roots, function(r) r$delta[, t])
    G <- crossprod(V) / tcrossprod(sqrt(colSums(V^2)))
    max(abs(G[upper.tri(G)]))
  }, numeric(1))
  expect_true(all(direct[ok] <= 1e-9))
  expect_gt(mean(ok), 0.5)
  mu[2, 1] <- mu[1, 1]
  expect_false(Quenlorit:::orthogonal_by_sums(mu, sums, length(d), 1e-9)[1])
})

# Row i of the network at K = 1 ... Kmax (n - 1 x Kmax) the plain way: the
# leading right singular vectors W of X[, -i] from svd(), the target fitted
# on the scores by lm.fit(), the loadings times its coefficients.
pcr_coefficients <- function(X, i, Kmax) {
  Xi <- X[, -i, drop = FALSE]
  W <- svd(Xi, nu = 0, nv = Kmax)$v
  vapply(seq_len(Kmax), function(K) {
    lead <- W[, seq_len(K), drop = FALSE]
    drop(lead %*% lm.fit(Xi %*% lead, X[, i])$coefficients)
  }, numeric(ncol(X) - 1))
}

test_that("a reduced matrix's components from its middle factor give the coefficients of its own SVD", {
  # One training fold each; `taken` and `left` are targets that must be taken,
  # or left to their own SVD.
  cases <- list(
    list(name = "tied uncentred blocks", X = uncentred_twins()[-(1:6), ], Kmax = 20, taken = c(1, 61, 120)),
    # |v_6|^2 = 1 - 1e-4, X[, -6]'s 12th component weak but well above rounding
    list(name = "near rank loss, lost direction among the leading", X = rank_loss(1e-2)[-(1:4), ], Kmax = 12, taken = 6),
    # |v_6|^2 = 1 to rounding, the lost direction beyond Kmax
    list(name = "rank lost, beyond Kmax", X = rank_loss(1e-12)[-(1:4), ], Kmax = 11, taken = 6),
    # X[, -6]'s 12th squared singular value at 1e-12 of the first: the fold's
    # decomposition knows it only to about eps / (1 - |v|^2) relative
    list(name = "near rank loss, lost direction too weak", X = rank_loss(1e-6)[-(1:4), ], Kmax = 12, left = 6)
  )
  for (case in cases) {
    train <- case$X
    dec <- Quenlorit:::fast_decomposition(train)
    reduced <- Quenlorit:::reduced_svd_components(seq_len(ncol(train)), dec, case$Kmax, dim(train))
    expect_true(all(reduced$ok[case$taken]), label = sprintf("%s: targets taken", case$name))
    expect_false(any(reduced$ok[case$left]), label = sprintf("%s: targets left", case$name))
    for (i in which(reduced$ok)) {
      increments <- matrix(reduced$C[, , i], dec$r)
      rows <- t(dec$Vt) %*% (dec$s * t(apply(increments, 1, cumsum)))
      want <- pcr_coefficients(train, i, case$Kmax)
      expect_lt(max(abs(rows[-i, ] - want)) / max(abs(want)), 1e-9,
                label = sprintf("%s, target %d: relative difference", case$name, i))
    }
  }
})

test_that("where the guard's gaps are narrow or its targets' spectra tied, the curve is the exact one", {
  cases <- list(
    list(name = "uncentred wide", X = uncentred_wide(), Kmax = 30, path = c("resolved", "reduced")),
    list(name = "tied uncentred blocks", X = uncentred_twins(), Kmax = 20, path = "reduced"),
    list(name = "near rank loss", X = rank_loss(1e-2), Kmax = 14, path = "reduced"),
    list(name = "near rank loss, lost direction too weak", X = rank_loss(1e-6), Kmax = 12, path = character())
  )
  for (case in cases) {
    run <- paths_taken(suppressWarnings(chooseK(case$X, Kmax = case$Kmax, center = FALSE, scale = FALSE)))
    for (path in case$path) expect_true(run[[path]], label = sprintf("%s: %s reached", case$name, path))
    exact <- suppressWarnings(chooseK(case$X, Kmax = case$Kmax, method = "exact", center = FALSE, scale = FALSE))
    expect_curve(run$value, exact$fold_errors, case$name, tol = 1e-9)
  }
})

test_that("the curve is the same under a multisession plan", {
  skip_on_cran()
  skip_if_not_installed("future")
  set.seed(176)
  X <- normal_matrix(40, 9)
  X[, 4] <- 0   # a target the guard sends to its own decomposition
  op <- options(quenlorit.chunk.size = 2)
  on.exit(options(op))
  sequential <- lapply(c("svd", "crossprod"),
                       function(route) chooseK(X, Kmax = 7, route = route, center = FALSE, scale = FALSE))
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  expect_equal(future::nbrOfWorkers(), 2)
  parallel <- lapply(c("svd", "crossprod"),
                     function(route) chooseK(X, Kmax = 7, route = route, center = FALSE, scale = FALSE))
  for (r in 1:2) {
    expect_equal(parallel[[r]]$fold_errors, sequential[[r]]$fold_errors, tolerance = 1e-12)
    expect_identical(parallel[[r]][c("K", "K_1se", "folds")], sequential[[r]][c("K", "K_1se", "folds")])
  }
})
