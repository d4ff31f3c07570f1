# Checkpoints: a directory that holds what a long run has finished, so that a
# later call with the same data and arguments computes only the rest. Every
# file is written whole to a temporary name in the directory and then renamed,
# so a file that exists is complete; a run that dies while writing leaves only
# a temporary file, which no later call reads. The directory's key.rds holds
# the key of the run (a fingerprint of the data, the arguments and the
# options that fix the chunks and blocks); a call whose key differs is
# refused, so that results of two runs are never mixed.
#
#   key.rds            the key
#   decomposition.rds  the decomposition the fast engine starts from
#   crossprod.rds      the cross-product pass: the sum of its first `done` tasks
#   batch-<b>.rds      batch b of chunks: its fallbacks and its folded edges
#   columns-<b>.rds    for edges scored in context, batch b's first pass: the
#                      statistics of the network's columns over its rows
#   resample-<b>.rds   for stable edges, resample b's network and selected edges
#   observed.rds       for a comparison, the two groups' networks
#   null.rds           for a comparison, the running sums of its first permutations
#
# Everything is read and written by the calling process, never by a worker.

# Opens (creating it if need be) the checkpoint directory `dir` for a run of
# the fast engine on `data` (or, with `resampling`, of resamples of it);
# NULL without a directory.
checkpoint_open <- function(dir, data, K, top, route, variables = NULL, standard = NULL,
                            score = "coefficient", resampling = NULL, result = NULL) {
  if (is.null(dir)) return(NULL)
  if (!is.character(dir) || length(dir) != 1 || is.na(dir) || !nzchar(dir)) {
    stop(sprintf("checkpoint must be the path of a directory (a single string), not %s",
                 describe_value(dir)), call. = FALSE)
  }
  if (file.exists(dir) && !dir.exists(dir)) {
    stop(sprintf("checkpoint '%s' is a file, not a directory", dir), call. = FALSE)
  }
  if (!dir.exists(dir) && !dir.create(dir, recursive = TRUE, showWarnings = FALSE)) {
    stop(sprintf("cannot create the checkpoint directory '%s'", dir), call. = FALSE)
  }
  key <- checkpoint_key(data, K, top, route, variables, standard, score, resampling, result)
  state <- list(dir = normalizePath(dir), interval = checkpoint_interval(), written = Sys.time())
  key_file <- checkpoint_file(state, "key")
  if (file.exists(key_file)) {
    stored <- read_checkpoint(key_file)
    differ <- names(key)[!vapply(names(key), function(k) identical(key[[k]], stored[[k]]), logical(1))]
    if (length(differ)) {
      stop(sprintf("checkpoint directory '%s' holds a run with other %s; use another directory, or delete this one to start again",
                   dir, paste(key_labels[differ], collapse = ", ")), call. = FALSE)
    }
  } else {
    foreign <- setdiff(list.files(dir, all.files = TRUE, no.. = TRUE), stale_files(state))
    if (length(foreign)) {
      stop(sprintf("checkpoint directory '%s' is not empty and holds no checkpoint; give an empty or new directory",
                   dir), call. = FALSE)
    }
    write_checkpoint(state, "key", key)
  }
  # temporary files of a run that died while writing
  unlink(file.path(state$dir, stale_files(state)))
  state
}

key_labels <- c(format = "checkpoint format", version = "version of Quenlorit",
                result = "result (pcEdges, pcNetwork, stableEdges or compareNetworks)",
                data = "data", K = "K", top = "top", route = "route",
                variables = "regulators or targets", standard = "centring or scaling",
                chunk_size = "chunk size option", batch_size = "batch size option",
                block_size = "block size option", score = "score",
                resampling = "resamples, fraction, error, seed or method",
                labelling = "groups, permutations, seed or method")

