# Memory. Loops over large blocks leave garbage that R collects only once
# its heap has grown by a fraction of what it holds; a full collection
# every few blocks bounds it. A network too large for the machine is refused
# before any work is done.

# Each block leaves its copy, its products and the previous running sum
# behind: tens of MB, most of it kept past R's collections of its youngest
# objects while the block's products ran. R collects the rest once its heap
# has grown by a fraction of what it holds, which beside data of a few GB is
# several hundred MB to a GB. A full collection every few blocks (a tenth of
# a second each) keeps what is left behind to about 256 MB.
garbage_collector <- function(per_block, limit = 2^28) {
  every <- max(1L, as.integer(floor(limit / per_block)))
  count <- 0L
  function() {
    count <<- count + 1L
    if (count %% every == 0L) gc(verbose = FALSE, full = TRUE)
    invisible()
  }
}

# The network as a whole: its targets x regulators doubles (8 bytes each)
# must fit in what the machine can still give, or the call would run for
# minutes and then fail to allocate them. The estimate counts the result
# alone, so a call refused could never have finished; the engines need
# more beside it. `available` is in bytes (see available_memory()); NA, where
# the machine does not say, skips the check.
check_network_fits <- function(selection, available = available_memory()) {
  rows <- length(selection$targets)
  columns <- length(selection$regulators)
  need <- 8 * rows * columns
  if (fits_in_memory(need, available)) return(invisible())
  stop(sprintf(paste("the network is a %s x %s matrix of %s, more than the %s of memory this machine has",
                     "available; pcEdges() gives its strongest edges without the whole matrix (the program:",
                     "--edges with --top N), and targets = only some of its rows"),
               format(rows, big.mark = ","), format(columns, big.mark = ","), byte_size(need), byte_size(available)),
       call. = FALSE)
}

# stableEdges() keeps, for every edge of the network, its sums, signs and
# selections over the resamples (28 bytes, 36 scored in context), a copy
# for an update (8) and the whole data's coefficient (8), whatever the
# blocks of targets of its tasks; with workers, the whole data's network is
# computed while they run, beside the rest (16 more). Over a block, with
# workers, it holds the groups' sums that came back early, one per worker,
# and the one it reads (24 bytes, 32 in context, each); and whoever computes
# the resamples a group's sums, the network it computes with its scores,
# and the temporaries of ranking the network's edges and adding it to the
# sums (72, in this process), and each worker on this machine (`local`)
# somewhat more (104): those shrink with the blocks. The figures follow
# peaks measured with the memory of each process: on 4 workers and 1.6e7
# cells the main process 99 bytes a cell, each worker 92 to 123 a cell of
# its block; on 4 workers at 10^8 cells in 6 blocks, the main process 7.9 GB
# and each worker 3.0 to 3.5 GB; on one thread at 10^8 cells, 143 bytes a
# cell in all.
stable_memory <- function(context, workers, local) {
  part <- 24 + 8 * context
  computing <- part + 8 * (1 + context) + if (workers > 1) 104 else 72
  list(fixed = 44 + 8 * context + if (workers > 1) 16 else 0,
       shared = if (workers > 1) part * (workers + 1) + computing * local else computing)
}

# What stableEdges() holds besides the cells (`held` above): the data's
# copies. On the SVD route the process holds the data, their standardised
# copy and decomposition, about three times the data at 8 bytes a value,
# and each worker on this machine a group's resamples (two halves' worth of
# observations for two complementary pairs) with one's standardised copy,
# its decomposition and the decomposition's workspace: about six times. On
# the cross-product route each worker holds a group's cross-products (4),
# and the process the data's (2) and a pass's (sets_per_pass(), and the
# whole's), n x n each.
stable_held <- function(data, route, local) {
  if (route == "svd") return(8 * as.numeric(data$m) * data$n * (3 + 6 * local))
  8 * as.numeric(data$n)^2 * (3 + sets_per_pass(data$n) + 4 * local)
}

# The fewest blocks of targets with which stableEdges() fits in what is
# `available` (at least 1; the check below says where none does).
stable_blocks_fitting <- function(selection, context, workers, local = 0L, available = available_memory(), held = 0) {
  if (is.na(available)) return(1L)
  cells <- length(selection$targets) * as.numeric(length(selection$regulators))
  bytes <- stable_memory(context, workers, local)
  room <- max(available, memory_floor) - bytes$fixed * cells - held
  if (room <= 0) return(1L)
  as.integer(max(1, ceiling(bytes$shared * cells / room)))
}

check_stable_fits <- function(selection, context, workers, blocks = 1L, local = 0L, available = available_memory(),
                              held = 0) {
  rows <- length(selection$targets)
  columns <- length(selection$regulators)
  bytes <- stable_memory(context, workers, local)
  need <- (bytes$fixed + bytes$shared / blocks) * rows * columns + held
  if (fits_in_memory(need, available)) return(invisible())
  stop(sprintf(paste("stableEdges() keeps sums over the resamples for each cell of the %s x %s network, about",
                     "%s with %d %s, more than the %s of memory this machine has available; regulators = and",
                     "targets = keep fewer cells, and fewer workers need less"),
               format(rows, big.mark = ","), format(columns, big.mark = ","), byte_size(need), workers,
               if (workers == 1) "worker" else "workers", byte_size(available)),
       call. = FALSE)
}

# Whether `need` bytes fit in what is `available` (NA: unknown, taken to
# fit). Under memory_floor they always do: what a machine has available
# moves from moment to moment, down to nothing while other processes fill
# its memory and the kernel has yet to reclaim its caches, and a call that
# small fails at once if it must, where refusing it would be a false alarm.
fits_in_memory <- function(need, available) is.na(available) || need <= max(available, memory_floor)

memory_floor <- 2^30

# A number of bytes as R prints an object's size ("16.6 Gb").
byte_size <- function(bytes) format(structure(bytes, class = "object_size"), units = "auto")

# The memory the machine can still give, in bytes: what Linux's
# /proc/meminfo calls MemAvailable (free memory and the caches it can drop),
# plus the free swap; NA where that is not known (another system, or a file
# without MemAvailable).
available_memory <- function(meminfo = "/proc/meminfo") {
  lines <- tryCatch(suppressWarnings(readLines(meminfo)), error = function(e) character())
  kilobytes <- function(key) {
    line <- grep(sprintf("^%s: *[0-9]+ kB$", key), lines, value = TRUE)
    if (length(line) == 1) as.numeric(sub("^[^:]*: *([0-9]+) kB$", "\\1", line)) else NA_real_
  }
  swap <- kilobytes("SwapFree")
  1024 * (kilobytes("MemAvailable") + if (is.na(swap)) 0 else swap)
}
