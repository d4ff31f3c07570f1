# Faults of the workers. A future whose worker is lost (the process died, was
# killed, or its connection broke) fails with future's FutureError, while an
# error of the computation itself comes back as its own condition; only the
# first is a fault that running the same task again can cure. The runner
# (tasks.R) runs a lost task again on fresh workers, at most
# quenlorit.retries times, and whatever way a run ends early (an error, an
# interrupt) it leaves the plan with workers that the next call can use.

# How many times one task may be run again after losing its worker.
retry_limit <- function() {
  limit <- getOption("quenlorit.retries", option_default("quenlorit.retries"))
  check_whole_option(limit, "quenlorit.retries", least = 0L)
  as.integer(limit)
}

worker_lost <- function(condition) inherits(condition, "FutureError")

# The first sentence of future's report, which goes on with diagnostics and
# the sizes of the globals.
fault_reason <- function(condition) {
  text <- gsub("\\s+", " ", conditionMessage(condition))
  sub("[.]$", "", sub("^(.*?[.])\\s.*$", "\\1", text, perl = TRUE))
}

announce_retry <- function(condition, what) {
  message(sprintf("Quenlorit: a worker was lost (%s); its %s runs again on fresh workers",
                  fault_reason(condition), what))
}

stop_retries_spent <- function(condition, what, attempts) {
  stop(sprintf("the run stops: a worker was lost %d %s running the same %s, more than options(quenlorit.retries) allows (%d); the last failure: %s",
               attempts, if (attempts == 1) "time" else "times", what, attempts - 1L, fault_reason(condition)),
       call. = FALSE)
}

# Replaces the plan's workers: setting the same strategies again stops the
# workers future started for the plan, and the next future starts fresh ones,
# so the plan itself is unchanged. Workers still busy with one of `futures`
# are stopped first where that is possible (on this machine), so that none
# goes on computing a result that nobody will read. A cluster the user made
# and passed to plan() is theirs: its workers are left alone.
replace_workers <- function(futures = list()) {
  for (f in futures) stop_worker(f)
  strategies <- future::plan("list")
  future::plan(strategies, substitute = FALSE, .cleanup = TRUE)
  invisible()
}

stop_worker <- function(f) {
  if (!inherits(f, "ClusterFuture") || !requireNamespace("parallelly", quietly = TRUE)) return(invisible())
  if (plan_owns_workers()) {
    node <- tryCatch(f$workers[[f$node]], error = function(e) NULL)
    if (inherits(node, "RichSOCKnode") && isTRUE(parallelly::isLocalhostNode(node))) {
      try(suppressWarnings(parallelly::killNode(node)), silent = TRUE)
    }
  }
  invisible()
}

# FALSE where the plan runs on a cluster object the user made.
plan_owns_workers <- function() {
  !inherits(formals(future::plan("next"))$workers, "cluster")
}
