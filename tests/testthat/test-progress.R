# Progress in a real terminal (helper-tmux.R): the bars of a long call show,
# and after a choice of K they name the phase they count.

test_that("a terminal shows the bars, named by their phase after a choice of K", {
  skip_on_cran()
  fixture <- tmux_fixture()
  path <- fixture$path
  send <- function(command, done) {
    fixture$run("send-keys", "-t", "r", shQuote(sprintf("%s; file.create('%s')", command, path(done))), "Enter")
  }
  # slowed steps, so that each call runs long past the bars' delay of two
  # seconds: a chunk of one target, a resample
  expect_true(fixture$start(c(
    "set.seed(5); X <- matrix(rnorm(40 * 12), 40, 12, dimnames = list(NULL, paste0('g', 1:12)))",
    "options(quenlorit.chunk.size = 1)",
    "suppressMessages(trace('downdate_rows', quote(Sys.sleep(0.5)), print = FALSE, where = asNamespace('Quenlorit')))",
    "suppressMessages(trace('resample_network', quote(Sys.sleep(0.5)), print = FALSE, where = asNamespace('Quenlorit')))")))
  bar <- "[0-9]+% \\|"
  send("A <- pcNetwork(X, 2)", "fixed")
  expect_true(fixture$shows(bar))
  expect_true(fixture$wait_for("fixed"))
  # the folds of the choice of K, the chosen K's network, then the
  # resamples of stable edges
  send("suppressMessages(trace('curve_errors', quote(Sys.sleep(1)), print = FALSE, where = asNamespace('Quenlorit')))",
       "slowed")
  expect_true(fixture$wait_for("slowed"))
  send("A <- pcNetwork(X)", "chosen")
  expect_true(fixture$shows(paste(bar, "choosing K: fold 2 of 5")))
  expect_true(fixture$shows(paste(bar, "network")))
  expect_true(fixture$wait_for("chosen"))
  send("for (f in c('downdate_rows', 'curve_errors')) untrace(f, where = asNamespace('Quenlorit'))", "untraced")
  expect_true(fixture$wait_for("untraced"))
  send("S <- stableEdges(X, resamples = 16, seed = 3)", "stable")
  expect_true(fixture$shows(paste(bar, "resamples")))
  expect_true(fixture$wait_for("stable"))
  fixture$run("send-keys", "-t", "r", "'quit(\"no\")'", "Enter")
})
