# The options' table (R/options.R): every option the code reads is in it,
# with the default the code uses, and on the help page.

# The names of the options that a function's code reads with getOption(),
# with the defaults given there (NULL for none), from the parsed code.
options_read <- function(f) {
  found <- list()
  walk <- function(e) {
    if (is.call(e)) {
      if (identical(e[[1]], quote(getOption)) && is.character(e[[2]])) {
        found[[length(found) + 1]] <<- list(name = e[[2]], default = if (length(e) > 2) e[[3]])
      }
      for (i in seq_along(e)[-1]) if (!identical(e[[i]], quote(expr = ))) walk(e[[i]])
    }
  }
  walk(body(f))
  found
}

test_that("every quenlorit option the code reads is in the table, with its default, and on the help page", {
  ns <- asNamespace("Quenlorit")
  table <- get("option_table", ns)
  functions <- Filter(is.function, mget(ls(ns, all.names = TRUE), ns))
  reads <- unlist(lapply(functions, options_read), recursive = FALSE)
  ours <- Filter(function(r) startsWith(r$name, "quenlorit."), reads)
  names_read <- unique(vapply(ours, `[[`, "", "name"))
  # all six, read where they are used
  expect_setequal(names_read, names(table))
  for (r in ours) {
    # a default is the table's, looked up there rather than written again
    if (!is.null(r$default)) {
      expect_identical(eval(r$default, ns), table[[r$name]]$default, label = r$name)
      expect_true(is.call(r$default) && identical(r$default[[1]], quote(option_default)), label = r$name)
    }
  }
  rd <- paste(as.character(tools::Rd_db("Quenlorit")[["Quenlorit-options.Rd"]]), collapse = "")
  for (name in names(table)) expect_true(grepl(name, rd, fixed = TRUE), label = name)
})

test_that("the defaults in the table are the ones in effect", {
  retry_limit <- get("retry_limit", asNamespace("Quenlorit"))
  checkpoint_interval <- get("checkpoint_interval", asNamespace("Quenlorit"))
  old <- options(quenlorit.retries = NULL, quenlorit.checkpoint.interval = NULL)
  on.exit(options(old))
  expect_identical(retry_limit(), 3L)
  expect_identical(checkpoint_interval(), 60)
})
