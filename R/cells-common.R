# What the readers of single-cell files share: the formats named in their
# errors, the packages a format needs, and the genes' names made unique.

cells_formats <- paste("AnnData .h5ad files, 10x Genomics .h5 files, 10x Genomics directories",
                       "(matrix.mtx[.gz] with features.tsv[.gz] or genes.tsv[.gz] and barcodes.tsv[.gz]),",
                       ".loom files and .rds files")

stop_cells_format <- function(path, looks) {
  stop(sprintf("cannot read '%s': it looks like %s; the formats read are %s",
               path, looks, cells_formats), call. = FALSE)
}

need_packages <- function(path, what, packages) {
  missing <- packages[!vapply(packages, requireNamespace, logical(1), quietly = TRUE)]
  if (length(missing)) {
    stop(sprintf("reading '%s' (%s) needs the %s %s, which %s not installed", path, what,
                 paste(missing, collapse = " and "), if (length(missing) == 1) "package" else "packages",
                 if (length(missing) == 1) "is" else "are"), call. = FALSE)
  }
}

# Names read from a file, made unique as make.unique() makes them (the
# network tells variables apart by their names), with a message (of class
# "quenlorit_names_made_unique") saying how many were renamed and the first
# few, so that an edge "G <- G.1" can be traced back to the file.
unique_names <- function(x, path) {
  x <- as.character(x)
  x[is.na(x) | !nzchar(x)] <- "NA"
  unique <- make.unique(x)
  renamed <- which(unique != x)
  if (length(renamed)) {
    text <- sprintf(paste("'%s' holds %d %s whose names repeat an earlier one's (%s); %s renamed as",
                          "make.unique() renames them: %s"),
                    path, length(renamed), if (length(renamed) == 1) "gene" else "genes",
                    quote_list(unique(x[renamed]), most = 3),
                    if (length(renamed) == 1) "it is" else "they are", quote_list(unique[renamed], most = 3))
    message(structure(class = c("quenlorit_names_made_unique", "message", "condition"),
                      list(message = paste0(text, "\n"), call = NULL)))
  }
  unique
}
