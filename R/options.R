# Options that set how the work is cut up and how often a lost task is run
# again (quenlorit.block.size, quenlorit.chunk.size, quenlorit.batch.size,
# quenlorit.retries) are whole numbers, checked where they are read.
check_whole_option <- function(value, name, least = 1L) {
  if (!is_whole_number(value) || value < least) {
    stop(sprintf("option %s must be a whole number of at least %d, not %s", name, least, describe_value(value)),
         call. = FALSE)
  }
}