checkpoint_key <- function(data, K, top, route, variables = NULL, standard = NULL,
                           score = "coefficient", resampling = NULL, result = NULL) {
  key <- list(format = 1L,
              version = as.character(utils::packageVersion("Quenlorit")),
              result = if (!is.null(result)) result else if (!is.null(resampling)) "stable edges"
                       else if (is.null(top)) "network" else "edges",
              data = data_fingerprint(data),
              K = as.integer(K), top = if (!is.null(top)) as.numeric(top), route = route,
              variables = variables,
              standard = if (standardised(standard)) unlist(standard),
              chunk_size = getOption("quenlorit.chunk.size"),
              batch_size = getOption("quenlorit.batch.size"),
              block_size = getOption("quenlorit.block.size"),
              score = if (!is.null(top) && score != "coefficient") score)
  if (!is.null(resampling)) key[[if (identical(result, "network comparison")) "labelling" else "resampling"]] <- resampling
  key
}

# An MD5 digest of the data's shape, names and values: every value of dense
# data (through its column sums and an even sample), every stored value of
# sparse data (through their sum, the column pointers and an even sample),
# and for array-backed data, which would need a pass over the file, the
# first and last blocks of observations.
data_fingerprint <- function(data) {
  v <- data$values
  sample_of <- function(x) x[unique(round(seq(1, length(x), length.out = min(length(x), 4096))))]
  values <- switch(data$kind,
    dense = list(colSums(v), sample_of(v)),
    sparse = list(sum(v@x), v@p, sample_of(v@x), sample_of(v@i)),
    delayed = {
      plan <- block_plan(data)
      lapply(unique(c(1L, plan$count)), function(b) {
        B <- read_block(data, plan, b)$values
        if (methods::is(B, "sparseMatrix")) list(B@x, B@i, B@p) else B
      })
    })
  digest(list(data$kind, data$by_row, data$m, data$n, data$names, values))
}

digest <- function(object) {
  path <- tempfile("quenlorit-digest-")
  on.exit(unlink(path))
  con <- file(path, "wb")
  serialize(object, con, xdr = TRUE, version = 2)
  close(con)
  unname(tools::md5sum(path))
}

# Seconds between writes of the cross-product's running sum, whose size
# (8 n^2 bytes) would otherwise make writing it cost as much as a task.
checkpoint_interval <- function() {
  interval <- getOption("quenlorit.checkpoint.interval", option_default("quenlorit.checkpoint.interval"))
  if (!is.numeric(interval) || length(interval) != 1 || is.na(interval) || interval < 0) {
    stop(sprintf("option quenlorit.checkpoint.interval must be a number of seconds (0 or more), not %s",
                 describe_value(interval)), call. = FALSE)
  }
  interval
}

checkpoint_file <- function(state, name) file.path(state$dir, paste0(name, ".rds"))

stale_files <- function(state) {
  list.files(state$dir, pattern = "^[.]partial-", all.files = TRUE)
}

# Writes `value` as `name`: whole, to a temporary file, then renamed over.
write_checkpoint <- function(state, name, value) {
  partial <- tempfile(".partial-", tmpdir = state$dir)
  on.exit(unlink(partial))
  saved <- tryCatch({
    saveRDS(value, partial, compress = FALSE)
    file.rename(partial, checkpoint_file(state, name))
  }, error = function(e) FALSE, warning = function(w) FALSE)
  if (!isTRUE(saved)) {
    stop(sprintf("cannot write the checkpoint file '%s'", checkpoint_file(state, name)), call. = FALSE)
  }
  invisible()
}

read_checkpoint <- function(path) {
  tryCatch(readRDS(path), error = function(e) {
    stop(sprintf("cannot read the checkpoint file '%s' (%s); delete the directory to start again",
                 path, conditionMessage(e)), call. = FALSE)
  })
}

has_checkpoint <- function(state, name) !is.null(state) && file.exists(checkpoint_file(state, name))

# value(), or the value a previous run stored as `name`; a new value is stored.
checkpointed <- function(state, name, value) {
  if (is.null(state)) return(value())
  if (has_checkpoint(state, name)) return(read_checkpoint(checkpoint_file(state, name)))
  result <- value()
  write_checkpoint(state, name, result)
  result
}

check_checkpoint_method <- function(checkpoint, method) {
  if (!is.null(checkpoint) && method != "fast") {
    stop("checkpoint is for method = \"fast\"; the exact engine keeps no checkpoints", call. = FALSE)
  }
}
