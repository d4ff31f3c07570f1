# The program's options and its help: the description and examples that the
# help shows, the option table (names, defaults and help, from which
# optparse parses the command line and writes the help) and the help's
# layout. The options are read in cli-parse.R, the program run in
# cli-run.R.

cli_description <- paste(
  "Builds the principal-component regression network of the variables of a",
  "delimited text file: each variable is regressed, through the origin, on the K",
  "leading principal components of all the other variables, the variables centred",
  "and scaled first (unless --no-center or --no-scale is given).",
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
  "  quenlorit -k 5 --regulators tfs.txt --top 1000 expression.csv",
  "  quenlorit -k 3 --no-center --no-scale -o network.csv expression.csv   # unstandardised",
  "  zcat expression.csv.gz | quenlorit --edges --top 100000 -o edges.csv -",
  "  quenlorit --resamples 50 --seed 1 -o stable.csv expression.csv",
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
           help = "centre each variable on its mean first (the default)"),
    option("--no-center", action = "store_true", default = FALSE,
           help = "do not centre: regress on the data's own origin"),
    option("--scale", action = "store_true", default = FALSE,
           help = paste("scale each variable to unit variance first (the default; to unit",
                        "root mean square with --no-center), so that edges of variables",
                        "in different units compare")),
    option("--no-scale", action = "store_true", default = FALSE,
           help = paste("do not scale: the coefficients keep the variables' units (with",
                        "--no-center, the data are used as they are)")),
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
