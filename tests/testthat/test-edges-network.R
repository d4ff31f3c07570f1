# The walker over a network in blocks (fold_blocks()), under every edge
# reader: each row (or column) is visited once, in order, as the block that
# holds it, whatever the shape.

test_that("a network is walked block by block, every row or column once and in order", {
  fold_blocks <- get("fold_blocks", asNamespace("Quenlorit"))
  # one block, two uneven ones (2^20 cells a block), a side of one, none
  shapes <- list(c(7, 5), c(1500, 900), c(900, 1500), c(1, 3000), c(0, 4), c(4, 0))
  for (shape in shapes) {
    A <- matrix(seq_len(prod(shape)) + 0.5, shape[1], shape[2])
    for (by in c("rows", "cols")) {
      seen <- fold_blocks(A, by, list(at = integer(), cells = 0), function(value, block, at) {
        expect_identical(block, if (by == "rows") A[at, , drop = FALSE] else A[, at, drop = FALSE])
        expect_lte(length(block), max(2^20, if (by == "rows") ncol(A) else nrow(A)))
        list(at = c(value$at, at), cells = value$cells + length(block))
      }, collect = function() invisible())
      n <- if (by == "rows") nrow(A) else ncol(A)
      expect_identical(seen$at, seq_len(n), label = paste(by, paste(shape, collapse = " x ")))
      expect_identical(seen$cells, as.numeric(length(A)))
    }
  }
})
