# Regulators and targets: which variables may predict, and which are
# predicted. Each target is regressed on the K leading principal components
# of the regulators other than itself; the network has one row per target and
# one column per regulator, in the orders given. By default every variable is
# both, which is the n x n network.

# The most components a target's regression can have: the observations, and
# the target's predictors (the regulators other than itself; where any target
# is a regulator, one fewer than the regulators). With every variable both,
# that is min(m, n - 1).
target_predictors <- function(selection) length(selection$regulators) - any(!is.na(selection$self))
components_bound <- function(m, selection) min(m, target_predictors(selection))

# The selection as indices into the variables: regulators, targets, and for
# each target its column among the regulators (NA when it is not one).
# `given` says whether either was restricted, so that the plain network keeps
# its own path.
variable_selection <- function(regulators, targets, names) {
  n <- length(names)
  R <- if (is.null(regulators)) seq_len(n) else select_variables(regulators, names, "regulators")
  predicted <- if (is.null(targets)) seq_len(n) else select_variables(targets, names, "targets")
  list(regulators = R, targets = predicted, self = match(predicted, R),
       given = !is.null(regulators) || !is.null(targets))
}

# The targets of a selection on either side of the regulators: the output
# rows of the targets that are regulators (`inside`, with `own` their
# columns among the regulators) and of the others (`outside`), and the
# variables the engines work on, the regulators' columns first and then
# those of the targets outside (`kept`).
target_sides <- function(selection) {
  inside <- which(!is.na(selection$self))
  outside <- which(is.na(selection$self))
  list(inside = inside, outside = outside, own = selection$self[inside],
       kept = c(selection$regulators, selection$targets[outside]))
}

# The lookup of names given for variables, which select_variables() and the
# program's --regulators and --targets files share (each with its own
# messages): those not among the variables' names, and the values given more
# than once, each once in the order first given.
unknown_names <- function(x, names) unique(x[is.na(match(x, names))])
repeated_values <- function(x) unique(x[duplicated(x)])

# Names or whole-number indices as indices, or a clear error.
select_variables <- function(x, names, what) {
  n <- length(names)
  if (is.factor(x)) x <- as.character(x)
  if (!(is.character(x) || is.numeric(x)) || is.object(x) || !length(x)) {
    stop(sprintf("%s must be variable names or indices (a non-empty character or numeric vector), not %s",
                 what, if (length(x) || !is.atomic(x)) describe_type(x) else "an empty vector"),
         call. = FALSE)
  }
  if (anyNA(x)) stop(sprintf("%s must not contain NA", what), call. = FALSE)
  if (is.character(x)) {
    unknown <- unknown_names(x, names)
    if (length(unknown)) {
      stop(sprintf("%s: %d %s not among the variables of X: %s", what, length(unknown),
                   if (length(unknown) == 1) "name is" else "names are", quote_list(unknown)),
           call. = FALSE)
    }
    index <- match(x, names)
  } else {
    bad <- x[x != round(x) | x < 1 | x > n]
    if (length(bad)) {
      stop(sprintf("%s must be whole numbers from 1 to %d (X has %d variables); %s %s not",
                   what, n, n, quote_list(format(bad, trim = TRUE, drop0trailing = TRUE), quote = FALSE),
                   if (length(bad) == 1) "is" else "are"),
           call. = FALSE)
    }
    index <- as.integer(x)
  }
  twice <- repeated_values(index)
  if (length(twice)) {
    stop(sprintf("%s must not repeat a variable; %s %s given more than once", what,
                 quote_list(names[twice]), if (length(twice) == 1) "is" else "are"),
         call. = FALSE)
  }
  index
}
