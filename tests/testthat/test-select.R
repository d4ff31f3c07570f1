# Regulators and targets, and centring and scaling, against references built
# from svd() and scale(), through both engines and both routes.

# Each target regressed on the K leading principal components of the
# regulators other than itself, one svd() per target.
selected_reference <- function(X, K, regulators, targets) {
  out <- matrix(0, length(targets), length(regulators),
                dimnames = list(colnames(X)[targets], colnames(X)[regulators]))
  for (a in seq_along(targets)) {
    t <- targets[a]
    predictors <- setdiff(regulators, t)
    dec <- svd(X[, predictors, drop = FALSE], nu = K, nv = K)
    keep <- seq_len(K)
    b <- dec$v[, keep, drop = FALSE] %*% (crossprod(dec$u[, keep, drop = FALSE], X[, t]) / dec$d[keep])
    out[a, match(predictors, regulators)] <- b
  }
  out
}

selection_fixture <- function(seed = 90) {
  set.seed(seed)
  X <- low_rank(60, 14, 4) + normal_matrix(60, 14)
  X[, 6] <- 0                    # a zero column
  X[, 9] <- X[, 2]               # a copy
  colnames(X) <- sprintf("g%02d", 1:14)
  X
}

# max |A - B| / max |B| within tol, with the same dimnames (expect_network_equal
# is for square networks with a zero diagonal).
expect_close <- function(A, B, tol = 1e-9, label = "network") {
  same <- identical(dimnames(A), dimnames(B))
  err <- max(abs(A - B)) / max(abs(B), .Machine$double.xmin)
  expect(same && isTRUE(err <= tol),
         sprintf("%s: %s", label, if (!same) "dimnames differ" else sprintf("relative difference %.3g", err)))
}

ways <- list(list(method = "fast", route = "svd"), list(method = "fast", route = "crossprod"),
             list(method = "exact", route = "auto"))

test_that("regulators and targets give each target's regression on the regulators other than itself", {
  X <- selection_fixture()
  cases <- list(
    list("some regulators, every target", 1:14, c(3, 1, 7, 11, 12, 2), 3),
    list("targets among and beside the regulators", c(2, 7, 1, 14, 5, 9), c(3, 1, 7, 9, 12), 2),
    list("no target a regulator, K = number of regulators", c(4, 8), c(1, 3, 5), 3),
    list("by name, in the order given", c("g10", "g03"), c("g12", "g03", "g01", "g06"), 2),
    list("every regulator, some targets", c(13, 2, 6), 1:14, 4)
  )
  for (case in cases) {
    index <- function(v) if (is.character(v)) match(v, colnames(X)) else v
    expected <- selected_reference(X, case[[4]], index(case[[3]]), index(case[[2]]))
    for (way in ways) {
      label <- sprintf("%s, %s / %s", case[[1]], way$method, way$route)
      A <- pcNetwork(X, case[[4]], method = way$method, route = way$route,
                     regulators = case[[3]], targets = case[[2]], center = FALSE, scale = FALSE)
      expect_close(A, expected, label = label)
      own <- match(rownames(A), colnames(A))
      expect_identical(A[cbind(which(!is.na(own)), own[!is.na(own)])], numeric(sum(!is.na(own))),
                       label = paste(label, "own cells"))
      edges <- pcEdges(X, case[[4]], top = 25, method = way$method, route = way$route,
                       regulators = case[[3]], targets = case[[2]], center = FALSE, scale = FALSE)
      expect_identical(edges, topEdges(A, 25), label = paste(label, "edges"))
    }
  }
  # the whole network is the default, and targets alone are its rows
  whole <- pcNetwork(X, 3, center = FALSE, scale = FALSE)
  expect_close(pcNetwork(X, 3, targets = c(5, 2), center = FALSE, scale = FALSE), whole[c(5, 2), ], tol = 1e-12)
  expect_identical(pcNetwork(X, 3, regulators = 1:14, targets = 1:14, center = FALSE, scale = FALSE), whole)
})

test_that("sparse data and a container select their variables alike", {
  skip_if_not_installed("Matrix")
  X <- round(pmax(selection_fixture(91), 0))
  S <- Matrix::Matrix(X, sparse = TRUE)
  regulators <- c(2, 5, 8, 11)
  targets <- c(1, 5, 13)
  expected <- selected_reference(X, 2, regulators, targets)
  expect_close(pcNetwork(S, 2, regulators = regulators, targets = targets, center = FALSE, scale = FALSE), expected)
  skip_if_not_installed("SummarizedExperiment")
  se <- SummarizedExperiment::SummarizedExperiment(list(counts = Matrix::t(S)))
  expect_close(pcNetwork(se, 2, regulators = regulators, targets = targets, center = FALSE, scale = FALSE),
               expected)
  expect_error(pcNetwork(se, 4, regulators = c(1, 2, 3), center = FALSE, scale = FALSE),
               "K must be a whole number from 1 to 2 for these regulators \\(min\\(ncol\\(X\\), number of regulators - 1\\) = 2\\), not 4")
})

