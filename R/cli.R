# The command-line program (exec/quenlorit) in a testable form: takes the
# argument vector, returns the exit status. Messages and the help go through
# the two connections so that the caller decides where they land; the result
# goes to the output file or, without one, to standard output.
#
# The options are parsed by optparse from the table in cli_options(), which
# also generates the help. Reading the files and writing the result are in
# cli-io.R.

cli_description <- paste(
  "Builds the principal-component regression network of the variables of a",
  "delimited text file: each variable is regressed, through the origin, on the K",
  "leading principal components of all the other variables.",
  "",
  "Observations are rows and variables are columns. DATA has a header line of",
  "variable names, then one line per observation; the separator (comma, tab,",
  "semicolon ...) is detected. A first column headed \"\" (as write.csv() writes",
  "row names), or one that the header has no name for, holds the observations'",
  "names (any first column does with --row-names). A file with variables in rows and observations in columns (genes x",
  "samples, as Bioconductor stores expression data) is read with --transpose; its",
  "first column then names the variables. Every value must be numeric, with no",
  "missing or infinite values, and each variable needs its own name. Use - to",
  "read standard input; gzip, bzip2 and xz files are read as they are.",
  "",
  "DATA may also be a single-cell file, recognised by its content: an AnnData",
  ".h5ad file (X, or a layer with --layer), a 10x Genomics .h5 file, a 10x",
  "directory (matrix.mtx[.gz] with features.tsv[.gz] or genes.tsv and",
  "barcodes.tsv[.gz]), a .loom file (matrix, or a layer with --layer) or an",
  ".rds file of an R object (as readCells() reads them in R). Its genes are the",
  "variables and its cells the observations, so --transpose is refused for it;",
  "its matrix is read without being made dense.",
  sep = "\n")

cli_epilogue <- paste(
  "The network matrix has the variable names as header and first column; cell",
  "(i, j) is the coefficient of variable j in the regression of variable i (with",
  "--regulators or --targets: one row per target, one column per regulator). The",
  "edge list has the columns target, predictor and coefficient (and score, with",
  "--score context), strongest first.",
  "The summary goes to standard output when --output is given, otherwise to",
  "standard error; warnings always go to standard error. The exit status is 0",
  "on success, 1 on bad input and 2 on an internal failure.",
  "",
  "Examples:",
  "  quenlorit -o network.csv expression.csv         # K chosen by cross-validation",
  "  quenlorit -k 3 -o network.csv expression.csv    # the n x n network matrix, K = 3",
  "  quenlorit -k 3 --top 50 expression.tsv          # the 50 strongest edges",
  "  quenlorit -k 3 --transpose -o network.csv genes_x_samples.csv",
  "  quenlorit --layer counts --top 1000 -o edges.csv cells.h5ad",
  "  quenlorit -k 5 --scale --regulators tfs.txt --top 1000 expression.csv",
  "  zcat expression.csv.gz | quenlorit --edges --top 100000 -o edges.csv -",
  "  quenlorit --resamples 50 --seed 1 --scale -o stable.csv expression.csv",
  "  quenlorit --groups conditions.csv --seed 1 --genes genes.csv -o changes.csv expression.csv",
  sep = "\n")

