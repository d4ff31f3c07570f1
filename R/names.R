# Variables' names: the default ones (V1, ..., Vn) and the rule that no two
# variables share a name, for the input, the graph and the program alike.

default_names <- function(n) paste0("V", seq_len(n))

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

# The one set of names of a square network's rows and columns: its row
# names, else its column names, else V1, ..., Vn.
square_names <- function(A) {
  shared <- rownames(A)
  if (is.null(shared)) shared <- colnames(A)
  if (is.null(shared)) shared <- default_names(nrow(A))
  shared
}
