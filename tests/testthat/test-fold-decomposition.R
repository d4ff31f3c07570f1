# The folds of K's curve from the data's one decomposition: each fold's
# singular values, subspace and held-out products against svd() of its own
# standardised training rows, and the curve against held-out errors
# computed target by target from svd() and lm.fit(), on both routes,
# centred and scaled; the range rule's edge warning, alike for the default
# and chooseK(); the progress phases.

# The fold's training and held-out rows standardised by the training rows'
# own means and spreads, as scale() gives them.
fold_standardised <- function(X, test, center, scale) {
  train <- scale(X[!test, , drop = FALSE], center = center, scale = scale)
  mu <- attr(train, "scaled:center")
  spread <- attr(train, "scaled:scale")
  held <- X[test, , drop = FALSE]
  if (!is.null(mu)) held <- sweep(held, 2, mu)
  if (!is.null(spread)) held <- sweep(held, 2, spread, "/")
  list(train = unname(train[, ]), held = unname(held))
}

fold_cases <- function() {
  set.seed(29)
  B <- normal_matrix(15, 3)
  # the last column carries a direction only in the first fold's rows, so
  # that fold 1's training rows have a lower rank than the data
  deficient <- cbind(low_rank(40, 9, 4), 0)
  deficient[seq(1, 40, by = 5), 10] <- rnorm(8)
  list(
    list(name = "wide low rank plus noise", X = low_rank(30, 80, 4) + 0.1 * normal_matrix(30, 80)),
    list(name = "tall low rank plus noise", X = low_rank(60, 12, 3) + 0.05 * normal_matrix(60, 12)),
    list(name = "tied singular values", X = block_diagonal(B, B)),
    list(name = "rank-deficient fold", X = deficient)
  )
}

test_that("each fold's decomposition is that of its own training rows", {
  for (case in fold_cases()) for (center in c(FALSE, TRUE)) for (scale in c(FALSE, TRUE)) {
    X <- case$X
    if (scale && any(apply(X[-seq(1, nrow(X), by = 5), ], 2, sd) == 0)) next
    label <- sprintf("%s, center = %s, scale = %s", case$name, center, scale)
    standard <- list(center = center, scale = scale)
    R <- seq_len(ncol(X))
    whole <- Quenlorit:::data_decomposition(X, R, standard)
    folds <- (seq_len(nrow(X)) - 1L) %% 5L + 1L
    for (f in 1:5) {
      test <- folds == f
      own <- fold_standardised(X, test, center, scale)
      spread <- if (scale) apply(scale(X[!test, ], center = center, scale = FALSE), 2,
                                 function(x) sqrt(sum(x^2) / (length(x) - 1)))
      got <- Quenlorit:::training_decomposition(whole, own$train, own$held, test, standard, spread, R, Kmax = 2)
      ref <- svd(own$train)
      rank <- sum(ref$d > max(dim(own$train)) * .Machine$double.eps * ref$d[1])
      expect_identical(got$dec$r, rank, label = label)
      keep <- seq_len(rank)
      s <- ref$d[keep] / ref$d[1]
      expect_equal(got$dec$s, s, tolerance = 1e-12, label = label)
      # the subspace with its weights, whatever basis tied values take:
      # V S^2 V' and the held-out rows' H V S^2 V'
      V <- ref$v[, keep, drop = FALSE]
      weighted <- V %*% (s^2 * t(V))
      expect_equal(crossprod(got$dec$Vt, got$dec$d * got$dec$Vt), weighted, tolerance = 1e-11, label = label)
      expect_equal(got$T %*% (got$dec$s * got$dec$Vt), own$held %*% weighted, tolerance = 1e-11, label = label)
      if (rank >= 3 && ref$d[2] > ref$d[3] * (1 + 1e-6)) {
        expect_equal(tcrossprod(got$L), tcrossprod(ref$v[, 1:2]), tolerance = 1e-9, label = label)
      }
    }
  }
})

outlying_column <- function() {
  X <- low_rank(40, 10, 3) + 0.2 * normal_matrix(40, 10)
  X[seq(1, 40, by = 5), 1] <- X[seq(1, 40, by = 5), 1] + 200
  X
}

# The Kmax x F held-out errors target by target: each fold's network row of
# target i from svd() of its training rows without column i, coefficients by
# lm.fit() on the K leading scores, the held-out rows predicted.
reference_fold_errors <- function(X, Kmax, center, scale) {
  folds <- (seq_len(nrow(X)) - 1L) %% 5L + 1L
  vapply(1:5, function(f) {
    own <- fold_standardised(X, folds == f, center, scale)
    rowSums(vapply(seq_len(ncol(X)), function(i) {
      others <- own$train[, -i, drop = FALSE]
      V <- svd(others, nu = 0, nv = Kmax)$v
      vapply(seq_len(Kmax), function(K) {
        L <- V[, seq_len(K), drop = FALSE]
        coef <- lm.fit(others %*% L, own$train[, i])$coefficients
        sum((own$held[, i] - own$held[, -i, drop = FALSE] %*% L %*% coef)^2)
      }, numeric(1))
    }, numeric(Kmax)))
  }, numeric(Kmax))
}

