# Picked cells: the coefficients of chosen edges of a network, gathered from
# its rows as they are computed (chunk by chunk, or rows held whole) without
# the network itself. `cells` lists the wanted edges as list(target,
# predictor), rows of the network and columns among its predictors; what is
# picked is list(at, value): positions in `cells` and their coefficients.

no_cells <- function() list(at = integer(), value = numeric())

# The wanted cells among rows of a network, row t that of target targets[t].
pick_cells <- function(rows, targets, cells) {
  at <- which(cells$target %in% targets)
  list(at = at, value = rows[cbind(match(cells$target[at], targets), cells$predictor[at])])
}

merge_cells <- function(a, b) list(at = c(a$at, b$at), value = c(a$value, b$value))

# The picked coefficients in the order of `cells` (NA for a cell not picked).
cell_values <- function(picked, cells) {
  values <- rep(NA_real_, length(cells$target))
  values[picked$at] <- picked$value
  values
}
