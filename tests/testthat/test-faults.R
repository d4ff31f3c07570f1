# Faults and checkpoints: a lost worker costs a rerun of its batch, not the
# run, and leaves the plan usable; a run killed part-way resumes from its
# checkpoint to the result it would have given; a checkpoint of another run
# is refused.

# Makes every worker of the plan run `action` in its `at`-th chunk (through a
# trace of a function each chunk calls once, in the worker's own namespace).
# Fresh workers, as after a replacement, are untouched.
arm_workers <- function(action, at, workers = 2) {
  for (i in seq_len(workers * 2)) {
    future::value(future::future({
      counter <- new.env()
      counter$n <- 0
      tracer <- bquote({
        assign("n", get("n", .(counter)) + 1, envir = .(counter))
        if (get("n", .(counter)) == .(at)) .(action)
      })
      suppressMessages(trace("uncoupled_components", tracer, print = FALSE,
                             where = asNamespace("Quenlorit")))
      NULL
    }, globals = list(action = action, at = at)))
  }
}
kill_self <- quote(tools::pskill(Sys.getpid(), tools::SIGKILL))

test_that("a lost worker costs a rerun, and the plan stays usable", {
  skip_on_cran()
  set.seed(51)
  X <- normal_matrix(30, 40)
  op <- options(quenlorit.chunk.size = 2, quenlorit.batch.size = 2)
  on.exit(options(op))
  edges <- pcEdges(X, 3, top = 60)
  network <- pcNetwork(X, 3)
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  plan <- future::plan()
  pids <- function() unique(unlist(lapply(1:4, function(i) future::value(future::future(Sys.getpid())))))

  arm_workers(kill_self, at = 3)
  before <- pids()
  expect_message(result <- pcEdges(X, 3, top = 60), "^Quenlorit: a worker was lost .*runs again on fresh workers")
  expect_identical(result, edges)
  expect_identical(future::plan(), plan)
  expect_length(intersect(pids(), before), 0)
  expect_silent(expect_identical(pcEdges(X, 3, top = 60), edges))

  # the whole network, and one message however many workers are lost
  arm_workers(kill_self, at = 2)
  messages <- character()
  result <- withCallingHandlers(pcNetwork(X, 3), message = function(m) {
    messages <<- c(messages, conditionMessage(m))
    invokeRestart("muffleMessage")
  })
  expect_identical(result, network)
  expect_length(messages, 1)

  # no retries allowed: an error, and still a usable plan
  retries <- options(quenlorit.retries = 0)
  on.exit(options(retries), add = TRUE)
  arm_workers(kill_self, at = 3)
  expect_error(pcEdges(X, 3, top = 60),
               "^the run stops: a worker was lost 1 time running the same batch of chunks, more than options\\(quenlorit.retries\\) allows \\(0\\)")
  expect_identical(pcEdges(X, 3, top = 60), edges)
  options(retries)

  # an error of the computation is not a fault: it is not run again
  arm_workers(quote(stop("the chunk failed")), at = 3)
  expect_error(expect_silent(pcEdges(X, 3, top = 60)), "the chunk failed")
  expect_identical(pcEdges(X, 3, top = 60), edges)
  expect_identical(future::plan(), plan)
  # the files through which the workers handed their values over are gone,
  # whichever way the runs ended
  expect_length(list.files(tempdir(), "^quenlorit-tasks-"), 0)
})

test_that("a bad retry option is a clear error", {
  set.seed(52)
  X <- normal_matrix(10, 6)
  for (bad in list(-1, 1.5, "a", NA, c(1, 2))) {
    op <- options(quenlorit.retries = bad)
    on.exit(options(op))
    oplan <- future::plan(future::multisession, workers = 1)
    on.exit(future::plan(oplan), add = TRUE)
    expect_error(pcEdges(X, 2, top = 5), "^option quenlorit.retries must be a whole number of at least 0, not ")
    future::plan(oplan)
    options(op)
  }
})