test_that("bad regulators and targets are clear errors", {
  X <- selection_fixture()
  cases <- list(
    list(list(regulators = c("g01", "zz", "yy")), "regulators: 2 names are not among the variables of X: 'zz', 'yy'$"),
    list(list(targets = "G01"), "targets: 1 name is not among the variables of X: 'G01'$"),
    list(list(regulators = c(1, 15)), "regulators must be whole numbers from 1 to 14 \\(X has 14 variables\\); 15 is not$"),
    list(list(targets = c(0, 2.5)), "targets must be whole numbers from 1 to 14 .*; 0, 2.5 are not$"),
    list(list(regulators = c(3, 1, 3)), "regulators must not repeat a variable; 'g03' is given more than once$"),
    list(list(targets = c("g02", "g02")), "targets must not repeat a variable; 'g02' is"),
    list(list(regulators = character()), "regulators must be variable names or indices .*, not an empty vector$"),
    list(list(targets = NA), "targets must be variable names or indices"),
    list(list(targets = c(1, NA)), "targets must not contain NA$"),
    list(list(regulators = list(1)), "not of type list$"),
    list(list(regulators = 4, targets = 4), "the only regulator is itself a target$"),
    list(list(regulators = c(1, 2), K = 3), "K must be 1 for these regulators \\(min\\(nrow\\(X\\), number of regulators - 1\\) = 1\\), not 3$"),
    list(list(regulators = c(1, 2), targets = 5, K = 3), "K must be a whole number from 1 to 2 for these regulators \\(min\\(nrow\\(X\\), number of regulators\\) = 2\\), not 3$")
  )
  for (case in cases) {
    args <- c(list(X), case[[1]])
    if (is.null(args$K)) args$K <- 1
    for (f in list(pcNetwork, function(...) pcEdges(..., top = 5))) {
      expect_error(do.call(f, args), case[[2]], label = case[[2]])
    }
  }
})

test_that("center and scale follow prcomp's centring and scaling", {
  X <- selection_fixture(92)
  X[, 6] <- rnorm(60)            # no zero column: everything can be scaled
  S <- if (requireNamespace("Matrix", quietly = TRUE)) Matrix::Matrix(round(pmax(X, 0)), sparse = TRUE)
  for (center in c(FALSE, TRUE)) for (scale in c(FALSE, TRUE)) {
    label <- sprintf("center = %s, scale = %s", center, scale)
    # prcomp's rule: the standard deviation, or the root mean square without centring
    expected <- pcNetwork(scale(X, center = center, scale = scale), 3, method = "exact", center = FALSE,
                          scale = FALSE)
    for (way in ways) {
      expect_network_equal(pcNetwork(X, 3, method = way$method, route = way$route,
                                     center = center, scale = scale),
                           expected, tol = 1e-9, label = paste(label, way$method, way$route))
    }
    if (!is.null(S)) {
      dense <- pcNetwork(scale(as.matrix(S), center = center, scale = scale), 3, method = "exact",
                         center = FALSE, scale = FALSE)
      expect_network_equal(pcNetwork(S, 3, center = center, scale = scale), dense, tol = 1e-9,
                           label = paste(label, "sparse"))
    }
  }
  # with a selection, the columns are standardised as in the whole data
  expect_close(pcNetwork(X, 2, regulators = 1:5, targets = 9:10, center = TRUE, scale = TRUE),
               selected_reference(scale(X), 2, 1:5, 9:10))
  # scaling takes every edge's weight off a variable's units
  big <- X
  big[, 3] <- 100 * big[, 3]
  expect_equal(pcNetwork(big, 3, scale = TRUE), pcNetwork(X, 3, scale = TRUE), tolerance = 1e-10)
})

test_that("every verb centres and scales by default", {
  X <- selection_fixture(94)
  X[, 6] <- rnorm(60)
  groups <- rep(1:2, 30)
  verbs <- list(
    pcNetwork = function(...) pcNetwork(X, 3, ...),
    pcEdges = function(...) pcEdges(X, 3, top = 20, ...),
    chooseK = function(...) chooseK(X, Kmax = 10, ...)$fold_errors,
    stableEdges = function(...) stableEdges(X, 2, resamples = 4, seed = 1, ...),
    compareNetworks = function(...) compareNetworks(X, groups, 2, permutations = 20, seed = 1, ...)$edges
  )
  for (name in names(verbs)) {
    f <- verbs[[name]]
    expect_identical(f(), f(center = TRUE, scale = TRUE), label = name)
    expect_false(identical(f(), f(center = FALSE, scale = FALSE)), label = name)
  }
})

