# The generic runner of tasks under the future plan the user has set
# (sequential by default): tasks run here or as futures, at most a number in
# flight, results delivered in task order whatever the plan, a task whose
# worker is lost run again on fresh workers (retry.R); and the progress bar,
# shown only in interactive sessions.

# Runs the tasks `tasks` (increasing) and hands each result to
# deliver(t, value, remote) in task order. In this process (`in_process`),
# each is here(t). Otherwise each is a future evaluating task(input) for
# there(t) = list(task, input), at most `limit` in flight. A future whose worker is lost is run again, on
# fresh workers: the futures still in flight are collected first, then the
# plan's workers are replaced. A task lost more than quenlorit.retries times
# is an error. Whatever way the run ends early, the plan is left with workers
# that the next call can use. Workers on this machine hand their values over
# through files (handoff.R). `meanwhile`, where given, is run once in this
# process when every task is out and some are still running, the time this
# process would otherwise spend waiting (never in this process's own runs:
# their caller runs it).
run_tasks <- function(tasks, in_process, here, there, deliver, limit, what, meanwhile = NULL) {
  if (in_process) {
    for (id in tasks) deliver(id, here(id), FALSE)
    return(invisible())
  }
  retries <- retry_limit()
  queue <- tasks
  pending <- list()              # list(task, future), in launch order
  ready <- list()                # results waiting for an earlier task's
  next_at <- 1L                  # the position in `tasks` of the next result to deliver
  attempts <- integer(0)
  broken <- FALSE                # a worker was lost: launch nothing until the workers are replaced
  announced <- FALSE
  started <- FALSE
  finished <- FALSE
  handoff <- handoff_directory()  # where local workers leave their values (handoff.R)
  on.exit({
    if (started && !finished) {
      tryCatch(replace_workers(lapply(pending, `[[`, "future")), error = function(e) {
        warning(sprintf("could not replace the plan's workers after the run stopped: %s", conditionMessage(e)),
                call. = FALSE)
      })
    }
    if (!is.null(handoff)) unlink(handoff, recursive = TRUE)
  })

  lost <- function(id, condition) {
    key <- as.character(id)
    attempts[key] <<- if (is.na(attempts[key])) 1L else attempts[key] + 1L
    if (attempts[key] > retries) stop_retries_spent(condition, what, attempts[key])
    if (!announced) announce_retry(condition, what)
    announced <<- TRUE
    broken <<- TRUE
    queue <<- sort(c(id, queue))
  }
  settle <- function(id, value) {
    ready[[as.character(id)]] <<- list(value)
    while (next_at <= length(tasks) && !is.null(ready[[as.character(tasks[next_at])]])) {
      first <- as.character(tasks[next_at])
      value <- ready[[first]][[1]]
      ready[[first]] <<- NULL
      next_at <<- next_at + 1L
      deliver(tasks[next_at - 1L], value, TRUE)
    }
  }
  # Collects the futures that are done; with `wait`, at least the oldest.
  collect <- function(wait) {
    done <- vapply(pending, function(p) {
      tryCatch(future::resolved(p$future), FutureError = function(e) TRUE)
    }, logical(1))
    if (wait && !any(done)) done[1] <- TRUE
    for (p in pending[done]) {
      value <- tryCatch(future::value(p$future), FutureError = function(e) e)
      if (worker_lost(value)) lost(p$task, value) else settle(p$task, handed_value(value))
    }
    pending <<- pending[!done]
  }

  while (length(queue) || length(pending)) {
    while (length(queue) && !broken && length(pending) < limit) {
      id <- queue[1]
      queue <- queue[-1]
      started <- TRUE
      job <- there(id)
      if (!is.null(handoff)) job$task <- handed_over(job$task, file.path(handoff, sprintf("task-%d", id)))
      # (seed = NULL: a task draws no random numbers, whatever is random is
      # drawn here; only the compiled routine's entry touches a worker's
      # generator state, which future would report as a misuse)
      f <- tryCatch(future::future(quote(task(input)), substitute = FALSE,
                                   globals = list(task = job$task, input = job$input),
                                   packages = "Quenlorit", seed = NULL),
                    FutureError = function(e) e)
      rm(job)
      if (worker_lost(f)) lost(id, f) else pending[[length(pending) + 1L]] <- list(task = id, future = f)
      collect(wait = FALSE)
    }
    if (!is.null(meanwhile) && !length(queue) && length(pending)) {
      meanwhile()
      meanwhile <- NULL
    }
    if (length(pending)) {
      collect(wait = TRUE)
    } else if (broken) {
      replace_workers()
      broken <- FALSE
    }
  }
  finished <- TRUE
  invisible()
}

# TRUE where tasks run in this process: under the sequential plan, where a
# future's set-up would dominate small calls.
runs_here <- function() inherits(future::plan(), "sequential")

available_workers <- function() max(1L, as.integer(future::nbrOfWorkers()))

show_progress <- function(chunks) {
  chunks > 1 && interactive() && !isFALSE(getOption("quenlorit.progress"))
}

with_progress_bar <- function(steps, run) {
  if (show_progress(steps)) {
    progressr::with_progress(run(), handlers = progress_handler(), enable = TRUE)
  } else {
    run()
  }
}

progress_handler <- function() {
  if (requireNamespace("cli", quietly = TRUE)) progressr::handler_cli() else progressr::handler_txtprogressbar()
}

# The phase of a call that its progress bars name ("choosing K: fold 3 of 5",
# "network"): set around a stage by with_phase(), read when a bar starts.
progress_phase <- new.env(parent = emptyenv())

with_phase <- function(phase, expr) {
  old <- progress_phase$name
  progress_phase$name <- phase
  on.exit(progress_phase$name <- old)
  expr
}

current_phase <- function() progress_phase$name

# A progressor whose every update names the phase in effect when it starts.
# It belongs to the caller's frame: a progressor finishes when the function
# it was made for returns, which would otherwise be this one.
phase_progressor <- function(steps) {
  progress <- progressr::progressor(steps = steps, envir = parent.frame())
  phase <- current_phase()
  if (is.null(phase)) return(progress)
  function(...) progress(..., message = phase)
}

# In a non-interactive session (a script), where no bar shows, a long stage
# says once what it is doing: tell(text) gives the message once the stage has
# run `after` seconds (unless options(quenlorit.progress = FALSE)).
slow_stage <- 5

stage_teller <- function(after = slow_stage) {
  started <- proc.time()[["elapsed"]]
  said <- FALSE
  function(text) {
    if (said || interactive() || isFALSE(getOption("quenlorit.progress"))) return(invisible())
    took <- proc.time()[["elapsed"]] - started
    if (took < after) return(invisible())
    said <<- TRUE
    message(structure(class = c("quenlorit_progress", "message", "condition"),
                      list(message = sprintf("%s (%.0f s so far)\n", text, took), call = NULL)))
  }
}
