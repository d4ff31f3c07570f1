# The two groups of compareNetworks(): one label per observation with
# exactly two distinct values, given as a vector or as the name of a column
# of a container's observations (colData() of a SummarizedExperiment, the
# meta.data of a Seurat object, pData() of an ExpressionSet). The first
# level (a factor's first level present, otherwise the first in sorted
# order) is group 1, the other group 2.

# The groups as list(labels = 1L or 2L per observation, levels, sizes), or
# an error that says what was given. `m` is the number of observations;
# `rows` says whether X holds them in its columns, which is how messages
# count them.
comparison_groups <- function(groups, X, m, rows) {
  given <- "groups"
  if (is_single_name(groups) && !is.factor(groups)) {
    given <- sprintf("groups = \"%s\"", groups)
    groups <- observation_column(X, groups)
  }
  if (is.data.frame(groups) && ncol(groups) == 1) groups <- groups[[1]]
  if (!(is.atomic(groups) || is.factor(groups)) || is.null(groups) || is.matrix(groups)) {
    stop(sprintf("groups must be a vector or factor of one label per observation, or the name of a column of a container's observations, not %s",
                 describe_type(groups)), call. = FALSE)
  }
  if (length(groups) != m) {
    stop(sprintf("%s must hold one label per observation (%d %s), not %d", given, m,
                 if (rows) "columns of X" else "rows of X", length(groups)), call. = FALSE)
  }
  if (anyNA(groups)) {
    stop(sprintf("%s must not be missing: %d of the %d labels are NA", given, sum(is.na(groups)), m),
         call. = FALSE)
  }
  present <- if (is.factor(groups)) levels(droplevels(groups)) else levels(factor(groups))
  if (length(present) != 2) {
    stop(sprintf("%s must have exactly two levels, not %d%s", given, length(present),
                 if (length(present)) sprintf(" (%s)", quote_list(present)) else ""), call. = FALSE)
  }
  labels <- match(as.character(groups), present)
  list(labels = labels, levels = present, sizes = tabulate(labels, 2L))
}

# The column `name` of the observations' table of the container X.
observation_column <- function(X, name) {
  table <- if (is_container(X)) {
    list(values = SummarizedExperiment::colData(X), where = "colData(X)")
  } else if (is_seurat(X)) {
    list(values = methods::slot(X, "meta.data"), where = "the meta.data of X")
  } else if (is_eset(X)) {
    list(values = Biobase::pData(X), where = "pData(X)")
  } else {
    stop(sprintf("groups = \"%s\" names a column of a container's observations, but X is %s; give one label per observation",
                 name, describe_type(X)), call. = FALSE)
  }
  columns <- colnames(table$values)
  if (!name %in% columns) {
    stop_not_among("groups", name, sprintf("a column of %s", table$where),
                   if (length(columns)) sprintf("its columns are %s", quote_list(columns, most = 10))
                   else "it has no columns")
  }
  values <- table$values[[name]]
  if (is.list(values) && !is.factor(values)) values <- unlist(values)
  values
}

# K must fit each group's observations, since each network is computed from
# one group alone.
check_group_components <- function(K, groups, rows) {
  if (K <= min(groups$sizes)) return(invisible())
  stop(sprintf("K = %d needs at least %d observations in each group; group '%s' holds %d%s; give a smaller K",
               K, K, groups$levels[which.min(groups$sizes)], min(groups$sizes),
               if (rows) " (columns of X)" else ""), call. = FALSE)
}
