# The package's options, in one table: each one's name, its default (NULL
# where the default is worked out from the data at each call) and what it
# sets, as the help page ?`Quenlorit-options` describes them. Every option
# the code reads is a row here (a test holds the code to it), and a default
# that the code reads is taken from here (option_default()).
option_table <- list(
  quenlorit.block.size = list(default = NULL,
    sets = "observations per block of the cross-product route's pass over the data"),
  quenlorit.chunk.size = list(default = NULL,
    sets = "variables (targets) per chunk of the fast engine"),
  quenlorit.batch.size = list(default = NULL,
    sets = "chunks per batch, the task a worker runs and a checkpoint stores"),
  quenlorit.retries = list(default = 3,
    sets = "times the same task may be run again after losing its worker"),
  quenlorit.checkpoint.interval = list(default = 60,
    sets = "seconds between writes of the cross-product's running sum to a checkpoint"),
  quenlorit.progress = list(default = NULL,
    sets = "FALSE hides the progress bars and the messages of long stages")
)

option_default <- function(name) option_table[[name]]$default

# Options that set how the work is cut up and how often a lost task is run
# again (quenlorit.block.size, quenlorit.chunk.size, quenlorit.batch.size,
# quenlorit.retries) are whole numbers, checked where they are read.
check_whole_option <- function(value, name, least = 1L) {
  if (!is_whole_number(value) || value < least) {
    stop(sprintf("option %s must be a whole number of at least %d, not %s", name, least, describe_value(value)),
         call. = FALSE)
  }
}

#' Options of Quenlorit
#'
#' The options that set how the work is cut up, how faults and checkpoints
#' are handled and whether progress is shown. The chunks, blocks and
#' batches depend on the data and on these options alone, never on the
#' \pkg{future} plan, so neither does a result. Set them with
#' \code{\link{options}}; \code{NULL} (unset) gives the default.
#'
#' \describe{
#'   \item{\code{quenlorit.block.size}}{The number of observations per block
#'     of the cross-product route's pass over the data (see
#'     \code{\link{pcNetwork}}, Routes of the fast engine). By default,
#'     blocks of about \eqn{2^{21}}{2^21} stored values, some tens of MB.}
#'   \item{\code{quenlorit.chunk.size}}{The number of variables per chunk of
#'     the fast engine (see \code{\link{pcEdges}}, Large data). By default
#'     about \eqn{2^{22} / n}{2^22 / n} for \eqn{n} variables.}
#'   \item{\code{quenlorit.batch.size}}{The number of chunks per batch: a
#'     batch is the task a worker runs, and with a checkpoint, what is stored
#'     at a time. By default about a minute of work.}
#'   \item{\code{quenlorit.retries}}{How many times the same batch may be
#'     lost with its worker and run again before the call stops with an
#'     error (see \code{\link{pcEdges}}, Faults and checkpoints). By default
#'     3.}
#'   \item{\code{quenlorit.checkpoint.interval}}{With a checkpoint, the
#'     seconds (0 or more) between writes of the cross-product pass's running
#'     sum. By default 60.}
#'   \item{\code{quenlorit.progress}}{\code{FALSE} hides the progress bars
#'     shown for long runs in interactive sessions and the message that a
#'     long stage gives once in a script. By default they are shown.}
#' }
#'
#' The block, chunk and batch sizes and the number of retries are whole
#' numbers of at least 1 (the retries at least 0); another value is refused
#' with an error when it is read. A checkpoint records the chunk, batch and
#' block sizes, and a directory holding a run of other sizes is refused.
#' @name Quenlorit-options
#' @seealso \code{\link{pcNetwork}}, \code{\link{pcEdges}}, \code{\link{chooseK}}.
#' @examples
#' old <- options(quenlorit.chunk.size = 8, quenlorit.progress = FALSE)
#' A <- pcNetwork(simExpression, K = 3)
#' options(old)
NULL
