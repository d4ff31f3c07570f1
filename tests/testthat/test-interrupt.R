# An interrupt (Ctrl-C in a terminal) during a run under a multisession plan
# leaves the plan's workers usable: the next call finishes. Driven through
# tmux, on a server of its own, so that R runs in a real terminal.

# A tmux server of the test's own, in a temporary directory, stopped and
# removed when the calling test ends: run(...) sends it a command, path()
# names a file in the directory, wait_for() waits for one to appear,
# start(lines) starts R in a terminal and runs `lines` there, after the
# package is loaded from the test's libraries, and interrupt(command,
# started, finished) runs `command` there and presses Ctrl-C a second after
# the file `started` appears, unless `command` has finished by then (it makes
# the file `finished` when it does): the time of the key press, or NULL.
tmux_fixture <- function(envir = parent.frame()) {
  tmux <- Sys.which("tmux")
  skip_if(!nzchar(tmux), "tmux is not installed")
  work <- tempfile("interrupt-")
  dir.create(work)
  socket <- file.path(work, "tmux")
  run <- function(...) system2(tmux, c("-S", shQuote(socket), ...), stdout = FALSE, stderr = FALSE)
  cleanup <- function() {
    run("kill-server")
    # the server's socket stays behind, and unlink() leaves sockets alone
    if (file.exists(socket)) file.remove(socket)
    unlink(work, recursive = TRUE)
  }
  do.call(on.exit, list(bquote(.(cleanup)()), add = TRUE), envir = envir)
  path <- function(name) file.path(work, name)
  wait_for <- function(name, seconds = 60) {
    deadline <- Sys.time() + seconds
    while (!file.exists(path(name)) && Sys.time() < deadline) Sys.sleep(0.05)
    file.exists(path(name))
  }
  start <- function(lines) {
    writeLines(c(sprintf(".libPaths(strsplit('%s', '%s')[[1]])", child_libs(), .Platform$path.sep),
                 "library(Quenlorit)", lines, sprintf("file.create('%s')", path("ready"))),
               path("setup.R"))
    run("new-session", "-d", "-s", "r", "-x", "120", "-y", "40",
        shQuote(paste(file.path(R.home("bin"), "R"), "--vanilla", "-q")))
    run("send-keys", "-t", "r", shQuote(sprintf("source('%s')", path("setup.R"))), "Enter")
    wait_for("ready")
  }
  interrupt <- function(command, started, finished, seconds = 60) {
    run("send-keys", "-t", "r", shQuote(sprintf("%s; file.create('%s')", command, path(finished))), "Enter")
    expect_true(wait_for(started, seconds))
    Sys.sleep(1)
    if (file.exists(path(finished))) return(NULL)
    run("send-keys", "-t", "r", "C-c")
    Sys.time()
  }
  list(run = run, path = path, wait_for = wait_for, start = start, interrupt = interrupt)
}

test_that("after Ctrl-C under a multisession plan the next call finishes", {
  skip_on_cran()
  fixture <- tmux_fixture()
  tmux_run <- fixture$run
  path <- fixture$path
  wait_for <- fixture$wait_for
  expect_true(fixture$start(c(
    "set.seed(61); X <- matrix(rnorm(40 * 30), 40, 30)",
    "expected <- pcEdges(X, 3, top = 40)",
    "options(quenlorit.chunk.size = 1, quenlorit.batch.size = 1)",
    "future::plan(future::multisession, workers = 2)",
    # slow workers, so that the first call is still running when interrupted
    "for (i in 1:4) future::value(future::future(suppressMessages(trace('uncoupled_components',",
    "  quote(Sys.sleep(0.5)), print = FALSE, where = asNamespace('Quenlorit')))))",
    sprintf("suppressMessages(trace('run_tasks', quote(file.create('%s')), print = FALSE, where = asNamespace('Quenlorit')))",
            path("started")))))
  # a first call done before the key press leaves the file "first", which fails below
  fixture$interrupt("first <- pcEdges(X, 3, top = 40)", "started", "first")
  Sys.sleep(1)
  tmux_run("send-keys", "-t", "r",
           shQuote(sprintf("writeLines(format(identical(pcEdges(X, 3, top = 40), expected)), '%s')", path("second"))),
           "Enter")
  expect_true(wait_for("second"))
  expect_false(file.exists(path("first")))
  expect_identical(readLines(path("second")), "TRUE")
  # the interrupted run left none of the files its workers hand values over in
  tmux_run("send-keys", "-t", "r",
           shQuote(sprintf("writeLines(c('files', list.files(tempdir(), '^quenlorit-tasks-')), '%s')", path("left"))),
           "Enter")
  expect_true(wait_for("left"))
  expect_identical(readLines(path("left")), "files")
  tmux_run("send-keys", "-t", "r", "'quit(\"no\")'", "Enter")
})

test_that("Ctrl-C stops the network's final product within about a second", {
  skip_on_cran()
  fixture <- tmux_fixture()
  tmux_run <- fixture$run
  path <- fixture$path
  wait_for <- function(name) fixture$wait_for(name, seconds = 120)
  # 300 x 8000: the product of the rows' factors with the loadings is about
  # 2e10 multiply-adds, several seconds on the reference BLAS. The session
  # writes the time it took the interrupt, so that the delay measured is the
  # product's alone, not the terminal's and this process's polling on a busy
  # machine; a delay over the bound is measured once more, since a machine
  # loaded for a moment can hold any one step back.
  expect_true(fixture$start(c(
    "set.seed(7); X <- matrix(rnorm(300 * 8000), 300)",
    sprintf("suppressMessages(trace('block_product', quote(file.create('%s')), print = FALSE, where = asNamespace('Quenlorit')))",
            path("product")))))
  delay <- function(attempt) {
    stopped <- path(sprintf("stopped%d", attempt))
    # "completed" only if the call was not interrupted
    call <- sprintf(paste("tryCatch({A <- pcNetwork(X, 3); file.create('%s')}, interrupt = function(i)",
                          "writeLines(format(as.numeric(Sys.time()), digits = 15), '%s'))"),
                    path("completed"), stopped)
    unlink(path(c("product", "finished")))
    pressed <- fixture$interrupt(call, "product", "finished", seconds = 120)
    skip_if(is.null(pressed), "the product took less than a second on this BLAS")
    expect_true(wait_for(basename(stopped)))
    expect_false(file.exists(path("completed")))
    as.numeric(readLines(stopped)) - as.numeric(pressed)
  }
  waited <- delay(1)
  if (waited >= 3) waited <- min(waited, delay(2))
  tmux_run("send-keys", "-t", "r",
           shQuote(sprintf("writeLines(format(exists('A')), '%s')", path("after"))), "Enter")
  expect_true(wait_for("after"))
  expect_identical(readLines(path("after")), "FALSE")
  expect_lt(waited, 3)
  tmux_run("send-keys", "-t", "r", "'quit(\"no\")'", "Enter")
})