# The options: names, defaults and help, in the order the help lists them.
# Numbers are read as doubles, so that negative and fractional values reach
# the checks in parse_cli_args() and are refused in the program's terms.
cli_options <- function() {
  option <- optparse::make_option
  list(
    option(c("-k", "--components"), type = "character", default = "auto", metavar = "K",
           help = paste("number of principal components to keep: auto (the default) for the",
                        "K of smallest cross-validated error, or a whole number of at",
                        "least 1 and at most the number of observations and the number",
                        "of variables - 1")),
    option(c("-m", "--method"), type = "character", default = "fast", metavar = "M",
           help = paste("fast (default: one SVD of the whole data) or exact (one SVD per",
                        "variable), the same network up to rounding")),
    option(c("-o", "--output"), type = "character", metavar = "FILE",
           help = "write the result to FILE instead of standard output"),
    option(c("-e", "--edges"), action = "store_true", default = FALSE,
           help = paste("write the edge list (target, predictor, coefficient, strongest",
                        "first) instead of the n x n network matrix; computed without",
                        "the matrix, so large files fit in memory")),
    option(c("-n", "--top"), type = "double", metavar = "N",
           help = "write only the N strongest edges; implies --edges"),
    option(c("-t", "--transpose"), action = "store_true", default = FALSE,
           help = paste("read DATA with variables in rows and observations in columns",
                        "(genes x samples): the first column names the variables, the",
                        "header the observations (for delimited text only: single-cell",
                        "files have their genes read as the variables already)")),
    option("--row-names", action = "store_true", default = FALSE,
           help = paste("read the first column of DATA as the rows' names whatever its",
                        "header says (such as cell or gene; without it only a first",
                        "column headed \"\", or without a name, holds names)")),
    option("--layer", type = "character", metavar = "NAME",
           help = paste("read the layer NAME of an AnnData .h5ad file instead of X (raw",
                        "for raw/X) or of a loom file instead of matrix, or the genome",
                        "NAME of a 10x Cell Ranger 2 .h5 file of several genomes")),
    option("--regulators", type = "character", metavar = "FILE",
           help = paste("regress each target only on these variables (one name a line,",
                        "such as transcription factors); the network is then targets x",
                        "regulators")),
    option("--targets", type = "character", metavar = "FILE",
           help = "compute only the rows of these variables (one name a line)"),
    option("--center", action = "store_true", default = FALSE,
           help = "centre each variable on its mean first"),
    option("--scale", action = "store_true", default = FALSE,
           help = paste("scale each variable to unit variance first (to unit root mean",
                        "square without --center), so that edges of variables in",
                        "different units compare")),
    option("--score", type = "character", default = "coefficient", metavar = "S",
           help = paste("rank the edges by coefficient (the default: absolute",
                        "coefficient) or context (how far each stands out among its",
                        "target's and its predictor's edges); the edge list then has a",
                        "score column")),
    option("--resamples", type = "double", metavar = "B",
           help = paste("write the edges that recur over B resamples of the observations",
                        "(stability selection over complementary halves; B even): the",
                        "edge list gains the columns frequency (the share of resamples",
                        "in which the edge is among the strongest), mean_coefficient,",
                        "sd_coefficient, sign_agreement and selected; implies --edges")),
    option("--error", type = "double", metavar = "E",
           help = paste("with --resamples (50 if not given), select the edges so that the",
                        "expected number of noise edges selected is at most E (default 1)")),
    option("--groups", type = "character", metavar = "FILE",
           help = paste("compare the networks of two groups of observations: FILE has two",
                        "columns, an observation's name (as the data name it) and its group,",
                        "with exactly two groups (or, for an .h5ad file, the name of a column",
                        "of its obs); writes the edges ranked by the change",
                        "between the groups (coefficient1, coefficient2, difference, z,",
                        "p_value, q_value from permutations of the labels); implies --edges")),
    option("--permutations", type = "double", metavar = "B",
           help = "with --groups, the number of permutations of the labels (default 200)"),
    option("--genes", type = "character", metavar = "FILE",
           help = paste("with --groups, also write each gene's differential connectivity",
                        "(statistic, p_value, q_value) to FILE")),
    option("--seed", type = "double", metavar = "S",
           help = "with --resamples or --groups, the seed that fixes the resamples or permutations"),
    option(c("-q", "--quiet"), action = "store_true", default = FALSE,
           help = "do not print the summary"),
    option(c("-h", "--help"), action = "store_true", default = FALSE,
           help = "show this help and exit")
  )
}

cli_parser <- function() {
  optparse::OptionParser(usage = "Usage: %prog [options] DATA", option_list = cli_options(),
                         add_help_option = FALSE, prog = "quenlorit",
                         description = cli_description, epilogue = cli_epilogue,
                         formatter = cli_help_formatter)
}

# The help, laid out as two columns: the option's forms, and what it does.
cli_help_formatter <- function(object) {
  width <- 79
  indent <- 24
  lines <- c(object@usage, "", object@description, "", "Options:")
  for (option in object@options) {
    forms <- paste0("  ", if (is.na(option@short_flag)) "    " else paste0(option@short_flag, ", "),
                    option@long_flag,
                    if (option@action == "store") paste0("=", option@metavar) else "")
    help <- strwrap(option@help, width = width - indent)
    if (nchar(forms) > indent - 2) {
      lines <- c(lines, forms, paste0(strrep(" ", indent), help))
    } else {
      lines <- c(lines, paste0(formatC(forms, width = -indent), help[1]),
                 if (length(help) > 1) paste0(strrep(" ", indent), help[-1]))
    }
  }
  cat(c(lines, "", object@epilogue), sep = "\n")
  invisible()
}

