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

# The groups of --groups: the file's, or for an AnnData (.h5ad) input (the
# data read from an HDF5 file: read_cli_data()) and a value that is not a
# file, the column of that name of its obs.
cli_groups <- function(value, input, X, observations, m) {
  if (!file.exists(value) && identical(attr(X, "read")$kind, "hdf5")) {
    column <- h5ad_obs_column(input, value)
    if (!is.null(column)) return(column)
  }
  read_groups_option(value, observations, m)
}

# The column `name` of an AnnData file's obs as text, in the cells' order: a
# categorical column (a group of codes, 0 for the first category and -1
# for a missing value, and categories; or, in older files, codes with the
# categories in obs/__categories) read as its categories. NULL where the
# file is not an AnnData file.
h5ad_obs_column <- function(path, name) {
  file <- tryCatch(rhdf5::H5Fopen(path, flags = "H5F_ACC_RDONLY"), error = function(e) NULL)
  if (is.null(file)) return(NULL)
  on.exit(rhdf5::H5Fclose(file))
  h5 <- hdf5_contents(path, file)
  if (!is_group(h5, "/obs")) return(NULL)
  column <- paste0("/obs/", name)
  what <- sprintf("the obs column '%s'", name)
  decoded <- function(codes, categories) ifelse(codes < 0, NA_character_, as.character(categories)[codes + 1])
  if (is_group(h5, column) && paste0(column, "/codes") %in% h5$paths) {
    return(decoded(hdf5_read(h5, paste0(column, "/codes"), what),
                   hdf5_read(h5, paste0(column, "/categories"), what)))
  }
  if (column %in% h5$paths && !is_group(h5, column)) {
    values <- hdf5_read(h5, column, what)
    old <- paste0("/obs/__categories/", name)
    return(if (old %in% h5$paths) decoded(values, hdf5_read(h5, old, what)) else as.character(values))
  }
  index <- hdf5_attributes(h5, "/obs")[["_index"]]
  columns <- setdiff(sub("^/obs/", "", h5$paths[dirname(h5$paths) == "/obs"]), c(index, "_index", "__categories"))
  stop(sprintf("--groups '%s' is neither a file nor a column of the obs of '%s'; %s", name, path,
               if (length(columns)) sprintf("its columns are %s", quote_list(columns, most = 10))
               else "its obs has no columns"), call. = FALSE)
}