# Runs pcEdges(X, K, top, route, checkpoint = dir) in a child Rscript that
# kills itself in its `at`-th call of `victim`; returns the exit status.
killed_run <- function(X, K, top, route, dir, victim, at, options) {
  input <- tempfile(fileext = ".rds")
  script <- tempfile(fileext = ".R")
  on.exit(unlink(c(input, script)))
  saveRDS(list(X = X, K = K, top = top, route = route, dir = dir, options = options), input)
  writeLines(c(
    "library(Quenlorit)",
    sprintf("a <- readRDS('%s')", input),
    "options(a$options)",
    "counter <- new.env(); counter$n <- 0",
    sprintf("trace('%s', bquote({assign('n', get('n', .(counter)) + 1, envir = .(counter));", victim),
    sprintf("  if (get('n', .(counter)) == %d) tools::pskill(Sys.getpid(), tools::SIGKILL)}),", at),
    "  print = FALSE, where = asNamespace('Quenlorit'))",
    "pcEdges(a$X, a$K, top = a$top, route = a$route, checkpoint = a$dir)",
    "cat('finished\\n')"), script)
  run_rscript(script)
}

test_that("a run killed part-way resumes from its checkpoint to the same result", {
  skip_on_cran()
  set.seed(53)
  X <- normal_matrix(200, 30)
  settings <- list(quenlorit.chunk.size = 2, quenlorit.batch.size = 2, quenlorit.block.size = 10,
                   quenlorit.checkpoint.interval = 0)
  op <- options(settings)
  on.exit(options(op))
  # killed in the 5th chunk (batches 1 and 2 done), and in the pass's 4th
  # task of blocks (the sum of three stored)
  cases <- list(list(route = "svd", victim = "uncoupled_components", at = 5,
                     files = c("batch-1.rds", "batch-2.rds", "decomposition.rds", "key.rds")),
                list(route = "crossprod", victim = "cross_task", at = 4,
                     files = c("crossprod.rds", "key.rds")))
  # every case's directory (an exit action naming `dir` would remove the last only)
  dirs <- character()
  on.exit(unlink(dirs, recursive = TRUE), add = TRUE)
  for (case in cases) {
    expected <- pcEdges(X, 3, top = 80, route = case$route)
    dir <- tempfile("checkpoint-")
    dirs <- c(dirs, dir)
    run <- killed_run(X, 3, 80, case$route, dir, case$victim, case$at, settings)
    expect_false(identical(run$stdout, "finished"), label = case$route)
    expect_setequal(list.files(dir, all.files = TRUE, no.. = TRUE), case$files)
    if (case$route == "crossprod") expect_identical(readRDS(file.path(dir, "crossprod.rds"))$done, 3L)

    # a stored result is used, not computed again: a marked copy shows
    if (case$route == "svd") {
      marked <- tempfile("checkpoint-")
      on.exit(unlink(marked, recursive = TRUE), add = TRUE)
      dir.create(marked)
      file.copy(list.files(dir, full.names = TRUE), marked)
      batch <- readRDS(file.path(marked, "batch-1.rds"))
      batch$folded$coefficient[1] <- 1e6
      saveRDS(batch, file.path(marked, "batch-1.rds"))
      resumed <- pcEdges(X, 3, top = 80, checkpoint = marked, route = case$route)
      expect_identical(resumed$coefficient[1], 1e6)
    }

    expect_identical(pcEdges(X, 3, top = 80, checkpoint = dir, route = case$route), expected,
                     label = case$route)
    # complete now: a further call computes nothing and gives the same
    expect_identical(pcEdges(X, 3, top = 80, checkpoint = dir, route = case$route), expected)
  }
})

test_that("a checkpoint resumes under another plan, and pcNetwork() keeps one too", {
  skip_on_cran()
  set.seed(54)
  X <- normal_matrix(120, 20)
  op <- options(quenlorit.chunk.size = 3, quenlorit.batch.size = 2, quenlorit.block.size = 10,
                quenlorit.checkpoint.interval = 0)
  on.exit(options(op))
  dir <- tempfile("checkpoint-")
  on.exit(unlink(dir, recursive = TRUE), add = TRUE)
  expected <- pcEdges(X, 2, top = 50, route = "crossprod")
  expect_identical(pcEdges(X, 2, top = 50, route = "crossprod", checkpoint = dir), expected)
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  unlink(file.path(dir, c("batch-2.rds", "batch-4.rds")))
  expect_identical(pcEdges(X, 2, top = 50, route = "crossprod", checkpoint = dir), expected)
  network <- tempfile("checkpoint-")
  on.exit(unlink(network, recursive = TRUE), add = TRUE)
  expect_identical(pcNetwork(X, 2, route = "crossprod", checkpoint = network),
                   pcNetwork(X, 2, route = "crossprod"))
  expect_setequal(list.files(network), c("crossprod.rds", "decomposition.rds", "key.rds"))
})

