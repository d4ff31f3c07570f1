# Child process for test-fuzz.R: calls the routine on random pairs of R
# objects of every kind and checks that each call either returns a double
# matrix of n rows and n - 1 columns (0 x 0 for no columns) or signals an R
# error, and that neither argument changes.
#   Rscript fuzz.R <seed> <number of pairs>
args <- commandArgs(TRUE)
seed <- as.integer(args[1])
pairs <- as.integer(args[2])
suppressPackageStartupMessages(library(Quenlorit))
set.seed(seed)

odd_values <- c(NA, NaN, Inf, -Inf, 0, -0, 1, -1, 1e308, -1e308, 5e-324, 1e-300,
                .Machine$integer.max, -.Machine$integer.max, 2^31, -2^31, 1e10, 0.5, 2.5)

random_numbers <- function(len) {
  x <- rnorm(len) * 10^sample(-3:3, 1)
  if (len > 0 && runif(1) < 0.3) {
    hit <- sample(len, sample(len, 1))
    x[hit] <- sample(odd_values, length(hit), replace = TRUE)
  }
  x
}

random_atomic <- function(len) {
  switch(sample(7, 1),
         random_numbers(len),
         as.integer(sample(c(-3:40, NA), len, replace = TRUE)),
         sample(c(TRUE, FALSE, NA), len, replace = TRUE),
         complex(real = random_numbers(len), imaginary = sample(c(0, 1), len, replace = TRUE)),
         as.raw(sample(0:255, len, replace = TRUE)),
         sample(c("a", "1", "", NA), len, replace = TRUE),
         suppressWarnings(as.integer(random_numbers(len))))
}

random_dims <- function() {
  switch(sample(5, 1),
         c(sample(0:6, 1), sample(0:7, 1)),
         c(sample(0:3, 1), sample(0:3, 1), sample(1:2, 1)),
         sample(0:5, 1),
         c(1L, sample(0:9, 1)),
         c(sample(0:9, 1), 1L))
}

decorate <- function(x) {
  if (runif(1) < 0.2) attr(x, "extra") <- list(1, "two")
  if (runif(1) < 0.15) class(x) <- c("fuzzclass", class(x))
  if (runif(1) < 0.1 && is.matrix(x)) {
    dimnames(x) <- list(NULL, sprintf("c%d", seq_len(ncol(x))))
  }
  x
}

s4_class <- methods::setClass("FuzzS4", representation(x = "numeric"))

random_object <- function(for_k = FALSE) {
  kind <- sample(17, 1, prob = c(1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1, 12, 4, 4, if (for_k) 12 else 1,
                                 if (for_k) 16 else 12))
  x <- switch(kind,
    NULL,
    as.name("sym"),
    quote(f(x, 1)),
    function(x) x,
    sum,
    new.env(),
    list(1, "a", NULL),
    data.frame(a = 1:3, b = c(0.5, NA, 2)),
    factor(c("u", "v", "u")),
    s4_class(x = c(1, 2)),
    expression(1 + 2),
    quote(f),
    { d <- random_dims(); array(random_atomic(prod(d)), d) },
    random_atomic(sample(0:4, 1)),
    { d <- random_dims(); a <- random_atomic(prod(d)); dim(a) <- d; decorate(a) },
    sample(list(0L, -1L, 1L, 2L, 3L, NA_integer_, .Machine$integer.max, -.Machine$integer.max,
                2.7, -0.5, 1e10, -1e10, NaN, Inf, -Inf, TRUE, FALSE, NA, 2 + 0i, 1i,
                as.raw(2), "2", 3:4, integer(0)), 1)[[1]],
    if (for_k) sample(list(1L, 2L, 3L, 1, 2, TRUE), 1)[[1]] else
      decorate(matrix(rnorm(30)[seq_len(sample(2:6, 1) * 5)], nrow = 5)))
  x
}

# Compares by value, environments by identity.
snapshot <- function(x) if (is.environment(x)) x else serialize(x, NULL)

failures <- 0L
returned <- 0L
for (i in seq_len(pairs)) {
  X <- random_object()
  K <- random_object(for_k = TRUE)
  before <- list(snapshot(X), snapshot(K))
  # a coercion warning (K = 1e10, say) is fine: muffle it and keep the value
  result <- suppressWarnings(tryCatch(pcNetCoreRcpp(X, K), error = function(e) e))
  ok <- if (inherits(result, "error")) {
    TRUE
  } else {
    returned <- returned + 1L
    n <- ncol(X)
    is.double(result) && identical(names(attributes(result)), "dim") &&
      identical(dim(result), if (n == 0) c(0L, 0L) else c(n, n - 1L))
  }
  unchanged <- identical(list(snapshot(X), snapshot(K)), before)
  if (!ok || !unchanged) {
    failures <- failures + 1L
    cat(sprintf("FAIL pair %d (seed %d): %s\n", i, seed,
                if (!ok) "unexpected result" else "an argument changed"))
    str(list(X = X, K = K, result = result))
  }
}
cat(sprintf("fuzz: seed %d, %d pairs, %d returned a matrix, %d failures\n",
            seed, pairs, returned, failures))
quit(save = "no", status = if (failures > 0) 1L else 0L)
