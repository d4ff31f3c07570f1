# Task results handed over through files. A future's value comes back to
# this process over the worker's socket or pipe, which R reads at a few
# hundred MB/s while the worker waits to finish sending; a group of
# stableEdges() resamples or a compareNetworks() network is tens to hundreds
# of MB. Workers on this machine (multisession, multicore) share its file
# system, so there a task writes its value to a file of the run's own
# directory in R's native (non-XDR) serialization, which both sides move at
# the speed of memory, and the future's value says only where it is. The
# file is read and removed as the value is collected, and the directory is
# removed whichever way the run ends.

# The directory for a run's handed-over values, or NULL where the plan's
# workers may be on other machines.
handoff_directory <- function() {
  if (!inherits(future::plan(), c("multisession", "multicore"))) return(NULL)
  dir <- tempfile("quenlorit-tasks-")
  if (!dir.create(dir, showWarnings = FALSE)) return(NULL)
  dir
}

# `task` (a function of its input) as a worker runs it: its value written to
# `path`, and a note of the path returned in its place; where the file cannot
# be written (a full disk), the value itself, as without a directory. The
# closure holds the task and the path alone, so a future sends nothing else.
handed_over <- function(task, path) {
  force(task)
  force(path)
  function(input) {
    value <- task(input)
    if (!write_native(value, path)) {
      unlink(path)
      return(value)
    }
    structure(list(path = path), class = "quenlorit_handoff")
  }
}

# Writes `value` to `path` in R's native serialization: TRUE where it was
# written whole.
write_native <- function(value, path) {
  con <- tryCatch(file(path, "wb"), error = function(e) NULL, warning = function(w) NULL)
  if (is.null(con)) return(FALSE)
  on.exit(close(con))
  tryCatch({
    serialize(value, con, xdr = FALSE)
    TRUE
  }, error = function(e) FALSE, warning = function(w) FALSE)
}

# The value a task returned, read from its file (which is then removed) where
# it was handed over. It is read through a connection, which holds no copy
# of the file's bytes beside the value (and reads faster than the bytes whole).
handed_value <- function(value) {
  if (!inherits(value, "quenlorit_handoff")) return(value)
  on.exit(unlink(value$path))
  con <- file(value$path, "rb")
  on.exit(close(con), add = TRUE, after = FALSE)
  unserialize(con)
}
