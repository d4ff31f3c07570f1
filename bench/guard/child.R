# One case of bench/guard/cases.R in this fresh process (started on the BLAS
# under test through R_LD_LIBRARY_PATH by bench/guard/run.R):
#   Rscript bench/guard/child.R CASE [quick]
# Runs the case's setup, warms up on a small slice of X, then
#   kind "time": the case's runs (at most 2 with quick), each timing the
#     call and the floor once (the call first in the first run, then in
#     random order, so that machine noise falls on both alike); prints
#     "time CALL FLOOR" per run;
#   kind "peak": the rise of VmHWM over the resident size just before one
#     call, and the bound evaluated on its result; prints "peak MB BOUND SECONDS".
# Then "blas ...".
source(file.path(dirname(sub("^--file=", "", grep("^--file=", commandArgs(FALSE), value = TRUE))), "..", "lib", "setup.R"))
source(bench_path("engines", "floor.R"))
source(bench_path("guard", "cases.R"))
case <- guard_cases[[bench_args[1]]]
if (is.null(case)) stop("no case named ", bench_args[1])

mb <- function(x) as.numeric(utils::object.size(x)) / 2^20

env <- new.env(parent = globalenv())
eval(case$setup, env)

# Every library loaded and mapped, the BLAS's threads started: the engine
# (fixed and automatic K, unscaled: a slice of sparse cells holds genes it
# never sees), the SVD and a cross-product on a small slice.
local({
  X <- env$X
  small <- X[seq_len(min(40L, nrow(X))), seq_len(min(12L, ncol(X)))]
  invisible(suppressMessages(pcNetwork(small, 2, center = FALSE, scale = FALSE)))
  invisible(suppressMessages(pcNetwork(small, center = FALSE, scale = FALSE)))
  invisible(suppressMessages(pcEdges(small, 2, top = 10, center = FALSE, scale = FALSE)))
  invisible(La.svd(as.matrix(small)))
  invisible(crossprod(small))
})

if (case$kind == "time") {
  set.seed(28)
  for (r in seq_len(if (quick) min(2L, case$runs) else case$runs)) {
    order <- if (r == 1) c("call", "floor") else sample(c("call", "floor"))
    t <- c(call = NA, floor = NA)
    for (w in order) {
      t[[w]] <- if (w == "call") {
        elapsed(function() assign("result", eval(case$call, env), envir = env))
      } else {
        elapsed(function() eval(case$floor, env))
      }
    }
    cat(sprintf("time %.4f %.4f\n", t[["call"]], t[["floor"]]))
  }
} else {
  p <- peak_rise(function() eval(case$call, env))
  assign("result", p$value, envir = env)
  cat(sprintf("peak %.1f %.1f %.3f\n", p$mb, eval(case$floor, env), p$seconds))
}
cat("blas", blas_line(), "\n")
