# The resamples of stableEdges(): subsamples of the observations drawn
# without replacement, each from a random-number stream of its own, so that
# a resample's observations depend on the seed and its number alone, never
# on the plan, the workers or the order in which the resamples run.
#
# With fraction = 0.5 the resamples come in complementary pairs (Shah and
# Samworth 2013): pair j is one random permutation of the m observations,
# cut into two disjoint halves, the first of floor(m / 2) observations and
# the second of the rest (one more where m is odd), so that on the
# cross-product route the second's cross-product is the whole data's minus
# the first's. Otherwise each resample is a
# subsample of floor(fraction m) observations (Meinshausen and Buehlmann
# 2010). The streams are L'Ecuyer-CMRG's: the first from set.seed(seed),
# each next one from parallel::nextRNGStream(), one per pair or subsample.
# The subsets are drawn in the calling process as each resample is handed
# out; the user's random-number state is put back by the caller
# (keep_random_state()).

# The checked resampling arguments. A refusal is a classed condition
# (stop_classed()) carrying the figures of its rule: for resamples, of class
# "quenlorit_bad_number", the least count and whether it must be even
# (`even`); for fraction and error, of class "quenlorit_bad_range", the
# open interval (`above`, `below`) the value must lie in.
check_resampling <- function(resamples, fraction, error, seed) {
  if (!is.numeric(fraction) || length(fraction) != 1 || is.na(fraction) || fraction <= 0 || fraction >= 1) {
    stop_classed("quenlorit_bad_range",
                 sprintf("fraction must be a number between 0 and 1 (the share of the observations in each resample), not %s",
                         describe_argument(fraction)),
                 name = "fraction", value = fraction, above = 0, below = 1)
  }
  pairs <- fraction == 0.5
  if (!is_whole_number(resamples) || resamples < 1 || (pairs && resamples %% 2 != 0)) {
    stop_classed("quenlorit_bad_number",
                 sprintf("resamples must be %s, not %s",
                         if (pairs) "an even whole number of at least 2 with fraction = 0.5 (pairs of complementary halves)"
                         else "a whole number of at least 1",
                         describe_argument(resamples)),
                 name = "resamples", value = resamples, least = if (pairs) 2 else 1, most = Inf, even = pairs)
  }
  if (!is.numeric(error) || length(error) != 1 || is.na(error) || !is.finite(error) || error <= 0) {
    stop_classed("quenlorit_bad_range",
                 sprintf("error must be a positive number (the expected number of noise edges selected), not %s",
                         describe_argument(error)),
                 name = "error", value = error, above = 0, below = Inf)
  }
  list(resamples = as.integer(resamples), fraction = fraction, pairs = pairs, error = error,
       seed = check_seed(seed))
}

# The plan of the resamples of m observations: their count and size (the
# smallest, for pairs), and
# one stream per pair (or per subsample). Without a seed, one is drawn from
# the session's generator, as any random function of R draws.
resample_plan <- function(m, design) {
  size <- if (design$pairs) m %/% 2L else as.integer(floor(design$fraction * m))
  if (size < 1) {
    stop(sprintf("the resamples would hold no observations: fraction = %g of the %d observations", design$fraction, m),
         call. = FALSE)
  }
  draws <- if (design$pairs) design$resamples %/% 2L else design$resamples
  list(m = m, count = design$resamples, pairs = design$pairs, size = size,
       streams = random_streams(design$seed, draws))
}

# `count` L'Ecuyer-CMRG streams following the one set.seed(seed) starts.
random_streams <- function(seed, count) {
  set.seed(seed, kind = "L'Ecuyer-CMRG", normal.kind = "Inversion", sample.kind = "Rejection")
  state <- get(".Random.seed", envir = globalenv())
  streams <- vector("list", count)
  for (j in seq_len(count)) {
    state <- parallel::nextRNGStream(state)
    streams[[j]] <- state
  }
  streams
}

# The observations of resample b, increasing: for a pair, the first or the
# second half of its permutation.
resample_rows <- function(plan, b) {
  assign(".Random.seed", plan$streams[[if (plan$pairs) (b + 1L) %/% 2L else b]], envir = globalenv())
  if (!plan$pairs) return(sort(sample.int(plan$m, plan$size)))
  order <- sample.int(plan$m)
  sort(if (b %% 2L == 1L) order[seq_len(plan$size)] else order[-seq_len(plan$size)])
}

# Whether resample b is the second half of a pair, whose observations are
# the first half's complement.
is_complement <- function(plan, b) plan$pairs && b %% 2L == 0L

# The session's random-number state (kinds and .Random.seed, or its absence),
# and a function that puts it back exactly.
keep_random_state <- function() {
  kinds <- RNGkind()
  had <- exists(".Random.seed", envir = globalenv(), inherits = FALSE)
  seed <- if (had) get(".Random.seed", envir = globalenv(), inherits = FALSE)
  function() {
    suppressWarnings(RNGkind(kinds[1], kinds[2], kinds[3]))
    if (had) {
      assign(".Random.seed", seed, envir = globalenv())
    } else if (exists(".Random.seed", envir = globalenv(), inherits = FALSE)) {
      rm(".Random.seed", envir = globalenv())
    }
  }
}

# A seed drawn from the session's generator, for a call without one.
drawn_seed <- function(seed) if (is.null(seed)) sample.int(.Machine$integer.max, 1L) else seed

# K, chosen or given for the whole data, must fit each resample's
# observations too. `rows` says whether the user's X holds its observations
# in its columns, which is how the message counts them.
check_resample_components <- function(K, plan, rows) {
  if (K <= plan$size) return(invisible())
  stop(sprintf("K = %d needs at least %d observations in each resample; the resamples hold %d of the %d %s; give a smaller K or a larger fraction",
               K, K, plan$size, plan$m, if (rows) "observations (columns of X)" else "observations"),
       call. = FALSE)
}
