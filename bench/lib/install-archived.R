# Installs packages that CRAN now keeps only in its archive, one given
# version of each, from the CRAN repository configured in R (the source
# tarball of src/contrib/Archive/NAME/); their dependencies must be
# installed first (tools/setup.sh):
#   Rscript bench/lib/install-archived.R NAME VERSION [NAME VERSION ...]
# A package already installed is left as it is; one that cannot be had is
# named and skipped, so that the benchmark runs without it.
args <- commandArgs(TRUE)
if (length(args) %% 2L) stop("give each package's name and version", call. = FALSE)
repo <- getOption("repos")[["CRAN"]]
for (i in seq(1L, length(args), by = 2L)) {
  name <- args[i]
  version <- args[i + 1L]
  if (requireNamespace(name, quietly = TRUE)) next
  if (is.null(repo) || repo == "@CRAN@") {
    message(sprintf("setup: no CRAN repository is set; %s is not installed", name))
    next
  }
  file <- file.path(tempdir(), sprintf("%s_%s.tar.gz", name, version))
  got <- tryCatch(utils::download.file(sprintf("%s/src/contrib/Archive/%s/%s_%s.tar.gz", repo, name, name, version),
                                       file, quiet = TRUE) == 0,
                  error = function(e) FALSE, warning = function(w) FALSE)
  if (got) {
    message(sprintf("setup: installing %s %s from CRAN's archive", name, version))
    utils::install.packages(file, repos = NULL, type = "source")
  }
  if (!requireNamespace(name, quietly = TRUE)) {
    message(sprintf("setup: %s %s could not be installed; the benchmarks run without it", name, version))
  }
}
