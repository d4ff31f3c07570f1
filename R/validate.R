# The input stage: whatever the user passes becomes one validated description
# of the data, the same for every kind of storage:
#
#   kind     "dense" (a base double matrix), "sparse" (a dgCMatrix) or
#            "delayed" (a DelayedMatrix, possibly on disk)
#   values   the stored object
#   by_row   TRUE when observations are the stored object's rows; FALSE when
#            they are its columns (a container's assay, genes x cells)
#   m, n     the numbers of observations and variables
#   names    the variables' names
#   label    how messages name the stored object ("X", "assay 'counts' of X")
#
# Dense and sparse values are checked for finite values here; delayed ones
# while they are read, block by block.

# What both front doors do first: the data described, the regulators and
# targets chosen among their variables, and K checked against them.
network_input <- function(X, K, assay, regulators = NULL, targets = NULL, layer = NULL,
                          transpose = FALSE) {
  if (inherits(K, "chooseK")) K <- K$K
  check_transpose(transpose, X)
  bound <- "min(nrow(X), ncol(X) - 1)"
  observations <- "nrow(X)"
  if (transpose) {
    check_assay_argument(X, assay)
    check_layer_argument(X, layer)
    data <- transposed_input(X)
    bound <- "min(ncol(X), nrow(X) - 1)"
    observations <- "ncol(X)"
  } else if (holds_genes_in_rows(X)) {
    data <- genes_in_rows_object_input(X, assay, layer)
    # a container holds the variables in its rows (a Seurat layer may hold
    # fewer rows than X, and says so)
    bound <- if (is.null(data$bound)) "min(ncol(X), nrow(X) - 1)" else data$bound
    observations <- "ncol(X)"
  } else {
    check_assay_argument(X, assay)
    check_layer_argument(X, layer)
    data <- if (is_sparse_input(X)) {
      sparse_input(X)
    } else if (is_delayed_input(X)) {
      delayed_input(X)
    } else {
      dense_input(as_data_matrix(X))
    }
  }
  check_unique_names(data$names, if (transpose || holds_genes_in_rows(X)) "row" else "column")
  selection <- variable_selection(regulators, targets, data$names)
  if (is.character(K) && !is_auto(K)) {
    stop(sprintf("K must be \"auto\" or a whole number, not %s", describe_value(K)), call. = FALSE)
  }
  # "auto" is resolved by the caller, once the data are known to be good
  K <- if (is_auto(K)) {
    K
  } else if (selection$given) {
    check_selected_components(K, data$m, selection, observations)
  } else {
    check_components(K, data$m, data$n, bound)
  }
  list(data = data, K = K, selection = selection)
}

# transpose = TRUE is for matrices laid out variables x observations (genes
# x cells, as readMM() and the 10x readers give them); a container's rows
# are its variables already.
check_transpose <- function(transpose, X) {
  if (!is.logical(transpose) || length(transpose) != 1 || is.na(transpose)) {
    stop(sprintf("transpose must be TRUE or FALSE, not %s", describe_value(transpose)), call. = FALSE)
  }
  if (transpose && holds_genes_in_rows(X)) {
    stop(sprintf("transpose = TRUE is for a matrix with variables in rows; %s holds its variables in its rows already",
                 describe_type(X)), call. = FALSE)
  }
}

# The description of a matrix with variables in rows and observations in
# columns: a sparse or delayed one is described as it is stored, a dense one
# (or a data frame, one column per observation) checked as given and then
# transposed.
transposed_input <- function(X) {
  data <- if (is_sparse_input(X)) {
    sparse_input(X, by_row = FALSE)
  } else if (is_delayed_input(X)) {
    delayed_input(X, by_row = FALSE)
  } else {
    values <- as_data_matrix(X, shape = FALSE)
    names <- rownames(values)
    values <- t(values)
    colnames(values) <- if (is.null(names)) default_names(ncol(values)) else names
    dense_input(values)
  }
  if (data$n < 2) {
    stop(sprintf("X must have at least 2 rows (variables, with transpose = TRUE); it has %d", data$n),
         call. = FALSE)
  }
  if (data$m < 1) stop("X has no columns (observations, with transpose = TRUE)", call. = FALSE)
  data
}

# Variables are told apart by their names (in the network's dimnames and in
# edge lists), so two variables with one name would give edges such as
# "G01 <- G01" that cannot be traced back. `where` says how the positions
# read: "column" of a matrix or a file, "row" of a container or of a file
# read with variables in rows. `label` names the data in the message.
check_unique_names <- function(names, where = "column", label = "X") {
  first <- anyDuplicated(names)
  if (first == 0) return(invisible())
  name <- names[first]
  at <- if (is.na(name)) which(is.na(names)) else which(names == name)
  repeated <- unique(names[duplicated(names)])
  others <- length(repeated) - 1
  stop(sprintf("%s has duplicated variable names: '%s' is the name of %ss %s%s; give each variable its own name",
               label, name, where, list_positions(at),
               if (others == 0) "" else sprintf(" (and %d other %s repeated)", others,
                                                  if (others == 1) "name is" else "names are")),
       call. = FALSE)
}

