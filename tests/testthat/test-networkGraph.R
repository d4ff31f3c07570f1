# networkGraph() points every edge from predictor to target, with the
# coefficient and its absolute value as weight: read back from the graph,
# each edge p -> t must carry A[t, p].

graph_edges <- function(g) igraph::as_data_frame(g, what = "edges")
vertex_names <- function(g) igraph::V(g)$name

test_that("an edge table becomes edges from predictor to target, with the coefficient and its strength", {
  skip_if_not_installed("igraph")
  A <- pcNetwork(simExpression, K = 3)
  edges <- pcEdges(simExpression, K = 3, top = 25)
  g <- networkGraph(edges)
  expect_true(igraph::is_directed(g))
  expect_identical(igraph::ecount(g), 25)
  got <- graph_edges(g)
  expect_identical(got$from, edges$predictor)
  expect_identical(got$to, edges$target)
  # the independent reading: the weight of p -> t is the cell of row t, column p
  expect_identical(got$coefficient, unname(A[cbind(got$to, got$from)]))
  expect_identical(got$weight, abs(got$coefficient))
  # the weights are positive, as igraph's layouts take them (plot(g) uses one)
  expect_silent(igraph::layout_nicely(g))
  expect_setequal(vertex_names(g), unique(c(edges$target, edges$predictor)))

  # igraph's own view of the direction: a target's in-neighbours are its predictors
  target <- edges$target[1]
  expect_setequal(names(igraph::neighbors(g, target, mode = "in")),
                  edges$predictor[edges$target == target])

  # factors are names too, and the table's other columns become edge attributes
  tagged <- data.frame(target = factor(edges$target), predictor = edges$predictor,
                       coefficient = edges$coefficient, true = seq_len(25) %% 2 == 0)
  got <- graph_edges(networkGraph(tagged))
  expect_identical(got$from, edges$predictor)
  expect_identical(got$to, edges$target)
  expect_identical(got$true, tagged$true)
})

test_that("top keeps the strongest rows of an edge table, with every name as a vertex", {
  skip_if_not_installed("igraph")
  edges <- data.frame(target = c("a", "b", "c", "a", "d"),
                      predictor = c("b", "c", "a", "c", "e"),
                      coefficient = c(0.1, -0.5, NaN, 0.5, -0.3),
                      stringsAsFactors = FALSE)
  cases <- list(
    # strongest first; a tie keeps the table's order; NaN last
    list(top = 2, from = c("c", "c"), to = c("b", "a"), coefficient = c(-0.5, 0.5)),
    list(top = 4, from = c("c", "c", "e", "b"), to = c("b", "a", "d", "a"),
         coefficient = c(-0.5, 0.5, -0.3, 0.1)),
    list(top = 10, from = c("c", "c", "e", "b", "a"), to = c("b", "a", "d", "a", "c"),
         coefficient = c(-0.5, 0.5, -0.3, 0.1, NaN)),
    list(top = 0, from = character(), to = character(), coefficient = numeric()),
    # without top, all rows in the table's order
    list(top = NULL, from = edges$predictor, to = edges$target, coefficient = edges$coefficient)
  )
  for (case in cases) {
    g <- networkGraph(edges, top = case$top)
    got <- graph_edges(g)
    label <- format(if (is.null(case$top)) "NULL" else case$top)
    expect_equal(igraph::ecount(g), length(case$from), label = label)
    expect_identical(got$from, case$from, label = label)
    expect_identical(got$to, case$to, label = label)
    if (length(case$from)) expect_identical(got$coefficient, case$coefficient, label = label)
    expect_setequal(vertex_names(g), c("a", "b", "c", "d", "e"))
  }
  # an empty table is an empty graph
  g <- networkGraph(edges[0, ])
  expect_identical(c(igraph::vcount(g), igraph::ecount(g)), c(0, 0))
})

test_that("a network matrix gives all its variables as vertices and its non-zero edges", {
  skip_if_not_installed("igraph")
  A <- pcNetwork(simExpression, K = 3)
  # with top: the edges of topEdges(), in its order
  top <- topEdges(A, 40)
  g <- networkGraph(A, top = 40)
  got <- graph_edges(g)
  expect_identical(vertex_names(g), colnames(A))
  expect_identical(got$from, top$predictor)
  expect_identical(got$to, top$target)
  expect_identical(got$coefficient, top$coefficient)
  # isolated variables stay vertices
  expect_true(any(igraph::degree(g) == 0))

  # without top: every non-zero off-diagonal cell, read from the matrix's own cells
  S <- matrix(0, 4, 4, dimnames = list(c("w", "x", "y", "z"), c("w", "x", "y", "z")))
  S["x", "w"] <- 2     # edge w -> x
  S["w", "y"] <- -3    # edge y -> w
  S["y", "x"] <- 0.5
  diag(S) <- 9         # a diagonal is never an edge
  got <- graph_edges(g <- networkGraph(S))
  expect_identical(got$from, c("y", "w", "x"))
  expect_identical(got$to, c("w", "x", "y"))
  expect_identical(got$coefficient, c(-3, 2, 0.5))
  expect_identical(got$weight, c(3, 2, 0.5))
  expect_identical(vertex_names(g), c("w", "x", "y", "z"))
  expect_identical(igraph::degree(g, "z"), c(z = 0))
  # top beyond the non-zero cells lists zero-weight edges, as topEdges() does
  expect_identical(igraph::ecount(networkGraph(S, top = 12)), 12)
  expect_identical(graph_edges(networkGraph(S, top = 12))[, c("from", "to", "coefficient")],
                   data.frame(from = topEdges(S, 12)$predictor, to = topEdges(S, 12)$target,
                              coefficient = topEdges(S, 12)$coefficient))

  # an unnamed matrix has V1 ... Vn, as in topEdges()
  g <- networkGraph(unname(S))
  expect_identical(vertex_names(g), paste0("V", 1:4))
  expect_identical(graph_edges(g)$from, c("V3", "V1", "V2"))

  # rows and columns may be different variables (targets x predictors); a
  # variable's own cell is skipped
  R <- matrix(c(1, 0, 2, 4, 0, -5), 2, 3,
              dimnames = list(c("t1", "p2"), c("p1", "p2", "p3")))
  got <- graph_edges(g <- networkGraph(R))
  expect_identical(got$from, c("p3", "p2", "p1"))
  expect_identical(got$to, c("p2", "t1", "t1"))
  expect_identical(got$coefficient, c(-5, 2, 1))
  expect_identical(vertex_names(g), c("t1", "p2", "p1", "p3"))
})