run_cli <- function(args, stdout = base::stdout(), stderr = base::stderr()) {
  fail <- function(msg) {
    cat("quenlorit: ", msg, "\n", "Try 'quenlorit --help' for usage.\n", sep = "", file = stderr)
    1L
  }
  opts <- tryCatch(parse_cli_args(args), error = function(e) e)
  if (inherits(opts, "error")) return(fail(conditionMessage(opts)))
  if (isTRUE(opts$help)) {
    cat(utils::capture.output(optparse::print_help(cli_parser())), sep = "\n", file = stdout)
    return(0L)
  }
  # An output that cannot be written is found out before the computation.
  unwritable <- tryCatch({
    check_output(opts$output)
    check_output(opts$genes)
  }, error = function(e) e)
  if (inherits(unwritable, "error")) return(fail(conditionMessage(unwritable)))

  # Warnings of the computation (such as K above the numerical rank) are worth
  # telling but do not make the run a failure.
  result <- tryCatch(withCallingHandlers({
    X <- read_cli_data(opts$input, transpose = opts$transpose, layer = opts$layer,
                       row_names = opts$row_names)
    cli_compute(X, opts)
  }, warning = function(w) {
    cat("quenlorit: warning: ", conditionMessage(w), "\n", sep = "", file = stderr)
    invokeRestart("muffleWarning")
  }), error = function(e) e)
  if (inherits(result, "error")) return(fail(conditionMessage(result)))

  written <- tryCatch(write_cli_result(result, opts$output, opts$edges, stdout),
                      error = function(e) e, warning = function(w) w)
  # a reader that stopped early (quenlorit ... | head) is no failure, as for
  # any Unix tool
  if (inherits(written, "condition") && is.null(opts$output) &&
      grepl("SIGPIPE|broken pipe", conditionMessage(written), ignore.case = TRUE)) {
    return(0L)
  }
  if (inherits(written, "condition")) {
    where <- if (is.null(opts$output)) "standard output" else sprintf("'%s'", opts$output)
    return(fail(sprintf("cannot write %s: %s", where, first_sentence(conditionMessage(written)))))
  }

  if (!is.null(opts$genes)) {
    written <- tryCatch(write_csv_block(result$genes, opts$genes, header = TRUE), error = function(e) e,
                        warning = function(w) w)
    if (inherits(written, "condition")) {
      return(fail(sprintf("cannot write '%s': %s", opts$genes, first_sentence(conditionMessage(written)))))
    }
  }
  if (!opts$quiet) {
    cat(cli_summary(result, opts), "\n",
        file = if (is.null(opts$output)) stderr else stdout, sep = "")
  }
  0L
}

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
               center = given$center, scale = given$scale,
               resamples = if (!is.null(given$resamples)) whole_option(given$resamples, "--resamples", 2),
               error = given$error,
               seed = if (!is.null(given$seed)) whole_option(given$seed, "--seed", -.Machine$integer.max),
               groups = given$groups, genes = given$genes,
               permutations = if (!is.null(given$permutations)) whole_option(given$permutations, "--permutations", 20),
               input = NULL)
  opts$row_names <- given[["row-names"]]
  check_cli_comparison(opts)
  if (!is.null(opts$error) && !(is.numeric(opts$error) && is.finite(opts$error) && opts$error > 0)) {
    stop(sprintf("--error must be a positive number, not '%s'", format(opts$error)), call. = FALSE)
  }
  if (!is.null(opts$resamples) && opts$resamples %% 2 != 0) {
    stop(sprintf("--resamples must be even (pairs of complementary halves), not %s", format(opts$resamples)),
         call. = FALSE)
  }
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
  if (!opts$method %in% engines) {
    stop(sprintf("-m/--method must be 'fast' or 'exact', not '%s'", opts$method), call. = FALSE)
  }
  if (!opts$score %in% scores) {
    stop(sprintf("--score must be 'coefficient' or 'context', not '%s'", opts$score), call. = FALSE)
  }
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

