# The command line read into the program's options (parse_cli_args()):
# optparse reads it from the table in cli-options.R, after short options
# written together are taken apart as POSIX getopt takes them; its and
# getopt's messages are put in the program's terms, and the options' values
# are checked before any file is read: by the package's own checks where it
# has them (K's, the choices of method and score, the resamples'), their
# errors in the program's words (cli-errors.R).

# The options as a list: K, method, output (NULL for standard output), edges,
# top (NULL for all edges), transpose, quiet, help and input (the data file).
parse_cli_args <- function(args) {
  parser <- cli_parser()
  # "--name=" with nothing after it (getopt would read it as NA)
  empty <- grep("^--[^=]+=$", args, value = TRUE)
  if (length(empty)) {
    stop(sprintf("option %s needs a value", sub("=$", "", empty[1])), call. = FALSE)
  }
  parsed <- tryCatch(
    # optparse warns when a value is not a number and leaves the text, which
    # the checks below report
    withCallingHandlers(
      optparse::parse_args(parser, args = expand_short_options(args, parser@options),
                           print_help_and_exit = FALSE, positional_arguments = TRUE),
      warning = function(w) invokeRestart("muffleWarning")),
    error = function(e) stop(cli_parse_message(conditionMessage(e), parser@options), call. = FALSE))
  given <- parsed$options
  opts <- list(K = components_option(given$components),
               score = given$score, method = given$method, output = given$output, edges = given$edges,
               top = if (!is.null(given$top)) whole_option(given$top, "-n/--top", 0),
               transpose = given$transpose, layer = given$layer, quiet = given$quiet, help = given$help,
               regulators = given$regulators, targets = given$targets,
               center = switch_option(given, "center"), scale = switch_option(given, "scale"),
               resamples = if (!is.null(given$resamples)) resamples_option(given$resamples),
               error = given$error,
               seed = if (!is.null(given$seed)) checked_option(given$seed, check_seed),
               groups = given$groups, genes = given$genes,
               permutations = if (!is.null(given$permutations)) checked_option(given$permutations, check_permutations),
               input = NULL)
  opts$row_names <- given[["row-names"]]
  check_cli_comparison(opts)
  if (!is.null(opts$error)) refuse_resampling(2, opts$error)
  if (!is.null(opts$resamples)) refuse_resampling(opts$resamples, 1)
  if (!is.null(opts$groups)) opts$edges <- TRUE
  opts$stable <- !is.null(opts$resamples) || !is.null(opts$error)
  if (!is.null(opts$seed) && !opts$stable && is.null(opts$groups)) {
    stop("--seed is for --resamples or --groups", call. = FALSE)
  }
  if (opts$stable) {
    if (is.null(opts$resamples)) opts$resamples <- 50
    if (is.null(opts$error)) opts$error <- 1
    opts$edges <- TRUE
  }
  for (name in c("regulators", "targets")) {
    if (identical(opts[[name]], "")) stop(sprintf("--%s needs a file name", name), call. = FALSE)
  }
  if (identical(opts$layer, "")) stop("--layer needs a name", call. = FALSE)
  in_cli_terms({
    match_choice(opts$method, engines, "method")
    match_choice(opts$score, scores, "score")
  })
  # N strongest edges make sense only as an edge list
  if (!is.null(opts$top)) opts$edges <- TRUE
  if (identical(opts$output, "")) stop("-o/--output needs a file name", call. = FALSE)
  if (opts$help) return(opts)
  files <- parsed$args
  if (length(files) == 0) stop("no data file given", call. = FALSE)
  if (length(files) > 1) {
    stop(sprintf("only one data file can be given, got %s",
                 paste0("'", files, "'", collapse = " and ")), call. = FALSE)
  }
  opts$input <- files
  opts
}

# -k/--components: "auto", or a number that K can be, whatever the data
# (the front door's check with no bound: a whole number of at least 1); its
# bound is checked once the data are read.
components_option <- function(value) {
  if (identical(value, "auto")) return(value)
  number <- suppressWarnings(as.numeric(value))
  if (is.na(number)) {
    stop(sprintf("-k/--components must be 'auto' or a whole number, not '%s'", value), call. = FALSE)
  }
  in_cli_terms(check_K_bound(number, Inf, "any data"))
  number
}

# --resamples and --error as stableEdges() takes them, the observations
# split in complementary halves (fraction 0.5): check_resampling() decides,
# each checked beside a value of the other that it takes, and its errors
# carry the figures they are worded from (cli-errors.R). A number of
# resamples that is not a whole number of the least count is told at once,
# one that is odd after --error is checked (parse_cli_args()).
resamples_option <- function(value) {
  refusal <- resampling_refusal(value, 1)
  if (!is.null(refusal) && (!is_whole_number(value) || value < refusal$least)) in_cli_terms(stop(refusal))
  value
}

