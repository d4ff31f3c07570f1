# The network's orthogonality test of a target's leading vectors: the
# iteration's sums settle most targets, the rest take the direct inner
# products, and the answer is the direct test's for every target.

test_that("the orthogonality test through the sums gives the direct test's answer", {
  # Downdates of a spectrum with a near tie, weights over eight decades; the
  # first targets get their first root's vector and sums again as their
  # second (vectors that coincide, as roots that the iteration cannot tell
  # apart would give), so that they fail.
  d <- c(1, 0.8, 0.8 - 1e-10, 0.5, 0.3, 0.1, 0.05)
  set.seed(4)
  nt <- 60
  W <- matrix(runif(7 * nt)^4 * 10^runif(nt, -8, 0), 7)
  roots <- lapply(1:4, function(k) Quenlorit:::secular_root(d, W, rep(k, nt), rep(k + 1L, nt)))
  twice <- 1:6
  vectors <- lapply(roots, function(r) {
    v <- sqrt(W) / r$delta
    list(cols = seq_len(nt), v = v, norm = sqrt(colSums(v^2)), mu = r$mu, total = r$total,
         slope = r$slope, magnitude = r$magnitude)
  })
  for (name in setdiff(names(vectors[[1]]), c("cols", "v"))) vectors[[2]][[name]][twice] <- vectors[[1]][[name]][twice]
  vectors[[2]]$v[, twice] <- vectors[[1]]$v[, twice]
  # the vectors' own Gram matrices
  gram <- vapply(seq_len(nt), function(t) {
    V <- sapply(vectors, function(vk) vk$v[, t])
    G <- crossprod(V) / tcrossprod(sqrt(colSums(V^2)))
    max(abs(G[upper.tri(G)]))
  }, numeric(1))
  expected <- gram <= 1e-9
  expect_identical(which(!expected), twice)
  # every target's leading eigenvalues all roots; then some targets missing
  # from the third root (as where an uncoupled eigenvalue leads), for which
  # the direct test alone decides
  partial <- vectors
  partial[[3]] <- Quenlorit:::vector_columns(partial[[3]], seq_len(nt) %% 5 != 0)
  cases <- list(all = vectors, partial = partial)
  for (name in names(cases)) {
    got <- Quenlorit:::leading_orthogonal(cases[[name]], nt, length(d), 1e-9)
    expect_identical(got, Quenlorit:::orthogonal_enough(cases[[name]], nt, 1e-9), label = name)
  }
  expect_identical(Quenlorit:::leading_orthogonal(vectors, nt, length(d), 1e-9), expected)
  # with a single vector there is nothing to test
  expect_identical(Quenlorit:::leading_orthogonal(vectors[1], nt, length(d), 1e-9), rep(TRUE, nt))
})