test_that("the curve and its K are those of each fold's own SVD, on both routes, centred and scaled", {
  skip_on_cran()
  set.seed(31)
  cases <- list(
    list(name = "wide low rank plus noise", X = low_rank(30, 40, 4) + 0.2 * normal_matrix(30, 40), Kmax = 10),
    list(name = "tall low rank plus noise", X = low_rank(80, 12, 3) + 0.1 * normal_matrix(80, 12), Kmax = 8),
    list(name = "tied singular values", X = fold_cases()[[3]]$X, Kmax = 5),
    # a column whose spread is mostly fold 1's: scaled, that fold's spreads
    # differ from the data's too much for the small matrices, and it takes
    # its own SVD (on the SVD route: the cross-product's squared condition
    # would set the tolerance here)
    list(name = "one fold's outlying column", X = outlying_column(), Kmax = 6, routes = "svd")
  )
  for (case in cases) for (center in c(FALSE, TRUE)) for (scale in c(FALSE, TRUE))
    for (route in if (is.null(case$routes)) c("svd", "crossprod") else case$routes) {
    label <- sprintf("%s, center = %s, scale = %s, %s", case$name, center, scale, route)
    ref <- reference_fold_errors(case$X, case$Kmax, center, scale)
    cv <- suppressWarnings(chooseK(case$X, Kmax = case$Kmax, center = center, scale = scale, route = route))
    expect_equal(cv$fold_errors, ref, tolerance = 1e-9, label = label)
    expect_identical(cv$K, which.min(rowSums(ref)), label = label)
  }
})

test_that("the default and chooseK() warn alike at the edge of the range the folds allow", {
  skip_on_cran()
  set.seed(37)
  # 60 factors of equal strength in 40 observations: the error falls up to
  # the 32 observations each fold leaves for fitting
  X <- normal_matrix(40, 60) %*% normal_matrix(60, 120) + 0.01 * normal_matrix(40, 120)
  edge <- "the smallest error is at K = \\d+, at the edge of the largest range these folds allow \\(K = 1 \\.\\.\\. 32: fold 1 leaves 32 observations for fitting\\); more folds allow a larger K"
  expect_warning(cv <- chooseK(X), edge)
  expect_identical(nrow(cv$curve), 32L)
  expect_warning(A <- suppressMessages(pcNetwork(X)), edge)
  expect_identical(attr(A, "K"), cv$K)
  # a range given explicitly warns only where it stops short of the bound
  expect_warning(chooseK(X, Kmax = 10), "the smallest error is at K = Kmax = 10, the edge of the range tried")
})

test_that("the choice names its phases, and says what it is doing in a script", {
  phases <- new.env()
  phases$seen <- character()
  record <- bquote(assign("seen", c(get("seen", envir = .(phases)), Quenlorit:::current_phase()), envir = .(phases)))
  ns <- asNamespace("Quenlorit")
  suppressMessages({
    trace("own_errors", record, print = FALSE, where = ns)
    trace("pc_fast", record, print = FALSE, where = ns)
  })
  on.exit(suppressMessages({
    untrace("own_errors", where = ns)
    untrace("pc_fast", where = ns)
  }))
  suppressMessages(pcNetwork(simExpression))
  expect_identical(phases$seen, c(sprintf("choosing K: fold %d of 5", 1:5), "network"))
  expect_null(Quenlorit:::current_phase())
  tell <- Quenlorit:::stage_teller(after = 0)
  expect_message(tell("choosing K by 5-fold cross-validation: fold 2 of 5 done"),
                 "^choosing K by 5-fold cross-validation: fold 2 of 5 done \\(\\d+ s so far\\)", class = "quenlorit_progress")
  expect_silent(tell("said once"))
})

test_that("the held-out products of the roots in groups give the curve of one product per root", {
  skip_on_cran()
  set.seed(41)
  X <- low_rank(30, 40, 4) + 0.2 * normal_matrix(30, 40)
  ref <- reference_fold_errors(X, 9, TRUE, TRUE)
  ns <- asNamespace("Quenlorit")
  kept <- get("curve_block", envir = ns)
  on.exit({
    unlockBinding("curve_block", ns)
    assign("curve_block", kept, envir = ns)
    lockBinding("curve_block", ns)
  })
  # one root per product, and groups of a few roots with a shorter last one
  for (block in c(1, 2500)) for (route in c("svd", "crossprod")) {
    unlockBinding("curve_block", ns)
    assign("curve_block", block, envir = ns)
    lockBinding("curve_block", ns)
    cv <- suppressWarnings(chooseK(X, Kmax = 9, route = route))
    expect_equal(cv$fold_errors, ref, tolerance = 1e-9, label = sprintf("block %d, %s", block, route))
  }
})
