# Writes the launcher that `make cli` puts on the PATH: a shell script,
# PREFIX/bin/quenlorit, that runs the program of the installed package
# (exec/quenlorit) with the R that runs this script. LIBRARY, where given, is
# searched before R's own libraries (for a package installed outside them).
# Prints the launcher's path.
#   Rscript tools/install-launcher.R PREFIX [LIBRARY]
argv <- commandArgs(TRUE)
if (length(argv) < 1 || length(argv) > 2 || !nzchar(argv[1])) {
  message("usage: Rscript tools/install-launcher.R PREFIX [LIBRARY]")
  quit(save = "no", status = 2L)
}
prefix <- argv[1]
lib <- if (length(argv) == 2 && nzchar(argv[2])) normalizePath(argv[2], mustWork = TRUE)

bin <- file.path(prefix, "bin")
if (!dir.exists(bin) && !dir.create(bin, recursive = TRUE, showWarnings = FALSE)) {
  stop(sprintf("cannot create the directory '%s'", bin), call. = FALSE)
}
# a word for sh, in single quotes
sh_quote <- function(x) paste0("'", gsub("'", "'\\\\''", x), "'")
# what the launcher's R runs: the program of the package it finds
run_program <- paste("p <- system.file(\"exec\", \"quenlorit\", package = \"Quenlorit\");",
                     "if (!nzchar(p)) { message(\"quenlorit: the R package Quenlorit is not",
                     "installed in \", paste(.libPaths(), collapse = \", \")); quit(status = 2L) };",
                     "source(p)")
lines <- c("#!/bin/sh",
           "# quenlorit: the command-line program of the R package Quenlorit,",
           "# installed by `make cli`; see `quenlorit --help`.",
           if (!is.null(lib)) c(sprintf("R_LIBS=%s${R_LIBS:+:$R_LIBS}", sh_quote(lib)), "export R_LIBS"),
           sprintf("exec %s -e %s \"$@\"", sh_quote(file.path(R.home("bin"), "Rscript")), sh_quote(run_program)))
launcher <- file.path(bin, "quenlorit")
writeLines(lines, launcher)
Sys.chmod(launcher, "755")
cat("installed ", launcher, "\n", sep = "")
