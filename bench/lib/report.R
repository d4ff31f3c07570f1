# Timing in this process and writing the report: elapsed seconds, the
# verdict against a target, number formats, markdown tables, and result
# files (whole, or one section of a file that several benchmarks share).

# Elapsed seconds of f(); a full collection first so that no collection of
# earlier garbage lands in the timed call.
elapsed <- function(f) {
  invisible(gc(FALSE))
  t0 <- proc.time()[["elapsed"]]
  f()
  proc.time()[["elapsed"]] - t0
}

# The value of an expression and the elapsed seconds it took, timed as
# elapsed() times a function.
timed <- function(expr) {
  invisible(gc(FALSE))
  t0 <- proc.time()[["elapsed"]]
  value <- expr
  list(value = value, seconds = proc.time()[["elapsed"]] - t0)
}

# The elapsed seconds of an expression; assignments in it take effect in the
# caller, as `seconds(x <- f())`.
seconds <- function(expr) timed(expr)$seconds

# Whether a target was met: "met" or "**missed**" (missing counts as missed),
# and the same as a suffix " (met)" to a figure, empty where there is no
# figure to judge.
met_word <- function(ok) if (!length(ok)) "**missed**" else ifelse(!is.na(ok) & ok, "met", "**missed**")
verdict <- function(ok) ifelse(is.na(ok), "", sprintf(" (%s)", met_word(ok)))

fmt_s <- function(x) ifelse(is.na(x), "-", ifelse(x < 10, sprintf("%.3f", x), sprintf("%.1f", x)))
fmt_e <- function(x) ifelse(is.na(x), "-", sprintf("%.1e", x))
fmt_mb <- function(bytes) sprintf("%.1f MB", bytes / 2^20)
# A number with d decimals, and seconds to three significant figures; empty
# for NA.
fmt <- function(x, d = 3) ifelse(is.na(x), "", formatC(x, format = "f", digits = d))
fmt_time <- function(x) ifelse(is.na(x), "", trimws(formatC(signif(x, 3), format = "fg", digits = 3)))

# The machine's 1-minute load average (NA where /proc/loadavg is missing):
# the machine is shared, so reports note it beside their times.
load_now <- function() {
  if (file.exists("/proc/loadavg")) as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1]) else NA
}

# The fitted exponent of t against x on a log-log scale.
slope <- function(x, t) unname(stats::coef(stats::lm(log(t) ~ log(x)))[2])

# A markdown table: the header row, the rule, and one row per element of the
# columns given in `...` (vectors formatted as strings or numbers, recycled as
# in paste()); no rows where the columns are empty.
md_table <- function(header, ...) {
  body <- paste(..., sep = " | ")
  if (!length(list(...)) || !length(list(...)[[1]])) body <- character()
  c(paste0("| ", paste(header, collapse = " | "), " |"),
    paste0("|", strrep("---|", length(header))),
    if (length(body)) paste0("| ", body, " |"))
}

# A result file holding one section per benchmark between marker comments;
# each benchmark replaces its own section and leaves the others. `header`
# starts a new file.
write_section <- function(file, key, lines, header) {
  start <- sprintf("<!-- %s:start -->", key)
  end <- sprintf("<!-- %s:end -->", key)
  old <- if (file.exists(file)) readLines(file) else header
  block <- c(start, lines, end)
  a <- match(start, old)
  b <- match(end, old)
  new <- if (!is.na(a) && !is.na(b) && b > a) {
    c(old[seq_len(a - 1)], block, old[-seq_len(b)])
  } else {
    c(old, block, "")
  }
  writeLines(new, file)
}

# Section `key` of a result file as write_section() wrote it, with its
# markers; empty where there is none. A benchmark that writes a whole file
# keeps another's section in it so.
section_lines <- function(file, key) {
  if (!file.exists(file)) return(character())
  old <- readLines(file)
  a <- match(sprintf("<!-- %s:start -->", key), old)
  b <- match(sprintf("<!-- %s:end -->", key), old)
  if (is.na(a) || is.na(b) || b < a) return(character())
  c(old[a:b], "")
}

# The results of the engine and streamed-edge benchmarks (bench/engines/,
# bench/edges/) share one file, one section each.
engines_report <- function() result_path("engines.md")
write_engines_section <- function(key, lines) {
  write_section(engines_report(), key, lines,
                header = c("# Benchmark results: fast and exact engines, streamed edges", "",
                           "Written by `make bench-engines` and `make bench-edges` (both run by `make bench`); each replaces its own section.", ""))
}
