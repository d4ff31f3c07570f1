# make bench-guard: every case of bench/guard/cases.R against its floor, each
# on the reference BLAS and on OpenBLAS (those its limits name) in fresh
# processes of its own (bench/guard/child.R; OpenBLAS loaded through
# R_LD_LIBRARY_PATH with its default threads), one case after the other with
# both BLAS side by side. Prints each ratio against its limit with PASS or
# FAIL, writes guard.md in the results directory and exits with status 1 when
# a case fails (a child that fails counts as a failed case). A case whose
# packages or BLAS are missing is skipped, with a note.
#   Rscript bench/guard/run.R [quick] [CASE ...]
# quick makes at most 2 runs of each timed case.
# Naming cases runs only those and writes no record.
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("guard", "cases.R"))

chosen <- setdiff(bench_args, "quick")
unknown <- setdiff(chosen, names(guard_cases))
if (length(unknown)) stop("no case named ", paste(unknown, collapse = ", "), "; the cases: ",
                          paste(names(guard_cases), collapse = ", "), call. = FALSE)
cases <- if (length(chosen)) guard_cases[chosen] else guard_cases
setups <- blas_setups()
git <- function(...) suppressWarnings(tryCatch(system2("git", c("-C", shQuote(package_root), ...), stdout = TRUE, stderr = FALSE),
                                               error = function(e) character()))
commit <- git("rev-parse", "--short", "HEAD")
dirty <- length(git("status", "--porcelain", "--untracked-files=no", "--", ".", ":!bench/results")) > 0
load_now <- function() scan("/proc/loadavg", what = "", n = 1, quiet = TRUE)
load_before <- load_now()
started <- proc.time()[["elapsed"]]

limit_text <- function(limit, slack) if (slack > 0) sprintf("%.2f x + %.1f s", limit, slack) else sprintf("%.2f", limit)

cat(sprintf("Guard: %d case(s); %s; load average %s\n", length(cases),
            paste(c("reference", "OpenBLAS"), ifelse(c("reference", "OpenBLAS") %in% names(setups), "found", "missing"),
                  collapse = ", "), load_before))
rows <- list()
notes <- character()
for (case in cases) {
  missing <- case$needs[!vapply(case$needs, requireNamespace, TRUE, quietly = TRUE)]
  if (length(missing)) {
    note <- sprintf("%s: skipped, %s not installed", case$name, paste(missing, collapse = ", "))
    cat("  ", note, "\n", sep = "")
    notes <- c(notes, note)
    next
  }
  for (blas in names(case$limit)) {
    if (is.null(setups[[blas]])) {
      note <- sprintf("%s on %s: skipped, that BLAS is not installed", case$name, blas)
      cat("  ", note, "\n", sep = "")
      notes <- c(notes, note)
      next
    }
    # Peak memory: glibc hands freed blocks of 64 kB or more straight back, and
    # the reference BLAS runs on one thread (OpenBLAS keeps its default).
    env <- c(if (case$kind == "peak") (if (blas == "reference") peak_env else mmap_env), case$env, setups[[blas]])
    took <- timed(child_run(bench_path("guard", "child.R"), c(case$name, if (quick) "quick"), env))
    r <- took$value
    limit <- case$limit[[blas]]
    row <- data.frame(case = case$name, blas = blas, kind = case$kind, call = NA_real_, floor = NA_real_,
                      ratio = NA_real_, allowed = NA_real_, limit = limit_text(limit, case$slack),
                      runs = 0L, seconds = took$seconds, status = "FAIL", stringsAsFactors = FALSE)
    if (!r$ok) {
      note <- sprintf("%s on %s: the child failed: %s", case$name, blas,
                      paste(utils::tail(r$out, 3), collapse = " / "))
      cat("  ", note, "\n", sep = "")
      notes <- c(notes, note)
      row$status <- "ERROR"
    } else if (case$kind == "time") {
      t <- child_rows(r$out, "time")
      row$call <- stats::median(t[, 1])
      row$floor <- stats::median(t[, 2])
      row$ratio <- stats::median(t[, 1] / t[, 2])
      row$allowed <- limit + case$slack / row$floor
      row$runs <- nrow(t)
    } else {
      p <- child_rows(r$out, "peak")
      row$call <- p[1, 1]
      row$floor <- p[1, 2]
      row$ratio <- p[1, 1] / p[1, 2]
      row$allowed <- limit
      row$runs <- 1L
    }
    if (!is.na(row$ratio)) row$status <- if (row$ratio <= row$allowed) "PASS" else "FAIL"
    unit <- if (case$kind == "peak") "MB" else "s"
    cat(sprintf("  %-24s %-9s call %9s %s  floor %9s %s  ratio %5.2f  limit %-14s %s\n", case$name, blas,
                fmt_s(row$call), unit, fmt_s(row$floor), unit, row$ratio,
                if (case$slack > 0) sprintf("%s (%.2f)", row$limit, row$allowed) else row$limit, row$status))
    rows[[length(rows) + 1]] <- row
  }
}
tab <- do.call(rbind, rows)
if (is.null(tab)) tab <- data.frame(case = character(), blas = character(), kind = character(), status = character())
total <- proc.time()[["elapsed"]] - started
failed <- any(tab$status != "PASS")
cat(sprintf("Guard: %d passed, %d failed, %d skipped, in %.0f s\n", sum(tab$status == "PASS"),
            sum(tab$status != "PASS"), sum(grepl("skipped", notes)), total))