test_that("a constant column is zero after centring and cannot be scaled", {
  X <- selection_fixture(93)
  X[, 6] <- rnorm(60)
  X[, 4] <- 2.5
  S <- if (requireNamespace("Matrix", quietly = TRUE)) Matrix::Matrix(X, sparse = TRUE)
  for (input in Filter(Negate(is.null), list(X, S))) {
    A <- pcNetwork(input, 3, center = TRUE, scale = FALSE)
    expect_identical(unname(A[4, ]), numeric(14))
    expect_identical(unname(A[, 4]), numeric(14))
    # scaled by default
    for (call in list(quote(pcNetwork(input, 3)), quote(pcNetwork(input, 3, center = TRUE, scale = TRUE)))) {
      expect_error(eval(call),
                   "^scale = TRUE cannot scale variable 'g04' to unit variance: it is constant; drop it or use scale = FALSE$")
    }
  }
  # non-zero in one observation: it can be scaled, though not in the training
  # observations of the folds without it, where it takes no part (zero), so
  # that K = "auto" and chooseK() choose as the exact engine's folds do
  rare <- X
  rare[, 4] <- replace(numeric(60), 7, 1)
  rare_sparse <- if (requireNamespace("Matrix", quietly = TRUE)) Matrix::Matrix(rare, sparse = TRUE)
  # (Kmax = 4 is the range's edge here, which warns)
  quiet_choice <- function(...) suppressWarnings(chooseK(...))
  exact <- quiet_choice(rare, Kmax = 4, method = "exact")$fold_errors
  for (input in Filter(Negate(is.null), list(rare, rare_sparse))) {
    expect_identical(dim(pcNetwork(input, 3)), c(14L, 14L))
    for (route in c("svd", "crossprod")) {
      expect_identical(dim(suppressMessages(pcNetwork(input, route = route))), c(14L, 14L), label = route)
      expect_equal(quiet_choice(input, Kmax = 4, route = route)$fold_errors, exact, tolerance = 1e-8, label = route)
    }
    expect_true(all(is.finite(quiet_choice(input, Kmax = 4, center = FALSE)$fold_errors)))
    expect_s3_class(chooseK(input, Kmax = 10, scale = FALSE), "chooseK")
  }
  X[, 6] <- 0
  expect_error(pcNetwork(X, 3, center = FALSE), "cannot scale variable 'g06' to unit variance: it is all zero")
  expect_error(pcNetwork(X, 3), "variables 'g04', 'g06' to unit variance: they are constant")
  for (bad in list(NA, "yes", c(TRUE, FALSE), 1)) {
    expect_error(pcNetwork(X, 3, center = bad), "^center must be TRUE or FALSE, not ")
    expect_error(pcEdges(X, 3, scale = bad), "^scale must be TRUE or FALSE, not ")
  }
})

test_that("chooseK() takes regulators, targets, centring and scaling as pcNetwork() does", {
  # fold by fold: the training data standardised by their own means and
  # spreads, the held-out data by the same, the targets' cells predicted
  direct <- function(X, Kmax, fold, regulators, targets, center, scale) {
    vapply(seq_len(Kmax), function(K) sum(vapply(sort(unique(fold)), function(f) {
      train <- X[fold != f, , drop = FALSE]
      held <- X[fold == f, , drop = FALSE]
      mu <- if (center) colMeans(train) else numeric(ncol(X))
      spread <- if (scale) sqrt(colSums(sweep(train, 2, mu)^2) / (nrow(train) - 1)) else rep(1, ncol(X))
      train <- sweep(sweep(train, 2, mu), 2, spread, "/")
      held <- sweep(sweep(held, 2, mu), 2, spread, "/")
      A <- selected_reference(train, K, regulators, targets)
      sum((held[, targets, drop = FALSE] - held[, regulators, drop = FALSE] %*% t(A))^2)
    }, numeric(1))), numeric(1))
  }
  X <- selection_fixture(94) + 3
  X[, 6] <- rnorm(60)
  regulators <- c(2, 5, 7, 9, 11, 1)
  targets <- c(3, 5, 12, 1)
  for (way in c(ways, list(list(method = "fast", route = "auto")))) {
    for (standard in list(c(FALSE, FALSE), c(TRUE, FALSE), c(TRUE, TRUE))) {
      input <- if (way$route == "auto" && requireNamespace("Matrix", quietly = TRUE)) Matrix::Matrix(X, sparse = TRUE) else X
      # (some of these curves are smallest at Kmax, which chooseK() warns of)
      cv <- suppressWarnings(chooseK(input, Kmax = 4, method = way$method, route = way$route,
                                     regulators = regulators, targets = targets,
                                     center = standard[1], scale = standard[2]))
      expected <- direct(X, 4, cv$folds, regulators, targets, standard[1], standard[2])
      expect_lt(max(abs(cv$curve$error - expected) / expected), 1e-10,
                label = sprintf("%s / %s, center = %s, scale = %s", way$method, way$route, standard[1], standard[2]))
    }
  }
  expect_error(chooseK(X, Kmax = 6, regulators = c(2, 5, 7), targets = targets),
               "Kmax must be a whole number from 1 to 2 for these folds \\(there are 3 regulators, less a target's own\\), not 6")
})
