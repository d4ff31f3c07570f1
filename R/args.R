# Checks and descriptions shared by every stage that reads a user's
# arguments, each written once: the errors that carry their figures, a
# choice among names, whole numbers and counts, flags, single names, how a
# value is shown in an error, lists of names or positions in messages, and
# the errors for a name that is not among its choices and for data that
# could not be read.

# An error of the class `class` (and "quenlorit_error") whose fields
# (`...`) hold what it was decided on: the value given, its bound, the
# data's shape (named so as not to abbreviate `class` or `message`, which
# they would be taken for). Its message is the one an R user reads; a
# caller that speaks in other terms (the program, whose K is -k and whose
# data are a file) words it again from the fields, without deciding
# anything a second time.
stop_classed <- function(class, message, ...) {
  stop(errorCondition(message = message, ..., class = c(class, "quenlorit_error"), call = NULL))
}

# match.arg() for a user's argument, with an error that names it.
match_choice <- function(value, choices, name) {
  if (identical(value, choices)) return(choices[1])
  if (!is.character(value) || length(value) != 1 || is.na(value) || !value %in% choices) {
    stop_classed("quenlorit_bad_choice",
                 sprintf("%s must be one of %s, not %s", name,
                         paste0("\"", choices, "\"", collapse = ", "), describe_value(value)),
                 name = name, value = value, choices = choices)
  }
  value
}

# A single whole number. With `infinite`, Inf counts as one: a count that
# means "all" (top = Inf edges).
is_whole_number <- function(x, infinite = FALSE) {
  is.numeric(x) && length(x) == 1 && !is.na(x) && (infinite || is.finite(x)) && x == round(x)
}

# A count (0, 1, ... or Inf), or an error that names it.
check_count <- function(x, name) {
  if (!is_whole_number(x, infinite = TRUE) || x < 0) {
    stop(sprintf("%s must be a single whole number of at least 0, not %s", name, describe_value(x)),
         call. = FALSE)
  }
  x
}

# NULL or a whole number that fits a seed, or an error of class
# "quenlorit_bad_number" (with the seed's range, least and most).
check_seed <- function(seed) {
  if (!is.null(seed) && (!is_whole_number(seed) || abs(seed) > .Machine$integer.max)) {
    stop_classed("quenlorit_bad_number",
                 sprintf("seed must be NULL or a single whole number, not %s", describe_argument(seed)),
                 name = "seed", value = seed, least = -.Machine$integer.max, most = .Machine$integer.max)
  }
  seed
}

# TRUE or FALSE, or an error that names the argument.
check_flag <- function(x, name) {
  if (!is.logical(x) || length(x) != 1 || is.na(x)) {
    stop(sprintf("%s must be TRUE or FALSE, not %s", name, describe_value(x)), call. = FALSE)
  }
  x
}

describe_type <- function(x) {
  if (is.matrix(x)) return(sprintf("a%s %s matrix", if (typeof(x) == "integer") "n" else "", typeof(x)))
  if (is.factor(x)) return("a factor")
  if (is.object(x)) return(sprintf("an object of class '%s'", class(x)[1]))
  if (is.null(x)) return("NULL")
  if (is.function(x)) return("a function")
  if (is.atomic(x)) return(sprintf("a%s %s vector", if (typeof(x) == "integer") "n" else "", typeof(x)))
  sprintf("of type %s", typeof(x))
}

describe_value <- function(x) {
  if (is.null(x)) return("NULL")
  if (length(x) != 1) return(sprintf("a value of length %d", length(x)))
  if (is.character(x) && !is.na(x)) return(sprintf("\"%s\"", x))
  if (is.atomic(x)) return(format(x))
  describe_type(x)
}

is_single_name <- function(x) {
  is.character(x) && !is.object(x) && length(x) == 1 && !is.na(x) && nzchar(x)
}

# A value as argument errors show it ("NA", "a factor", "1.5").
describe_argument <- function(x) {
  if (is.object(x) || !is.atomic(x)) return(describe_type(x))
  if (length(x) == 1 && is.na(x)) return("NA")
  describe_value(x)
}

quote_list <- function(x, quote = TRUE, most = 5) {
  shown <- if (quote) paste0("'", utils::head(x, most), "'") else utils::head(x, most)
  more <- if (length(x) > most) sprintf(" and %d more", length(x) - most) else ""
  paste0(paste(shown, collapse = ", "), more)
}

# 'a', 'b', 'c': every name, for messages that list the choices.
quoted_names <- function(x) paste0("'", x, "'", collapse = ", ")

# The error for a name that is not among those it must be one of:
# "assay 'x' is not an assay of X; its assays are 'RNA', 'ADT'". `among`
# says what it is not, `choices` what there is ("its assays are ...").
stop_not_among <- function(what, name, among, choices) {
  stop(sprintf("%s '%s' is not %s; %s", what, name, among, choices), call. = FALSE)
}

# 1 and 5; 1, 5 and 9; 1, 5, 9, 12, 20 and 3 more
list_positions <- function(at) {
  shown <- format(utils::head(at, 5), scientific = FALSE, trim = TRUE)
  rest <- length(at) - length(shown)
  if (rest > 0) return(sprintf("%s and %d more", paste(shown, collapse = ", "), rest))
  if (length(shown) == 1) return(shown)
  paste(paste(shown[-length(shown)], collapse = ", "), "and", shown[length(shown)])
}

# Data that could not be read (a missing or damaged file behind an on-disk
# matrix, say), named in the error: label is "X" or "assay 'counts' of X".
stop_unreadable <- function(label, error) {
  stop(sprintf("%s could not be read: %s", label, conditionMessage(error)), call. = FALSE)
}

# centre and scale as given (TRUE or FALSE each), and whether either is asked
# for (standardise.R applies them)
check_standardisation <- function(center, scale) {
  list(center = check_flag(center, "center"), scale = check_flag(scale, "scale"))
}

standardised <- function(standard) isTRUE(standard$center) || isTRUE(standard$scale)
