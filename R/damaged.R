# Damaged files refused whole: compressed files and HDF5 files cut short.
#
# Compressed files are checked whole as they are read. R's connections
# (gzfile(), bzfile(), xzfile()) stop where the bytes stop: a gzip or bzip2
# file cut short reads as a shorter file, without a word, so a truncated
# table would give a network of its first rows. Each format ends its stream
# with a trailer (gzip: the CRC-32 and length of the data; bzip2: an
# end-of-stream marker and the stream's CRC; xz: an index and a footer),
# which the format's own tool checks while it decompresses the whole stream
# (gzip, bzip2, xz; -t tests without writing): streaming, so any size is
# checked in constant memory. Where the tool is not installed the file is
# read unchecked; the decoders' own warnings (an xz stream cut short, say)
# still refuse it where it is read.

compression_tools <- c(gzip = "gzip", bzip2 = "bzip2", xz = "xz")

# A compressed file (of the kind compression_of() recognises, or NULL for an
# uncompressed one) whose stream is not whole is refused, naming it as
# `where` says (the file's name, or "standard input" for its copy).
check_intact <- function(path, where = sprintf("'%s'", path),
                         compression = compression_of(readBin(path, "raw", 6))) {
  if (!is.null(compression)) run_compression_tool(path, where, compression, "-t", FALSE)
  invisible()
}

# The compressed file decompressed into the file `to` by its format's tool,
# in one pass that also checks it (a damaged file is refused); FALSE where
# the tool is not installed (nothing was done).
decompress_intact <- function(path, to, where, compression) {
  run_compression_tool(path, where, compression, "-dc", to)
}

# The format's tool run on the file with `args`, its output to `stdout` (a
# file, or FALSE for none): TRUE, or FALSE without the tool; a failure is
# the file's damage, in the tool's words.
run_compression_tool <- function(path, where, compression, args, stdout) {
  tool <- Sys.which(compression_tools[[compression]])
  if (!nzchar(tool)) return(FALSE)
  errors <- tempfile()
  on.exit(unlink(errors))
  status <- suppressWarnings(system2(tool, c(args, "--", shQuote(path)), stdout = stdout, stderr = errors))
  # gzip and xz exit with 2 for a warning (such as trailing zeros after the
  # stream), which they read past as the decoders here do
  if (status == 0 || (status == 2 && compression != "bzip2")) return(TRUE)
  said <- trimws(readLines(errors, warn = FALSE))
  said <- said[nzchar(said)]
  reason <- if (length(said)) sub("^.*: ", "", said[1]) else sprintf("exit status %d", status)
  stop_damaged(where, sprintf("%s says \"%s\"", compression, reason))
}

# The message of a damaged file: never half-read, it is refused whole.
stop_damaged <- function(where, why) {
  stop(sprintf("%s is damaged (truncated or corrupted): %s; nothing of it was used", where, why),
       call. = FALSE)
}

# An HDF5 file cut short. Its superblock (at the signature: 0, 512, 1024
# ... bytes) records the address of the end of the file, relative to its
# base address: a file shorter than that is truncated, which the HDF5
# library reports only as a file it cannot open. Versions 0 and 1 of the
# superblock hold the size of its addresses at byte 13 and the end-of-file
# address after the base and free-space addresses from byte 24 (28 for
# version 1); versions 2 and 3 hold the size at byte 9 and the address after
# the base and superblock-extension addresses from byte 12. Addresses are
# little-endian; all bits set means undefined.
check_hdf5_whole <- function(path) {
  size <- file.size(path)
  con <- file(path, open = "rb", raw = TRUE)
  on.exit(close(con))
  head <- NULL
  for (offset in c(0, 512 * 2^(0:11))) {
    if (offset + 8 > size) break
    seek(con, offset)
    bytes <- readBin(con, "raw", 64)
    if (identical(bytes[1:8], hdf5_signature)) {
      head <- bytes
      break
    }
  }
  if (is.null(head)) return(invisible())
  version <- as.integer(head[9])
  layout <- switch(as.character(version), "0" = c(14, 25), "1" = c(14, 29), "2" = , "3" = c(10, 13), NULL)
  if (is.null(layout)) return(invisible())
  width <- as.integer(head[layout[1]])
  at <- layout[2] + 2 * width
  if (!width %in% c(2L, 4L, 8L) || length(head) < at + width - 1) {
    stop_damaged(sprintf("'%s'", path), "its HDF5 superblock is cut short")
  }
  address <- function(start) {
    bytes <- head[start:(start + width - 1)]
    if (all(bytes == as.raw(0xff))) NA else sum(as.numeric(bytes) * 256^(seq_len(width) - 1))
  }
  base <- address(layout[2])
  end <- address(at)
  if (!is.na(end) && (if (is.na(base)) 0 else base) + end > size) {
    stop_damaged(sprintf("'%s'", path),
                 sprintf("it holds %s bytes of the %s its HDF5 header gives", format(size, big.mark = ","),
                         format(base + end, big.mark = ",")))
  }
  invisible()
}
