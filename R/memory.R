# Memory. Loops over large blocks leave garbage that R collects only once
# its heap has grown by a fraction of what it holds; a full collection
# every few blocks bounds it.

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