# -k/--components: "auto", or a whole number of at least 1.
components_option <- function(value) {
  if (identical(value, "auto")) return(value)
  number <- suppressWarnings(as.numeric(value))
  if (is.na(number)) {
    stop(sprintf("-k/--components must be 'auto' or a whole number, not '%s'", value), call. = FALSE)
  }
  whole_option(number, "-k/--components", 1)
}

# A whole-number option's value, or an error naming the option.
whole_option <- function(value, name, least) {
  if (!is_whole_number(value)) {
    stop(sprintf("%s must be a whole number, not '%s'", name, format(value)), call. = FALSE)
  }
  if (value < least) {
    stop(sprintf("%s must be at least %d, not %s", name, least, format(value)), call. = FALSE)
  }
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

# The computation: the network matrix, or with --edges the edge list computed
# chunk by chunk without it. K is checked first against what was read, with
# the bound in the program's terms.
cli_compute <- function(X, opts) {
  m <- nrow(X)
  n <- ncol(X)
  if (n < 2) {
    stop(sprintf("the data must have at least 2 variables (columns%s); there %s %d",
                 if (opts$transpose) ", or rows with --transpose" else "",
                 if (n == 1) "is" else "are", n), call. = FALSE)
  }
  if (m < 1) {
    stop(sprintf("the data have no observations (rows%s)",
                 if (opts$transpose) ", or columns with --transpose" else ""), call. = FALSE)
  }
  regulators <- read_names_option(opts$regulators, "--regulators", colnames(X))
  targets <- read_names_option(opts$targets, "--targets", colnames(X))
  # the regulators and targets as pcNetwork() will choose them
  selection <- variable_selection(regulators, targets, colnames(X))
  nR <- length(selection$regulators)
  nT <- length(selection$targets)
  own <- sum(!is.na(selection$self))
  if (is_auto(opts$K) && m < 2) {
    stop("-k/--components auto needs at least 2 observations to choose K from; give -k 1", call. = FALSE)
  }
  if (!is_auto(opts$K)) check_cli_components(opts$K, m, selection, !is.null(regulators))
  possible <- nT * nR - own
  # the K chosen is told in the summary, not as a message
  quietly <- function(expr) {
    withCallingHandlers(expr, quenlorit_K_chosen = function(m) invokeRestart("muffleMessage"))
  }
  if (!is.null(opts$groups)) {
    groups <- cli_groups(opts$groups, opts$input, rownames(X), m)
    cmp <- quietly(compareNetworks(X, groups, opts$K,
                                   permutations = if (is.null(opts$permutations)) 200 else opts$permutations,
                                   top = opts$top, seed = opts$seed, method = opts$method,
                                   regulators = regulators, targets = targets, center = opts$center,
                                   scale = opts$scale))
    list(X = X, edges = cmp$edges, genes = cmp$genes, comparison = cmp, possible = possible, targets = nT,
         regulators = regulators, K = list(value = cmp$K, chosen = is_auto(opts$K)))
  } else if (isTRUE(opts$stable)) {
    edges <- quietly(stableEdges(X, opts$K, resamples = opts$resamples, error = opts$error,
                                 top = opts$top, seed = opts$seed,
                                 method = opts$method, regulators = regulators, targets = targets,
                                 center = opts$center, scale = opts$scale, score = opts$score))
    list(X = X, edges = edges, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(edges, opts$K), stable = TRUE)
  } else if (opts$edges) {
    edges <- quietly(pcEdges(X, opts$K, top = if (is.null(opts$top)) possible else opts$top,
                             method = opts$method, regulators = regulators, targets = targets,
                             center = opts$center, scale = opts$scale, score = opts$score))
    list(X = X, edges = edges, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(edges, opts$K))
  } else {
    A <- quietly(pcNetwork(X, opts$K, method = opts$method, regulators = regulators, targets = targets,
                           center = opts$center, scale = opts$scale))
    # A keeps its attribute "K", which the output does not write: removing it
    # would copy the network
    list(X = X, A = A, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(A, opts$K))
  }
}

# K (a whole number of at least 1) against the data read, by the bound
# pcNetwork() checks it against (components_bound()), whose message speaks of
# X; the program gives the same bound in its own terms.
check_cli_components <- function(K, m, selection, regulators_given) {
  top <- components_bound(m, selection)
  # no K at all (the only regulator is itself a target): the check's own words
  if (top < 1) check_selected_components(K, m, selection, "nrow(X)")
  if (K <= top) return(invisible())
  own <- any(!is.na(selection$self))
  nR <- length(selection$regulators)
  bound <- if (!regulators_given) {
    sprintf("of %d variables (at most the number of observations and the number of variables - 1)", nR)
  } else {
    sprintf("and %d regulators (at most the number of observations and the number of regulators%s)",
            nR, if (own) " - 1" else "")
  }
  stop(sprintf("-k/--components must be %s for %d %s %s, not %s",
               if (top == 1) "1" else sprintf("a whole number from 1 to %d", top),
               m, if (m == 1) "observation" else "observations", bound, format(K)),
       call. = FALSE)
}

# The K a result was computed with: the one chosen, or the one given.
chosen_K <- function(result, K) {
  chosen <- attr(result, "K")
  list(value = if (is.null(chosen)) K else chosen, chosen = !is.null(chosen))
}

cli_summary <- function(result, opts) {
  X <- result$X
  n <- ncol(X)
  number <- function(x) trimws(formatC(x, digits = 3, format = "g"))
  # edges: the strongest first
  describe <- function(edges, coefficients, lead = "strongest") {
    strongest <- utils::head(edges, 3)
    strongest <- paste(sprintf("%s <- %s (%s)", strongest$target, strongest$predictor,
                               number(strongest$coefficient)),
                       collapse = ", ")
    sprintf("coefficients from %s to %s; the %s are %s",
            number(min(coefficients)), number(max(coefficients)), lead, strongest)
  }
  possible <- result$possible
  if (!is.null(result$comparison)) {
    cmp <- result$comparison
    network <- sprintf(paste("%d of the %.0f directed edges compared between '%s' (%d observations) and",
                             "'%s' (%d) over %d permutations, %d at q <= 0.1; %d of %d genes at q <= 0.1"),
                       nrow(cmp$edges), possible, names(cmp$groups)[1], cmp$groups[1], names(cmp$groups)[2],
                       cmp$groups[2], cmp$permutations, sum(cmp$edges$q_value <= 0.1),
                       sum(cmp$genes$q_value <= 0.1, na.rm = TRUE), nrow(cmp$genes))
  } else if (isTRUE(result$stable)) {
    edges <- result$edges
    network <- sprintf(paste("%d of the %.0f directed edges recurring over %d resamples, %d selected",
                             "(in at least %g%% of the resamples among the %d strongest; expected",
                             "noise edges at most %s)%s"),
                       nrow(edges), possible, attr(edges, "resamples"), sum(edges$selected),
                       100 * attr(edges, "threshold"), attr(edges, "q"), number(attr(edges, "bound")),
                       if (nrow(edges)) paste(", with", describe(edges, edges$coefficient, "most frequent")) else "")
  } else if (opts$edges) {
    edges <- result$edges
    kept <- nrow(edges)
    network <- if (kept == 0) {
      sprintf("none of the %.0f directed edges kept", possible)
    } else {
      kept_words <- if (kept == possible) "all" else sprintf("the %d strongest of the", kept)
      sprintf("%s %.0f directed edges, with %s", kept_words, possible,
              describe(edges, edges$coefficient))
    }
  } else {
    A <- result$A
    network <- sprintf("%.0f directed edges with %s", possible,
                       describe(topEdges(A, 3, score = opts$score),
                                edge_range(A, match(rownames(A), colnames(A)))))
  }
  K <- if (result$K$chosen) {
    sprintf("K = %d (chosen by cross-validation; -k %d skips the choice)", result$K$value, result$K$value)
  } else {
    sprintf("K = %d", result$K$value)
  }
  regressions <- sprintf("%d principal-component regressions%s", result$targets,
                         if (is.null(result$regulators)) "" else sprintf(" on %d regulators", length(result$regulators)))
  written <- if (is.null(opts$output)) "standard output" else sprintf("'%s'", opts$output)
  sprintf(paste0("Read %d observations of %d variables from '%s'%s. Built the network of %s ",
                 "with %s (%s method), %s. ",
                 "Wrote the %s to %s."),
          nrow(X), n, opts$input,
          if (!is.null(attr(X, "read"))) sprintf(" (%s)", attr(X, "read"))
          else if (isTRUE(opts$transpose)) " (variables in rows)" else "",
          regressions, K, opts$method, network,
          if (opts$edges) "edge list" else "network matrix", written)
}
