# An interrupt (Ctrl-C in a terminal) during a run under a multisession plan
# leaves the plan's workers usable: the next call finishes. Driven through
# tmux, on a server of its own (helper-tmux.R), so that R runs in a real
# terminal.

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