# check_resampling()'s refusal of these values, or NULL.
resampling_refusal <- function(resamples, error) {
  tryCatch({
    check_resampling(resamples, 0.5, error, NULL)
    NULL
  }, quenlorit_error = identity)
}

# The same refusal raised in the program's words.
refuse_resampling <- function(resamples, error) {
  refusal <- resampling_refusal(resamples, error)
  if (!is.null(refusal)) in_cli_terms(stop(refusal))
  invisible()
}

# A switch that is on by default: off with its --no- form, and an error where
# both forms are given (optparse would settle that by the table's order, not
# by the command line's).
switch_option <- function(given, name) {
  off <- given[[paste0("no-", name)]]
  if (off && given[[name]]) {
    stop(sprintf("--%s and --no-%s contradict each other: give one", name, name), call. = FALSE)
  }
  !off
}

# A whole-number option's value of at least `least`, or an error naming
# the option.
whole_option <- function(value, name, least) {
  if (!is_whole_number(value) || value < least) stop(number_refused(name, value, least), call. = FALSE)
  value
}

# An option's value as given, once the package's check of its argument,
# `check`, takes it (its error in the program's words).
checked_option <- function(value, check) {
  in_cli_terms(check(value))
  value
}

# Short options written together, as POSIX getopt reads them: "-k3" is
# "-k 3", "-eq" is "-e -q", "-ek3" is "-e -k 3". getopt itself would read
# "-k3" as the options k and 3. A value given as the next argument is left as
# it is, even when it starts with a dash; anything not made of known short
# options is left for optparse to judge.
expand_short_options <- function(args, options) {
  short <- vapply(options, function(o) sub("^-", "", o@short_flag), "")
  long <- vapply(options, function(o) o@long_flag, "")
  valued <- vapply(options, function(o) o@action == "store", TRUE)
  out <- vector("list", length(args))
  value_next <- FALSE
  for (i in seq_along(args)) {
    a <- args[i]
    out[[i]] <- a
    if (value_next) {
      value_next <- FALSE
      # a negative number ("-k -1") is joined to its option,
      # where getopt would take it for an option of its own
      if (grepl("^-[0-9.]", a)) {
        out[i] <- list(character(0))
        option <- out[[i - 1L]]
        option[length(option)] <- paste0(long[which_option], "=", a)
        out[[i - 1L]] <- option
      }
      next
    }
    if (a %in% long[valued]) {
      value_next <- TRUE
      which_option <- match(a, long)
      next
    }
    if (!grepl("^-[^-]", a)) next
    letters <- strsplit(substring(a, 2), "")[[1]]
    pieces <- character(0)
    for (j in seq_along(letters)) {
      at <- match(letters[j], short)
      if (is.na(at)) {
        pieces <- NULL
        break
      }
      pieces <- c(pieces, paste0("-", letters[j]))
      if (valued[at]) {
        rest <- substring(a, j + 2)
        if (nzchar(rest)) {
          pieces <- c(pieces[-length(pieces)], paste0(long[at], "=", rest))
        } else {
          value_next <- TRUE
          which_option <- at
        }
        break
      }
    }
    if (!is.null(pieces)) out[[i]] <- pieces
  }
  unlist(out)
}

# optparse's and getopt's messages in the program's terms.
cli_parse_message <- function(message, options) {
  message <- trimws(sub("^Error in [^:]*: *", "", trimws(message)))
  long <- vapply(options, function(o) o@long_flag, "")
  flag <- function(name) if (nchar(name) == 1) paste0("-", name) else paste0("--", name)
  if (grepl("^no such option: ", message)) {
    given <- sub("^no such option: ", "", message)
    candidates <- long[startsWith(long, sub("=.*$", "", given))]
    if (grepl("^--.", given) && length(candidates) > 1) {
      return(sprintf("option '%s' is ambiguous: it could be %s", given,
                     paste(candidates, collapse = " or ")))
    }
    return(sprintf("unknown option '%s'", given))
  }
  pattern <- "^(long )?flag \"([^\"]+)\" (requires an argument|accepts no arguments)$"
  if (grepl(pattern, message)) {
    name <- flag(sub(pattern, "\\2", message))
    return(if (grepl("requires", message)) sprintf("option %s needs a value", name)
           else sprintf("option %s takes no value", name))
  }
  message
}
