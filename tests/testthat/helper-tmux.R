# R in a real terminal, driven through tmux.

# A tmux server of the test's own, in a temporary directory, stopped and
# removed when the calling test ends: run(...) sends it a command, path()
# names a file in the directory, wait_for() waits for one to appear,
# start(lines) starts R in a terminal and runs `lines` there, after the
# package is loaded from the test's libraries, and interrupt(command,
# started, finished) runs `command` there and presses Ctrl-C a second after
# the file `started` appears, unless `command` has finished by then (it makes
# the file `finished` when it does): the time of the key press, or NULL.
# screen() gives the terminal's lines, and shows(pattern) waits for a line
# that matches.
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
  screen <- function() system2(tmux, c("-S", shQuote(socket), "capture-pane", "-p", "-t", "r"), stdout = TRUE)
  shows <- function(pattern, seconds = 60) {
    deadline <- Sys.time() + seconds
    while (!any(grepl(pattern, screen())) && Sys.time() < deadline) Sys.sleep(0.1)
    any(grepl(pattern, screen()))
  }
  list(run = run, path = path, wait_for = wait_for, start = start, interrupt = interrupt, screen = screen,
       shows = shows)
}
