# A network too large for the machine is refused before any work, from what
# /proc/meminfo says is available.

test_that("the memory available is MemAvailable plus free swap, NA where unknown", {
  meminfo <- tempfile()
  on.exit(unlink(meminfo))
  cases <- list(
    list(c("MemTotal:       32000000 kB", "MemAvailable:   20000000 kB", "SwapFree:        1000000 kB"), 21e6 * 1024),
    list(c("MemAvailable:   20000000 kB"), 20e6 * 1024),
    # kernels before 3.14 have no MemAvailable
    list(c("MemTotal:       32000000 kB", "MemFree:  100 kB", "SwapFree:        1000000 kB"), NA_real_),
    list(character(), NA_real_))
  for (case in cases) {
    writeLines(case[[1]], meminfo)
    expect_identical(Quenlorit:::available_memory(meminfo), case[[2]], label = paste(case[[1]], collapse = "; "))
  }
  expect_identical(Quenlorit:::available_memory(file.path(meminfo, "none")), NA_real_)
})

test_that("a network larger than the memory available is refused with its size and pcEdges()", {
  fits <- Quenlorit:::check_network_fits
  everything <- function(n) list(targets = seq_len(n), regulators = seq_len(n))
  # 47,192 genes: 8 * 47192^2 bytes, the 16.6 Gb R would fail to allocate
  expect_error(fits(everything(47192), available = 12e9),
               paste("^the network is a 47,192 x 47,192 matrix of 16.6 Gb, more than the 11.2 Gb of memory",
                     "this machine has available; pcEdges\\(\\) gives its strongest edges"))
  expect_silent(fits(everything(47192), available = 8 * 47192^2))
  expect_error(fits(everything(47192), available = 8 * 47192^2 - 1), "16.6 Gb")
  expect_silent(fits(everything(47192), available = NA_real_))
  # targets x regulators
  expect_error(fits(list(targets = 1:100, regulators = 1:1e7), available = 7e9), "100 x 10,000,000 matrix of 7.5 Gb")
  expect_silent(fits(list(targets = 1:100, regulators = 1:1e7), available = 8e9))
  # a network under 1 GiB is never refused, whatever the moment's reading
  expect_silent(fits(list(targets = 1:7, regulators = 1:7), available = 0))
  expect_silent(fits(everything(11585), available = 0))
  expect_error(fits(everything(11586), available = 0), "11,586 x 11,586 matrix of 1 Gb")

  # pcNetwork() refuses before the work: 300,000 sparse columns, a 720 Gb result
  skip_if_not_installed("Matrix")
  n <- 3e5
  available <- Quenlorit:::available_memory()
  skip_if(is.na(available) || available > 8 * n^2, "the machine's memory is unknown, or very large")
  S <- Matrix::sparseMatrix(i = 1:3, j = c(1, 5, 9), x = 1, dims = c(3, n))
  expect_error(pcNetwork(S, K = "auto"), "the network is a 300,000 x 300,000 matrix of 670.6 Gb")
})

test_that("stableEdges() refuses sums over the resamples that cannot fit, counting its workers and blocks", {
  fits <- Quenlorit:::check_stable_fits
  cells <- list(targets = seq_len(1e4), regulators = seq_len(1e4))
  # on one worker 28 bytes of sums, 8 of update and 8 of the whole data's
  # network per cell, and 104 for what the task holds: a group's sums, a
  # network, the temporaries of ranking and adding it
  expect_silent(fits(cells, FALSE, 1L, available = 148 * 1e8))
  expect_error(fits(cells, FALSE, 1L, available = 148 * 1e8 - 1),
               "^stableEdges\\(\\) keeps sums over the resamples for each cell of the 10,000 x 10,000 network, about 13.8 Gb with 1 worker")
  # in context 8 more, 16 for the whole data's network computed meanwhile,
  # and a group's sums (32) held for each of 4 workers and the one read;
  # workers on this machine 152 more each for what they compute
  expect_silent(fits(cells, TRUE, 4L, available = (68 + 5 * 32) * 1e8))
  expect_error(fits(cells, TRUE, 4L, available = (68 + 5 * 32) * 1e8 - 1), "21.2 Gb with 4 workers")
  expect_error(fits(cells, TRUE, 4L, local = 4L, available = (68 + 5 * 32) * 1e8), "77.9 Gb with 4 workers")
  expect_silent(fits(cells, TRUE, 4L, local = 4L, available = (68 + 5 * 32 + 4 * 152) * 1e8))
  # what the workers hold is their block's share, and the fewest blocks
  # that fit are found for the check to pass
  expect_silent(fits(cells, FALSE, 4L, blocks = 2L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 2) * 1e8))
  expect_error(fits(cells, FALSE, 4L, blocks = 2L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 2) * 1e8 - 1),
               "with 4 workers")
  # the data's copies count beside the cells
  expect_error(fits(cells, FALSE, 4L, blocks = 2L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 2) * 1e8,
                    held = 1), "with 4 workers")
  fewest <- Quenlorit:::stable_blocks_fitting
  expect_identical(fewest(cells, FALSE, 4L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 2) * 1e8), 2L)
  expect_identical(fewest(cells, FALSE, 4L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 3) * 1e8 + 1e6), 3L)
  expect_identical(fewest(cells, FALSE, 4L, local = 4L, available = (60 + (5 * 24 + 4 * 136) / 2) * 1e8, held = 1e6), 3L)
  expect_identical(fewest(cells, FALSE, 4L, local = 4L, available = 1e12), 1L)
  expect_identical(fewest(cells, FALSE, 4L, local = 4L, available = NA_real_), 1L)
  expect_silent(fits(cells, TRUE, 15L, available = NA_real_))
})

test_that("a pass over the data on many workers sums fewer resamples at once, as memory allows", {
  sets <- Quenlorit:::sets_per_pass
  # 2000 variables: a cross-product of 32 MB, at most 15 sets in 512 MB
  expect_identical(sets(2000, workers = 0L, available = 2e10), 15L)
  expect_identical(sets(2000, workers = 0L, available = NA_real_), 15L)
  # each of 14 workers holds three sums of the sets, this process six
  expect_identical(sets(2000, workers = 14L, available = 2e10), 5L)
  expect_identical(sets(2000, workers = 14L, available = 1e9), 1L)
})
