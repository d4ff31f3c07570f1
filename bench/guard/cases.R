# The performance cases of `make bench-guard`, as data. Each case names
#   setup   an expression run once in a fresh environment of a child process,
#           untimed; it makes X and whatever the call and the floor use;
#   call    the expression under guard;
#   floor   what it is compared with: an expression timed in the same process
#           (kind "time"), or, for kind "peak", the bound in MB that the
#           call's peak memory must stay under;
#   limit   per BLAS, the ratio call / floor must stay at or under (kind
#           "peak": peak / bound); the names say which BLAS the case runs on
#           (reference, OpenBLAS);
#   slack   seconds allowed on top of limit x floor (call <= limit x floor +
#           slack), for calls so short that a fixed cost dominates;
#   runs    timed runs of call and floor, one of each per run, in random
#           order after the first run (call first, so that the floor may use
#           `result`, the call's last value);
#   needs   packages without which the case is skipped (with a note);
#   env     variables NAME=value set in the case's processes, e.g.
#           one_thread_env (bench/lib/child.R) for one BLAS thread.
# The expressions see the helpers of bench/lib/ (bench_matrix(),
# regulatory_data(), cells_data(), ...), floor_fn() of bench/engines/floor.R
# (one svd() of X and the final n x r x n product) and mb(), the size of an
# object in MB. A size chosen smaller than the engine's own benchmarks, to keep
# the whole run to minutes, says so in `what`. A call at a given K takes the
# data as they are (center = FALSE, scale = FALSE), as its floor does; the
# default call's cases compare it with a call at its K, both standardised.

guard_case <- function(name, what, setup, call, floor, limit, kind = c("time", "peak"),
                       slack = 0, runs = 5L, needs = character(), env = character()) {
  kind <- match.arg(kind)
  stopifnot(is.character(name), length(name) == 1, is.numeric(limit), length(limit) >= 1,
            all(names(limit) %in% c("reference", "OpenBLAS")))
  list(name = name, what = what, setup = setup, call = call, floor = floor, limit = limit,
       kind = kind, slack = slack, runs = as.integer(runs), needs = needs, env = env)
}

guard_cases <- list(
  guard_case("fast-hsmm-2000",
    "`pcNetwork(X, 3)` against svd + one product, HSMM 271 x 2000 (log1p, most variable genes)",
    setup = quote(X <- bench_matrix("hsmm:2000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(floor_fn(X)),
    limit = c(reference = 1.1, OpenBLAS = 1.3), needs = "HSMMSingleCell"),

  guard_case("fast-hsmm-5000",
    "`pcNetwork(X, 3)` against svd + one product, HSMM 271 x 5000",
    setup = quote(X <- bench_matrix("hsmm:5000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(floor_fn(X)),
    limit = c(OpenBLAS = 1.3), needs = "HSMMSingleCell"),

  guard_case("fast-sim-2000x10000",
    "`pcNetwork(X, 3)` against svd + one product, simulated 2000 x 10,000 (4 strong directions plus noise)",
    setup = quote(X <- bench_matrix("sim:2000:10000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(floor_fn(X)),
    limit = c(OpenBLAS = 1.3), runs = 3L),

  guard_case("peak-sim-300x8000",
    "peak memory of one `pcNetwork(X, 3)` against 1.15 x the n x n result + 3 x X, simulated 300 x 8000",
    setup = quote(X <- bench_matrix("sim:300:8000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(1.15 * mb(result) + 3 * mb(X)),
    limit = c(OpenBLAS = 1), kind = "peak"),

  guard_case("peak-sim-2000x8000",
    "peak memory of one `pcNetwork(X, 3)` against 1.15 x the n x n result + 3 x X, simulated 2000 x 8000",
    setup = quote(X <- bench_matrix("sim:2000:8000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(1.15 * mb(result) + 3 * mb(X)),
    limit = c(OpenBLAS = 1), kind = "peak"),

  guard_case("autoK-hsmm-2000",
    "default `pcNetwork(X)` (K = \"auto\") against one call at the K it chose, HSMM 271 x 2000",
    setup = quote(X <- bench_matrix("hsmm:2000")),
    call = quote(suppressMessages(pcNetwork(X))),
    floor = quote(pcNetwork(X, attr(result, "K"))),
    limit = c(reference = 1.5, OpenBLAS = 1.5), needs = "HSMMSingleCell"),

  guard_case("autoK-sim-2000x10000",
    "default `pcNetwork(X)` against one call at the K it chose, simulated 2000 x 10,000",
    setup = quote(X <- bench_matrix("sim:2000:10000")),
    call = quote(suppressMessages(pcNetwork(X))),
    floor = quote(pcNetwork(X, attr(result, "K"))),
    limit = c(OpenBLAS = 1.5), runs = 2L),

  guard_case("autoK-regulatory-250",
    "default `pcNetwork(X)` against one call at the K it chose, 250 x 250 with a known regulatory structure (`regulatory_data()`)",
    setup = quote(X <- regulatory_data(250L, 250L, seed = 1)$X),
    call = quote(suppressMessages(pcNetwork(X))),
    floor = quote(pcNetwork(X, attr(result, "K"))),
    limit = c(reference = 2.5, OpenBLAS = 2.5), slack = 0.2),

  guard_case("autoK-cells-20000x1000",
    "default `pcEdges(X, top = 1e4)` against one call at the K it chose, 2 x 10^4 simulated sparse cells x 1000 genes (the cross-product route; smaller than the 10^5 x 2000 of bench/results/autok-cells.md, with the same split of the time)",
    setup = quote(X <- bench_matrix("cells:20000:1000")),
    call = quote(suppressMessages(pcEdges(X, top = 1e4))),
    floor = quote(pcEdges(X, attr(result, "K"), top = 1e4)),
    limit = c(reference = 1.5, OpenBLAS = 1.5), runs = 2L, needs = "Matrix"),

  # One thread, as bench-edges runs it: the edges' selection is not threaded,
  # so that with every thread the ratio says more about the BLAS than about
  # the edges.
  guard_case("edges-sim-100x20000",
    "`pcEdges(X, 3, top = 1e5)` against svd + one product (the same n x r x n work, whole), simulated 100 x 20,000 (m = 100 rather than 500, to keep seconds), one OpenBLAS thread",
    setup = quote(X <- bench_matrix("sim:100:20000")),
    call = quote(pcEdges(X, 3, top = 1e5, center = FALSE, scale = FALSE)),
    floor = quote(floor_fn(X)),
    limit = c(OpenBLAS = 2.5), runs = 3L, env = one_thread_env),

  guard_case("crossprod-cells-50000",
    "`pcNetwork(X, 3)` on 5e4 simulated sparse cells x 1000 genes (the cross-product route) against one `Matrix::crossprod(X)`",
    setup = quote(X <- bench_matrix("cells:50000:1000")),
    call = quote(pcNetwork(X, 3, center = FALSE, scale = FALSE)),
    floor = quote(Matrix::crossprod(X)),
    limit = c(reference = 2, OpenBLAS = 2), runs = 3L, needs = "Matrix")
)
names(guard_cases) <- vapply(guard_cases, `[[`, "", "name")