test_that("a checkpoint of another run, or a bad checkpoint, is refused", {
  set.seed(55)
  X <- normal_matrix(25, 12)
  dir <- tempfile("checkpoint-")
  on.exit(unlink(dir, recursive = TRUE))
  pcEdges(X, 3, top = 20, checkpoint = dir)
  files <- list.files(dir)
  other <- X
  other[7, 5] <- other[7, 5] + 1e-9
  renamed <- X
  colnames(renamed) <- paste0("G", 1:12)
  refusals <- list(
    list(call = quote(pcEdges(other, 3, top = 20, checkpoint = dir)), what = "data"),
    list(call = quote(pcEdges(renamed, 3, top = 20, checkpoint = dir)), what = "data"),
    list(call = quote(pcEdges(X[-1, ], 3, top = 20, checkpoint = dir)), what = "data"),
    list(call = quote(pcEdges(X, 2, top = 20, checkpoint = dir)), what = "K"),
    list(call = quote(pcEdges(X, 3, top = 21, checkpoint = dir)), what = "top"),
    list(call = quote(pcEdges(X, 3, top = 20, route = "crossprod", checkpoint = dir)), what = "route"),
    list(call = quote(pcNetwork(X, 3, checkpoint = dir)), what = "result \\(pcEdges, pcNetwork, stableEdges or compareNetworks\\), top"),
    list(call = quote(withr_options(list(quenlorit.chunk.size = 5), pcEdges(X, 3, top = 20, checkpoint = dir))),
         what = "chunk size option"))
  withr_options <- function(new, code) {
    old <- options(new)
    on.exit(options(old))
    code
  }
  for (case in refusals) {
    expect_error(eval(case$call),
                 sprintf("^checkpoint directory '.*' holds a run with other %s; use another directory", case$what),
                 label = deparse(case$call))
  }
  expect_identical(list.files(dir), files)

  file <- tempfile()
  on.exit(unlink(file), add = TRUE)
  writeLines("x", file)
  foreign <- tempfile("foreign-")
  on.exit(unlink(foreign, recursive = TRUE), add = TRUE)
  dir.create(foreign)
  writeLines("x", file.path(foreign, "notes.txt"))
  bad <- list(
    list(value = 1, error = "^checkpoint must be the path of a directory \\(a single string\\), not "),
    list(value = c("a", "b"), error = "^checkpoint must be the path of a directory"),
    list(value = NA_character_, error = "^checkpoint must be the path of a directory"),
    list(value = file, error = "is a file, not a directory$"),
    list(value = foreign, error = "is not empty and holds no checkpoint"))
  for (case in bad) {
    expect_error(pcEdges(X, 3, top = 20, checkpoint = case$value), case$error)
  }
  expect_identical(list.files(foreign), "notes.txt")
  expect_error(pcEdges(X, 3, top = 20, method = "exact", checkpoint = tempfile()),
               "^checkpoint is for method = \"fast\"")
  expect_error(pcNetwork(X, 3, method = "exact", checkpoint = tempfile()), "^checkpoint is for method = \"fast\"")

  broken <- tempfile("checkpoint-")
  on.exit(unlink(broken, recursive = TRUE), add = TRUE)
  pcEdges(X, 3, top = 20, checkpoint = broken)
  writeBin(as.raw(1:10), file.path(broken, "decomposition.rds"))
  expect_error(pcEdges(X, 3, top = 20, checkpoint = broken), "^cannot read the checkpoint file '.*decomposition.rds'")
})

test_that("a value that cannot be written to its file comes back as it is", {
  # (a directory that does not exist stands for a full disk)
  task <- Quenlorit:::handed_over(function(input) input * 2, file.path(tempfile(), "task-1"))
  expect_identical(Quenlorit:::handed_value(task(21)), 42)
  dir <- tempfile()
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  task <- Quenlorit:::handed_over(function(input) list(a = input, b = letters), file.path(dir, "task-2"))
  note <- task(matrix(1:6, 2))
  expect_s3_class(note, "quenlorit_handoff")
  expect_identical(Quenlorit:::handed_value(note), list(a = matrix(1:6, 2), b = letters))
  expect_length(list.files(dir), 0)
})
