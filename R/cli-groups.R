# The program's comparison of two groups (--groups, --permutations,
# --genes): the options checked together, and the --groups file read as
# one group per observation of the data, in the data's order.

# --permutations and --genes go with --groups, which does not go with
# --resamples or --error.
check_cli_comparison <- function(opts) {
  for (name in c("groups", "genes")) {
    if (identical(opts[[name]], "")) stop(sprintf("--%s needs a file name", name), call. = FALSE)
  }
  if (is.null(opts$groups)) {
    if (!is.null(opts$permutations)) stop("--permutations is for --groups", call. = FALSE)
    if (!is.null(opts$genes)) stop("--genes is for --groups", call. = FALSE)
  } else if (!is.null(opts$resamples) || !is.null(opts$error)) {
    stop("--groups compares two groups; it does not go with --resamples or --error", call. = FALSE)
  }
  invisible()
}

# The --groups file: two columns, an observation's name and its group,
# separated by a comma or a tab; a first line whose name is not an
# observation's is a header. Every observation must be listed once.
read_groups_option <- function(path, observations, m) {
  lines <- tryCatch(readLines(path, warn = FALSE), error = function(e) e, warning = function(w) w)
  if (inherits(lines, "condition")) {
    stop(sprintf("cannot read the --groups file '%s': %s", path, first_sentence(conditionMessage(lines))),
         call. = FALSE)
  }
  if (is.null(observations)) {
    stop(paste("--groups names the observations, but the data do not: give the observations' names",
               "in the data's first column (headed \"\")"), call. = FALSE)
  }
  lines <- lines[nzchar(trimws(lines))]
  fields <- lapply(strsplit(lines, "[,\t]"), function(x) gsub("^\"|\"$", "", trimws(x)))
  if (!length(fields) || any(lengths(fields) != 2)) {
    stop(sprintf("the --groups file '%s' must have two columns (observation, group) on every line", path),
         call. = FALSE)
  }
  name <- vapply(fields, `[`, "", 1)
  group <- vapply(fields, `[`, "", 2)
  if (!name[1] %in% observations) {
    name <- name[-1]
    group <- group[-1]
  }
  unknown <- unknown_names(name, observations)
  if (length(unknown)) {
    stop(sprintf("--groups: %d %s in '%s' not %s of the data: %s", length(unknown),
                 if (length(unknown) == 1) "name is" else "names are", path,
                 if (length(unknown) == 1) "an observation" else "observations", quote_list(unknown)),
         call. = FALSE)
  }
  twice <- repeated_values(name)
  if (length(twice)) stop(sprintf("--groups: '%s' names %s more than once", path, quote_list(twice)), call. = FALSE)
  missing <- setdiff(observations, name)
  if (length(missing)) {
    stop(sprintf("--groups: '%s' gives no group for %d of the %d observations: %s", path, length(missing), m,
                 quote_list(missing)), call. = FALSE)
  }
  group[match(observations, name)]
}