# 1 and 5; 1, 5 and 9; 1, 5, 9, 12, 20 and 3 more
list_positions <- function(at) {
  shown <- format(utils::head(at, 5), scientific = FALSE, trim = TRUE)
  rest <- length(at) - length(shown)
  if (rest > 0) return(sprintf("%s and %d more", paste(shown, collapse = ", "), rest))
  if (length(shown) == 1) return(shown)
  paste(paste(shown[-length(shown)], collapse = ", "), "and", shown[length(shown)])
}

# The description of some of the variables, in the order given, without
# reading the data: a dense matrix's columns are copied, a sparse one's are
# taken from its slots, a delayed one's are a delayed subset.
subset_variables <- function(data, cols) {
  if (identical(cols, seq_len(data$n))) return(data)
  values <- data$values
  data$values <- if (data$by_row) values[, cols, drop = FALSE] else values[cols, , drop = FALSE]
  data$n <- length(cols)
  data$names <- data$names[cols]
  data
}

# A validated double matrix (observations in rows, with column names) as a
# description.
dense_input <- function(X) {
  storage.mode(X) <- "double"
  list(kind = "dense", values = X, by_row = TRUE, m = nrow(X), n = ncol(X),
       names = colnames(X), label = "X")
}

# The data as a dense double matrix, observations in rows and named columns,
# for the routes that need X itself (the SVD route, the exact engine).
dense_data <- function(data) {
  X <- switch(data$kind,
    dense = return(data$values),
    sparse = as.matrix(data$values),
    delayed = as.matrix(data$values))
  if (!data$by_row) X <- t(X)
  storage.mode(X) <- "double"
  dimnames(X) <- list(NULL, data$names)
  X
}

# The data as a matrix the compiled routine takes, with column names, or a
# clear error saying what is wrong with it.
as_data_matrix <- function(X, shape = TRUE) {
  if (methods::is(X, "Matrix")) {
    X <- as.matrix(X)
  } else if (is.data.frame(X)) {
    usable <- vapply(X, function(col) (is.numeric(col) || is.logical(col)) && !is.object(col),
                     logical(1))
    if (!all(usable)) {
      first <- which(!usable)[1]
      stop(sprintf("X must have numeric columns only; column '%s' is %s",
                   names(X)[first], describe_type(X[[first]])), call. = FALSE)
    }
    X <- as.matrix(X)
  } else if (!is.matrix(X)) {
    stop(sprintf("X must be a matrix or a data frame (observations in rows, variables in columns), not %s",
                 describe_type(X)), call. = FALSE)
  }
  if (!(is.numeric(X) || is.logical(X))) {
    stop(sprintf("X must be numeric, integer or logical; it is %s", describe_type(X)),
         call. = FALSE)
  }
  if (shape) check_shape(nrow(X), ncol(X))
  check_finite(X)
  if (shape && is.null(colnames(X))) {
    colnames(X) <- default_names(ncol(X))
  }
  X
}

check_shape <- function(m, n) {
  if (n < 2) {
    stop(sprintf("X must have at least 2 columns (variables); it has %d", n), call. = FALSE)
  }
  if (m < 1) {
    stop("X has no rows (observations)", call. = FALSE)
  }
  invisible()
}

default_names <- function(n) paste0("V", seq_len(n))

check_finite <- function(X) {
  # The sum of finite doubles is finite (R sums in extended precision), and
  # any NA, NaN or infinite value makes it non-finite: one pass that
  # allocates nothing settles the usual case. Integer and logical data can
  # hold only NA.
  if (if (is.double(X)) is.finite(sum(X)) else !anyNA(X)) return(invisible())
  bad <- !is.finite(X)
  count <- sum(bad)
  if (count == 0) return(invisible())
  first <- which(bad, arr.ind = TRUE)[1, ]
  stop_not_finite(count, X[first[1], first[2]], first[1], first[2], dimnames(X))
}

# The error for non-finite values: how many, and the first in column-major
# order of the stored object, with its row and column (and their names).
stop_not_finite <- function(count, value, row, col, dimnames = NULL, label = "X") {
  place <- function(names, index) {
    if (is.null(names)) sprintf("%d", index) else sprintf("%d ('%s')", index, names[index])
  }
  stop(sprintf(paste("%s must hold finite values only; it has %.0f NA, NaN or infinite %s,",
                     "the first (%s) at row %s, column %s"),
               label, count, if (count == 1) "value" else "values", format(value),
               place(dimnames[[1]], row), place(dimnames[[2]], col)),
       call. = FALSE)
}

check_count <- function(x, name) {
  if (!is.numeric(x) || length(x) != 1 || is.na(x) || x < 0 || x != round(x)) {
    stop(sprintf("%s must be a single whole number of at least 0, not %s", name, describe_value(x)),
         call. = FALSE)
  }
  x
}

# `bound` says how the upper limit reads in terms of what the user passed.
check_components <- function(K, m, n, bound = "min(nrow(X), ncol(X) - 1)") {
  top <- min(m, n - 1)
  whole <- is.numeric(K) && length(K) == 1 && is.finite(K) && K == round(K)
  if (!whole || K < 1 || K > top) {
    range <- if (top == 1) "1" else sprintf("a whole number from 1 to %d", top)
    stop(sprintf("K must be %s for this X (%s = %d), not %s",
                 range, bound, top, describe_value(K)), call. = FALSE)
  }
  as.integer(K)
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
