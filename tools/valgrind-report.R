# Reads valgrind memcheck logs and fails on: any invalid read or write, any use
# of an uninitialised value, and any definitely lost block whose allocation
# stack passes through the package's shared library.
#   Rscript tools/valgrind-report.R LOG...
logs <- commandArgs(TRUE)
lines <- unlist(lapply(logs, readLines))
body <- sub("^==[0-9]+== ?", "", lines)

# valgrind writes one blank-line-separated record per error or loss record
starts <- which(body != "" & c(TRUE, body[-length(body)] == ""))
records <- lapply(seq_along(starts), function(i) {
  end <- if (i < length(starts)) starts[i + 1] - 1 else length(body)
  body[starts[i]:end]
})
heads <- vapply(records, `[`, "", 1)
in_package <- vapply(records, function(r) any(grepl("Quenlorit\\.so", r)), NA)

count <- function(pattern, only_package = FALSE) {
  hit <- grepl(pattern, heads)
  if (only_package) hit <- hit & in_package
  sum(hit)
}
counts <- c(
  "invalid reads" = count("^Invalid read"),
  "invalid writes" = count("^Invalid write"),
  "invalid frees" = count("^(Invalid free|Mismatched free)"),
  "uninitialised values" = count("uninitialised"),
  "definitely lost records (package)" = count("definitely lost in loss record", TRUE),
  "definitely lost records (elsewhere)" = count("definitely lost in loss record") -
    count("definitely lost in loss record", TRUE)
)
summaries <- grep("ERROR SUMMARY", body, value = TRUE)
cat(sprintf("valgrind: %d process log(s)\n", length(summaries)))
for (k in names(counts)) cat(sprintf("  %-38s %d\n", k, counts[[k]]))
lost <- grep("definitely lost:", body, value = TRUE)
if (length(lost)) cat("  main process:", trimws(lost[1]), "\n")

failing <- counts[c("invalid reads", "invalid writes", "invalid frees", "uninitialised values",
                    "definitely lost records (package)")]
if (any(failing > 0)) {
  bad <- records[grepl("^(Invalid|Mismatched)|uninitialised", heads) |
                   (grepl("definitely lost in loss record", heads) & in_package)]
  cat("\nFirst offending records:\n")
  for (r in head(bad, 5)) cat(r, sep = "\n", "\n")
  quit(status = 1)
}
