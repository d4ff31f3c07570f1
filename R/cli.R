# The command-line program (exec/quenlorit) in a testable form: takes the
# argument vector, returns the exit status. All output goes through the two
# connections so that the caller decides where it lands.

cli_usage <- "Usage: quenlorit [options] DATA.csv

Builds the principal-component regression network of the columns of a CSV
file: each variable is regressed, through the origin, on the K leading
principal components of all the other variables.

DATA.csv has a header line of variable names and one row per observation;
every column must be numeric, with no missing or infinite values. Use - to
read standard input.

Options:
  -k, --components K  number of principal components to keep (default 3),
                      from 1 to min(observations, variables - 1)
  -o, --output FILE   write the result to FILE instead of standard output
  -e, --edges         write the edge list (target, predictor, coefficient,
                      strongest first) instead of the n x n network matrix
  -n, --top N         with --edges, keep only the N strongest edges
  -q, --quiet         do not print the summary
  -h, --help          show this help and exit

The network matrix has the variable names as header and first column; cell
(i, j) is the coefficient of variable j in the regression of variable i.
The summary goes to standard output when --output is given, otherwise to
standard error. The exit status is 0 on success, 1 on bad input and 2 on an
internal failure.
"

run_cli <- function(args, stdout = base::stdout(), stderr = base::stderr()) {
  fail <- function(msg) {
    cat("quenlorit: ", msg, "\n", "Try 'quenlorit --help' for usage.\n", sep = "", file = stderr)
    1L
  }
  opts <- tryCatch(parse_cli_args(args), error = function(e) e)
  if (inherits(opts, "error")) return(fail(conditionMessage(opts)))
  if (isTRUE(opts$help)) {
    cat(cli_usage, file = stdout)
    return(0L)
  }

  result <- tryCatch({
    X <- read_cli_data(opts$input)
    A <- pcNetwork(X, opts$K)
    list(X = X, A = A)
  }, error = function(e) e)
  if (inherits(result, "error")) return(fail(conditionMessage(result)))

  out <- if (is.null(opts$output)) stdout else opts$output
  written <- tryCatch({
    if (opts$edges) {
      edges <- topEdges(result$A, if (is.null(opts$top)) length(result$A) else opts$top)
      utils::write.csv(edges, out, row.names = FALSE)
    } else {
      utils::write.csv(result$A, out)
    }
    TRUE
  }, error = function(e) e, warning = function(w) w)
  if (!isTRUE(written)) {
    return(fail(sprintf("cannot write '%s': %s", opts$output, conditionMessage(written))))
  }

  if (!opts$quiet) {
    cat(cli_summary(result$X, result$A, opts), "\n",
        file = if (is.null(opts$output)) stderr else stdout, sep = "")
  }
  0L
}

parse_cli_args <- function(args) {
  opts <- list(K = 3, output = NULL, edges = FALSE, top = NULL, quiet = FALSE,
               help = FALSE, input = NULL)
  value_of <- function(i, name) {
    if (i > length(args)) stop(sprintf("option %s needs a value", name), call. = FALSE)
    args[i]
  }
  whole <- function(text, name) {
    v <- suppressWarnings(as.numeric(text))
    if (is.na(v) || v != round(v)) {
      stop(sprintf("%s must be a whole number, not '%s'", name, text), call. = FALSE)
    }
    v
  }
  # --name=value is the same as --name value
  args <- unlist(lapply(args, function(a) {
    if (grepl("^--[a-z]+=", a)) c(sub("=.*$", "", a), sub("^[^=]*=", "", a)) else a
  }))
  i <- 1
  while (i <= length(args)) {
    a <- args[i]
    if (a %in% c("-h", "--help")) {
      opts$help <- TRUE
    } else if (a %in% c("-k", "--components")) {
      i <- i + 1
      opts$K <- whole(value_of(i, a), "K")
    } else if (a %in% c("-o", "--output")) {
      i <- i + 1
      opts$output <- value_of(i, a)
    } else if (a %in% c("-e", "--edges")) {
      opts$edges <- TRUE
    } else if (a %in% c("-n", "--top")) {
      i <- i + 1
      opts$top <- whole(value_of(i, a), "N")
      if (opts$top < 0) stop("N must be at least 0", call. = FALSE)
    } else if (a %in% c("-q", "--quiet")) {
      opts$quiet <- TRUE
    } else if (grepl("^-.", a)) {
      stop(sprintf("unknown option '%s'", a), call. = FALSE)
    } else if (is.null(opts$input)) {
      opts$input <- a
    } else {
      stop(sprintf("only one data file can be given, got '%s' and '%s'", opts$input, a),
           call. = FALSE)
    }
    i <- i + 1
  }
  if (!opts$help && is.null(opts$input)) stop("no data file given", call. = FALSE)
  opts
}

read_cli_data <- function(path) {
  if (identical(path, "-")) {
    # opened here, so that read.csv() leaves closing it to us
    path <- file("stdin", open = "r")
    on.exit(close(path))
  } else if (!file.exists(path)) {
    stop(sprintf("cannot read '%s': no such file", path), call. = FALSE)
  } else if (dir.exists(path)) {
    stop(sprintf("cannot read '%s': it is a directory", path), call. = FALSE)
  } else if (file.access(path, 4) != 0) {
    stop(sprintf("cannot read '%s': permission denied", path), call. = FALSE)
  }
  tryCatch(
    utils::read.csv(path, check.names = FALSE, stringsAsFactors = FALSE),
    error = function(e) {
      where <- if (inherits(path, "connection")) "standard input" else path
      stop(sprintf("cannot parse '%s' as CSV: %s", where, conditionMessage(e)), call. = FALSE)
    })
}

cli_summary <- function(X, A, opts) {
  edges <- topEdges(A, 3)
  strongest <- paste(sprintf("%s <- %s (%s)", edges$target, edges$predictor,
                             formatC(edges$coefficient, digits = 3, format = "g")),
                     collapse = ", ")
  off <- A[row(A) != col(A)]
  written <- if (is.null(opts$output)) "standard output" else sprintf("'%s'", opts$output)
  sprintf(paste0("Read %d observations of %d variables from '%s'. Built the network of %d ",
                 "principal-component regressions with K = %d, %d directed edges with ",
                 "coefficients from %s to %s; the strongest are %s. Wrote the %s to %s."),
          nrow(X), ncol(X), opts$input, ncol(X), opts$K, length(off),
          formatC(min(off), digits = 3, format = "g"), formatC(max(off), digits = 3, format = "g"),
          strongest, if (opts$edges) "edge list" else "network matrix", written)
}
