# The package's errors in the program's terms. The checks are the
# package's own (the front door's K, shape and choices, the seed's and the
# permutations' ranges): the program runs them and words what they refuse
# from the figures their errors carry (stop_classed()), as its options and
# its data file name them: -k for K, the file's rows and columns (or a cell
# file's genes and cells) for X's.

# expr, with an error of the package's that the program words otherwise
# raised again in the program's words. `opts` are the program's options
# (NULL while they are read); `X` the data as read_cli_data() read them.
in_cli_terms <- function(expr, opts = NULL, X = NULL) {
  tryCatch(expr, quenlorit_error = function(e) {
    stop(errorCondition(cli_message(e, opts, X), class = setdiff(class(e), c("error", "condition")),
                        call = NULL))
  })
}

cli_message <- function(e, opts, X) {
  if (inherits(e, "quenlorit_bad_K")) return(cli_K_message(e, opts))
  if (inherits(e, "quenlorit_bad_shape")) return(cli_shape_message(e, opts, X))
  if (inherits(e, "quenlorit_bad_number") && e$name %in% names(cli_numbers)) {
    return(number_refused(cli_numbers[[e$name]], e$value, e$least, e$most, isTRUE(e$even)))
  }
  if (inherits(e, "quenlorit_bad_range") && e$name %in% names(cli_ranges)) {
    return(range_refused(cli_ranges[[e$name]], e$value, e$above, e$below))
  }
  if (inherits(e, "quenlorit_bad_choice") && e$name %in% names(cli_choices)) {
    choices <- paste0("'", e$choices, "'")
    choices <- paste(paste(utils::head(choices, -1), collapse = ", "), "or", utils::tail(choices, 1))
    return(sprintf("%s must be %s, not '%s'", cli_choices[[e$name]], choices, format(e$value)))
  }
  conditionMessage(e)
}

# The options that give the package's arguments: its choices, and its
# numbers checked against a range.
cli_choices <- c(method = "-m/--method", score = "--score")
cli_numbers <- c(seed = "--seed", permutations = "--permutations", resamples = "--resamples")
cli_ranges <- c(error = "--error")

# The sentence for an option's value refused where it must be a whole
# number from `least` to `most` (and with `even`, an even one: the
# resamples' pairs of complementary halves).
number_refused <- function(option, value, least, most = Inf, even = FALSE) {
  if (!is_whole_number(value)) return(sprintf("%s must be a whole number, not '%s'", option, format(value)))
  if (value < least) return(sprintf("%s must be at least %.0f, not %s", option, least, format(value)))
  if (even && value %% 2 != 0) {
    return(sprintf("%s must be even (pairs of complementary halves), not %s", option, format(value)))
  }
  sprintf("%s must be at most %.0f, not %s", option, most, format(value))
}

# The sentence for an option's value refused where it must be a number
# above `above` and below `below`.
range_refused <- function(option, value, above, below) {
  sprintf("%s must be %s, not '%s'", option,
          if (above == 0 && below == Inf) "a positive number" else sprintf("a number between %g and %g", above, below),
          format(value))
}

# K refused: not a whole number of at least 1 (as the option is read), or
# above the bound of the data read, which is said as the numbers of
# observations and variables (or regulators, with --regulators) set it.
cli_K_message <- function(e, opts) {
  option <- "-k/--components"
  K <- e$K
  if (!is_whole_number(K) || K < 1) return(number_refused(option, K, 1))
  m <- e$observations
  bound <- if (is.null(opts$regulators)) {
    sprintf("of %d variables (at most the number of observations and the number of variables - 1)",
            if (is.null(e$regulators)) e$variables else e$regulators)
  } else {
    sprintf("and %d regulators (at most the number of observations and the number of regulators%s)",
            e$regulators, if (e$own) " - 1" else "")
  }
  sprintf("%s must be %s for %d %s %s, not %s", option,
          if (e$top == 1) "1" else sprintf("a whole number from 1 to %.0f", e$top),
          m, if (m == 1) "observation" else "observations", bound, format(K))
}

# Too few variables or no observations: a cell file's genes and cells, or
# the rows and columns of delimited text.
cli_shape_message <- function(e, opts, X) {
  cells <- !is.null(attr(X, "read"))
  n <- e$variables
  if (n < 2) {
    if (cells) {
      return(sprintf("'%s' holds %d gene%s; the network needs at least 2", opts$input, n,
                     if (n == 1) "" else "s"))
    }
    return(sprintf("the data must have at least 2 variables (columns%s); there %s %d",
                   if (isTRUE(opts$transpose)) ", or rows with --transpose" else "",
                   if (n == 1) "is" else "are", n))
  }
  if (cells) return(sprintf("'%s' holds no cells", opts$input))
  sprintf("the data have no observations (rows%s)",
          if (isTRUE(opts$transpose)) ", or columns with --transpose" else "")
}