test_that("a graph written as GraphML reads back with the same edges", {
  skip_if_not_installed("igraph")
  g <- networkGraph(pcEdges(simExpression, K = 3, top = 10))
  file <- tempfile(fileext = ".graphml")
  on.exit(unlink(file))
  igraph::write_graph(g, file, format = "graphml")
  back <- igraph::read_graph(file, format = "graphml")
  # GraphML keeps the weights and coefficients to 15 significant digits
  expect_equal(igraph::as_data_frame(back)[, c("from", "to", "weight", "coefficient")],
               graph_edges(g)[, c("from", "to", "weight", "coefficient")], tolerance = 1e-14)
})

test_that("bad x and top get clear errors", {
  skip_if_not_installed("igraph")
  edges <- topEdges(pcNetwork(simExpression[, 1:5], 2), 5)
  A <- matrix(1, 3, 3)
  cases <- list(
    list(1:5, NULL, "x must be an edge table \\(a data frame with columns target, predictor and coefficient, as from topEdges\\(\\) or pcEdges\\(\\)\\) or a network matrix \\(as from pcNetwork\\(\\)\\), not an integer vector$"),
    list(list(edges), NULL, "not of type list$"),
    list(edges[, c("target", "predictor")], NULL, "x has no column 'coefficient'; an edge table has the columns target, predictor and coefficient"),
    list(data.frame(a = 1), NULL, "x has no columns 'target' or 'predictor' or 'coefficient'"),
    list(transform(edges, target = seq_along(target)), NULL, "column 'target' of x must hold variable names; it is an integer vector$"),
    list(transform(edges, predictor = replace(predictor, 3, NA)), NULL, "column 'predictor' of x has a missing variable name in row 3$"),
    list(transform(edges, predictor = replace(predictor, 2, "")), NULL, "column 'predictor' of x has an empty variable name in row 2$"),
    list(transform(edges, coefficient = as.character(coefficient)), NULL, "column 'coefficient' of x must be numeric; it is a character vector$"),
    list(transform(edges, weight = 1), NULL, "x has a column 'weight', which would clash"),
    list(matrix("a", 2, 2), NULL, "x must be a numeric network matrix, such as the result of pcNetwork\\(\\); it is a character matrix$"),
    list(matrix(1, 2, 3), NULL, "x is a 2 x 3 network matrix without row names; a matrix that is not square needs row names \\(targets\\) and column names \\(predictors\\)$"),
    list(matrix(1, 2, 3, dimnames = list(c("a", "b"), NULL)), NULL, "without column names"),
    list(matrix(1, 2, 2, dimnames = list(c("a", "a"), c("a", "b"))), NULL, "x has duplicated variable names: 'a' is the name of rows 1 and 2"),
    list(A, -1, "top must be a single whole number of at least 0, not -1$"),
    list(A, 2.5, "top must be a single whole number of at least 0, not 2.5$"),
    list(edges, c(1, 2), "top must be a single whole number of at least 0, not a value of length 2$"),
    list(edges, "5", "top must be a single whole number")
  )
  for (case in cases) {
    expect_error(networkGraph(case[[1]], case[[2]]), case[[3]], label = case[[3]])
  }
})

test_that("without igraph, networkGraph() says what to install", {
  skip_on_cran()
  # a child process whose libraries hold everything here but igraph: links
  # to every other installed package
  home <- dirname(find.package("igraph", quiet = TRUE))
  skip_if(length(home) == 0 || home == .Library, "igraph is in R's own library")
  lib <- tempfile("no-igraph-")
  dir.create(lib)
  on.exit(unlink(lib, recursive = TRUE))
  for (path in unique(c(dirname(find.package("Quenlorit")), .libPaths()))) {
    if (path == .Library) next
    for (pkg in setdiff(list.files(path), "igraph")) {
      if (!file.exists(file.path(lib, pkg))) file.symlink(file.path(path, pkg), file.path(lib, pkg))
    }
  }
  code <- paste(
    "e <- tryCatch(Quenlorit::networkGraph(Quenlorit::topEdges(diag(3), 2)), error = conditionMessage)",
    "cat(requireNamespace('igraph', quietly = TRUE), e, sep = '\\n')",
    sep = "; ")
  out <- system2(file.path(R.home("bin"), "Rscript"), c("-e", shQuote(code)), stdout = TRUE,
                 stderr = TRUE, env = c(sprintf("R_LIBS=%s", shQuote(lib)), "R_LIBS_SITE=' '",
                                        "R_LIBS_USER=' '"))
  expect_identical(out, c("FALSE",
                          paste("networkGraph() needs the igraph package, which is not installed;",
                                "install it with install.packages(\"igraph\")")))
})