# More runnable threads than cores leave OpenBLAS's threads waiting on one
# another (its floor then takes many times as long), so a busy machine's
# ratios say little.
load_after <- load_now()
busy <- max(as.numeric(c(load_before, load_after))) > parallel::detectCores()
busy_note <- sprintf("The machine was busy (load average %s before, %s after, on %d cores): the timings, above all OpenBLAS's with all its threads, are not to be trusted; run it again when the machine is quieter.",
                     load_before, load_after, parallel::detectCores())
if (busy) cat(busy_note, "\n")

if (!length(chosen)) {
  what <- vapply(cases, `[[`, "", "what")
  unit <- ifelse(tab$kind == "peak", "MB", "s")
  md <- c("# Performance guard", "",
          sprintf("Produced by `make bench-guard`%s on %s at commit %s%s; %d cores; load average %s before the run, %s after; %.0f s in all. Run it before each submission that touches an engine; a FAIL exits with status 1.",
                  if (quick) " (BENCH=quick: at most 2 runs a case)" else "", format(Sys.time(), "%Y-%m-%d %H:%M UTC", tz = "UTC"),
                  if (length(commit)) paste0("`", commit, "`") else "(unknown)",
                  if (dirty) " with uncommitted changes" else "", parallel::detectCores(), load_before, load_after, total),
          if (busy) c("", paste0("**", busy_note, "**")),
          "",
          "The cases are the list in `bench/guard/cases.R`. Each case runs in a fresh process per BLAS (the reference BLAS, one thread; Debian's OpenBLAS, loaded through `R_LD_LIBRARY_PATH`, its default threads), both BLAS of a case one after the other. A timed case runs the call and its floor once per run, the call first in the first run and then in random order; *call* and *floor* are medians of the runs, *ratio* the median of the ratios within a run. A peak case is one call's rise of VmHWM over the resident size before it (glibc's mmap threshold at 64 kB), against its bound in MB. Where a limit has seconds added, *allowed* is the ratio it comes to at this floor.",
          "",
          md_table(c("case", "BLAS", "call", "floor", "ratio", "limit", "allowed", "runs", "result"),
                   tab$case, tab$blas, paste(fmt_s(tab$call), unit), paste(fmt_s(tab$floor), unit),
                   fmt(tab$ratio, 2), tab$limit, fmt(tab$allowed, 2), tab$runs,
                   ifelse(tab$status == "PASS", "PASS", paste0("**", tab$status, "**"))),
          "",
          "What each case measures:", "",
          sprintf("- `%s`: %s.", names(what), what),
          if (length(notes)) c("", "Notes:", "", paste0("- ", notes)),
          "")
  writeLines(md, result_path("guard.md"))
  cat("Wrote", result_path("guard.md"), "\n")
} else {
  cat("(cases named: no record written)\n")
}
if (failed) quit(save = "no", status = 1)
