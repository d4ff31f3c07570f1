# The command-line program (exec/quenlorit) in a testable form: takes the
# argument vector, returns the exit status. Messages and the help go through
# the two connections so that the caller decides where they land; the result
# goes to the output file or, without one, to standard output.
#
# The run: the options read (cli-parse.R), the data read (cli-io.R), the
# network computed by the package's functions, the result written
# (cli-io.R) and summarised.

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
    in_cli_terms(cli_compute(X, opts), opts, X)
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

# The computation: the network matrix, or with --edges the edge list computed
# chunk by chunk without it. The data are described and K checked by the
# front door, as the function that computes the result does again, so that
# what they refuse is told in the program's terms (by the caller, through
# in_cli_terms()) before any work is done, with the names, the observations
# and the selection that the --regulators, --targets and --groups files and
# the summary need.
cli_compute <- function(X, opts) {
  described <- network_input(X, "auto", NULL)
  data <- described$data
  regulators <- read_names_option(opts$regulators, "--regulators", data$names)
  targets <- read_names_option(opts$targets, "--targets", data$names)
  selection <- variable_selection(regulators, targets, data$names)
  m <- data$m
  if (is_auto(opts$K) && m < 2) {
    stop("-k/--components auto needs at least 2 observations to choose K from; give -k 1", call. = FALSE)
  }
  checked_components(opts$K, data, selection, described$rows)
  nR <- length(selection$regulators)
  nT <- length(selection$targets)
  possible <- nT * nR - sum(!is.na(selection$self))
  shape <- list(m = m, n = data$n)
  # the K chosen is told in the summary, not as a message
  quietly <- function(expr) {
    withCallingHandlers(expr, quenlorit_K_chosen = function(m) invokeRestart("muffleMessage"))
  }
  if (!is.null(opts$groups)) {
    observations <- dimnames(data$values)[[if (data$by_row) 1 else 2]]
    groups <- cli_groups(opts$groups, opts$input, X, observations, m)
    cmp <- quietly(compareNetworks(X, groups, opts$K,
                                   permutations = if (is.null(opts$permutations)) 200 else opts$permutations,
                                   top = opts$top, seed = opts$seed, method = opts$method,
                                   regulators = regulators, targets = targets, center = opts$center,
                                   scale = opts$scale))
    list(X = X, shape = shape, edges = cmp$edges, genes = cmp$genes, comparison = cmp, possible = possible,
         targets = nT, regulators = regulators, K = list(value = cmp$K, chosen = is_auto(opts$K)))
  } else if (isTRUE(opts$stable)) {
    edges <- quietly(stableEdges(X, opts$K, resamples = opts$resamples, error = opts$error,
                                 top = opts$top, seed = opts$seed,
                                 method = opts$method, regulators = regulators, targets = targets,
                                 center = opts$center, scale = opts$scale, score = opts$score))
    list(X = X, shape = shape, edges = edges, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(edges, opts$K), stable = TRUE)
  } else if (opts$edges) {
    edges <- quietly(pcEdges(X, opts$K, top = if (is.null(opts$top)) possible else opts$top,
                             method = opts$method, regulators = regulators, targets = targets,
                             center = opts$center, scale = opts$scale, score = opts$score))
    list(X = X, shape = shape, edges = edges, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(edges, opts$K))
  } else {
    A <- quietly(pcNetwork(X, opts$K, method = opts$method, regulators = regulators, targets = targets,
                           center = opts$center, scale = opts$scale))
    # A keeps its attribute "K", which the output does not write: removing it
    # would copy the network
    list(X = X, shape = shape, A = A, possible = possible, targets = nT, regulators = regulators,
         K = chosen_K(A, opts$K))
  }
}

# The K a result was computed with: the one chosen, or the one given.
chosen_K <- function(result, K) {
  chosen <- attr(result, "K")
  list(value = if (is.null(chosen)) K else chosen, chosen = !is.null(chosen))
}

cli_summary <- function(result, opts) {
  X <- result$X
  n <- result$shape$n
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
          result$shape$m, n, opts$input,
          if (!is.null(attr(X, "read"))) sprintf(" (%s)", attr(X, "read")$what)
          else if (isTRUE(opts$transpose)) " (variables in rows)" else "",
          regressions, K, opts$method, network,
          if (opts$edges) "edge list" else "network matrix", written)
}
