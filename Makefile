# Developer entry points. Everything is installed into lib/ inside the project.
R      ?= R
RSCRIPT ?= Rscript
LIB    := lib

.PHONY: setup install test check clean

setup:
	bash tools/setup.sh

install: setup
	mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load --library=$(LIB) .

test: install
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) tools/run-tests.R

# The checks that need the network (incoming feasibility, the clock) are off.
# A complete check needs every suggested package, read from DESCRIPTION's
# Suggests once R is there; building the vignette needs knitr and rmarkdown,
# and pandoc, which setup.sh installs with rmarkdown; --as-cran looks at its
# output with qpdf.
SUGGESTS = $$($(RSCRIPT) -e 'cat(sub("[ (].*", "", trimws(strsplit(read.dcf("DESCRIPTION", "Suggests"), ",")[[1]])))')
check: setup
	SETUP_OPTIONAL=" " SETUP_DEBS=qpdf bash tools/setup.sh $(SUGGESTS)
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build .. && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false _R_CHECK_SYSTEM_CLOCK_=false \
	  $(R) CMD check --as-cran --no-manual Quenlorit_*.tar.gz

clean:
	rm -rf $(LIB) check src/*.o src/*.so

.PHONY: demo
demo: install
	mkdir -p results
	R_LIBS=$(LIB) $(RSCRIPT) $(LIB)/Quenlorit/exec/quenlorit --components 3 \
	  --output results/network.csv $(LIB)/Quenlorit/extdata/simExpression.csv
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) tools/demo.R

# Regenerates NAMESPACE and man/ from the roxygen comments (needs roxygen2).
.PHONY: docs
docs: install
	R_LIBS=$(LIB) $(RSCRIPT) -e 'roxygen2::roxygenise(load_code = roxygen2::load_installed)'

# The test suite and a fuzz run under valgrind (needs valgrind).
.PHONY: check-memory
check-memory: install
	SETUP_DEBS=valgrind bash tools/setup.sh
	bash tools/check-memory.sh

# The core's standalone tests built with AddressSanitizer and UBSan.
.PHONY: check-sanitize
check-sanitize: setup
	bash tools/sanitize/run.sh

# Benchmarks (not part of make test); bench/README.md has a row for each.
# BENCH=quick runs small sizes; BENCH_OUT=DIR writes the results there
# instead of bench/results/ (and bench-choosek's figure there instead of
# man/figures/). Each BLAS comparison loads OpenBLAS in the processes that
# need it (R_LD_LIBRARY_PATH); the system's default BLAS is left alone.
BENCH_RUN = QUENLORIT_LIB=$(LIB) $(RSCRIPT)
BENCH_DATA := ALL Biobase HSMMSingleCell
BENCH_QUALITY := corpcor parmigene glmnet ranger RhpcBLASctl fitdistrplus ggplot2 igraph mvtnorm purrr tibble Rdpack SeqNet
# The differential correlation baselines of bench-compare and what they
# need; DGCA is in CRAN's archive only (bench/lib/install-archived.R).
BENCH_COMPARE := SeqNet WGCNA matrixStats multtest pcaMethods fdrtool igraph DiffCorr
BENCH_ARCHIVED := DGCA 1.0.3
BENCH_PKGS := pls RcppArmadillo future parallelly Matrix data.table $(BENCH_DATA) $(BENCH_QUALITY) $(BENCH_COMPARE)
# OpenBLAS beside the reference BLAS, with the real data sets (optional) and
# the packages named after it.
OPENBLAS_SETUP = SETUP_OPTIONAL="$(BENCH_DATA)" bash bench/lib/openblas-setup.sh $(BENCH_DATA)
.PHONY: bench bench-core bench-engines bench-edges bench-cli bench-choosek bench-choosek-kmax \
  bench-recovery bench-quality bench-cells bench-autok bench-compare bench-guard bench-stable \
  bench-defaults

# Every benchmark in turn (bench/all.R; hours at full sizes): what cannot be
# installed is skipped, and the run says which and why.
bench: install
	SETUP_OPTIONAL="$(BENCH_PKGS)" bash bench/lib/openblas-setup.sh $(BENCH_PKGS)
	$(RSCRIPT) bench/lib/install-archived.R $(BENCH_ARCHIVED)
	bash bench/core/build.sh
	$(BENCH_RUN) bench/all.R $(BENCH)

# The core against a bare loop of its decompositions, an R loop and pls, on
# the default BLAS and the other one; peak memory and scaling.
bench-core: install
	SETUP_OPTIONAL=pls bash tools/setup.sh pls RcppArmadillo
	bash bench/core/build.sh
	$(BENCH_RUN) bench/core/run.R $(BENCH)

# pcNetwork(method = "fast") against "exact" and its floor, simulated and ALL data;
# then fast against its floor on the reference BLAS and on OpenBLAS side by side
# (simulated and HSMM single-cell data), and the peak memory of one call on each.
bench-engines: install
	$(OPENBLAS_SETUP)
	$(BENCH_RUN) bench/engines/run.R $(BENCH)

# pcEdges() on 20000 variables: memory, and sequential against multisession plans.
bench-edges: install
	bash tools/setup.sh future parallelly
	$(BENCH_RUN) bench/edges/run.R $(BENCH)

# pcNetwork() and pcEdges() on 1e5 to 1e6 simulated cells x 2000 genes (sparse,
# the cross-product route) against one crossprod() and the dense route, both
# BLAS, sequential and multisession. The data are cached in bench/cache/.
bench-cells: install
	$(OPENBLAS_SETUP) future parallelly Matrix rhdf5 HDF5Array SingleCellExperiment
	$(BENCH_RUN) bench/cells/run.R $(BENCH)
	$(BENCH_RUN) bench/cells/file.R $(BENCH) $(if $(CELLS_SIZES),sizes=$(CELLS_SIZES)) $(if $(CELLS_WORKERS),workers=$(CELLS_WORKERS))

# The cells read from disk alone (bench/cells/file.R): an .h5ad file written
# block by block for CELLS_SIZES cells (comma-separated, default 1e6,2e6; the
# full size is 1e7, about 24 GB of file) x 2000 genes, its layout chosen by
# measuring a sample, and the network and pcEdges() read from it, sequential
# and on CELLS_WORKERS workers (default: the cores not busy, at most 15).
CELLS_SIZES ?=
CELLS_WORKERS ?=
.PHONY: bench-cells-file
bench-cells-file: install
	$(OPENBLAS_SETUP) future parallelly Matrix rhdf5 HDF5Array SingleCellExperiment
	$(BENCH_RUN) bench/cells/file.R $(BENCH) $(if $(CELLS_SIZES),sizes=$(CELLS_SIZES)) $(if $(CELLS_WORKERS),workers=$(CELLS_WORKERS))

# The command line end to end: reading, computing and writing timed apart, on
# a 20,000-variable file with --edges --top 100000 and on a 5,000-variable
# network matrix.
bench-cli: install
	bash tools/setup.sh data.table
	$(BENCH_RUN) bench/cli/run.R $(BENCH)

# chooseK(): the whole cross-validated curve (Kmax = 30, 5 folds) against one
# pcNetwork() call, and edge recovery at the chosen K on a simulated
# regulatory structure; also writes man/figures/choosek.png.
bench-choosek: install
	$(BENCH_RUN) bench/choosek/run.R $(BENCH)

# chooseK()'s cost over a sweep of Kmax on ALL and simulated data, against
# one call; prints a table.
bench-choosek-kmax: install
	SETUP_OPTIONAL="ALL Biobase" bash tools/setup.sh ALL Biobase
	$(BENCH_RUN) bench/choosek/kmax.R $(BENCH)

# K = "auto": the automatic choice against one call at the K it chooses, on
# the reference BLAS and OpenBLAS side by side (HSMM single cells, simulated
# dense data, 1e6 simulated sparse cells cached in bench/cache/), and its
# sample of targets against the full chooseK() curve (HSMM, ALL,
# simExpression, simulated).
bench-autok: install
	$(OPENBLAS_SETUP) Matrix
	$(BENCH_RUN) bench/autok/run.R $(BENCH)

# compareNetworks() beside DGCA and DiffCorr (each at its defaults, on one
# thread) on the package's simulated rewiring and SeqNet's, at 200, 1000 and
# 5000 genes: power and false discovery proportion at q <= 0.1, time and
# peak memory; a closer look at compareNetworks() on a random split of one
# condition and against the networks' own change. BENCH_JOBS runs that many
# children at once; a baseline is ended after BENCH_COMPARE_LIMIT seconds.
bench-compare: install
	SETUP_OPTIONAL="$(BENCH_COMPARE)" bash tools/setup.sh $(BENCH_COMPARE)
	$(RSCRIPT) bench/lib/install-archived.R $(BENCH_ARCHIVED)
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BENCH_RUN) bench/compare/run.R $(BENCH)

# The performance guard: every case of bench/guard/cases.R (the engine, the
# automatic K, the edges and the cross-product route, each against its floor
# or bound) on both BLAS side by side, in a few minutes; PASS or FAIL per
# case, the record in bench/results/guard.md, a non-zero exit where a case
# fails. Run it before each submission that touches an engine. GUARD="case
# ..." runs only those cases (and writes no record).
bench-guard: install
	$(OPENBLAS_SETUP) Matrix
	$(BENCH_RUN) bench/guard/run.R $(BENCH) $(GUARD)

# How well the network recovers known edges of simulated data across K,
# against absolute correlation and shrinkage partial correlation (corpcor).
bench-recovery: install
	bash tools/setup.sh corpcor
	$(BENCH_RUN) bench/recovery/run.R $(BENCH)

# How well networks recover known edges (Sachs et al.'s flow cytometry, SeqNet
# networks, the package's linear simulation) beside correlation, partial
# correlation, CLR and ARACNE, lasso and random forests, every method timed on
# one thread. BENCH=quick takes a few minutes.
bench-quality: install
	SETUP_OPTIONAL=RhpcBLASctl bash tools/setup.sh $(BENCH_QUALITY)
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BENCH_RUN) bench/quality/run.R $(BENCH)

# Centring and scaling the columns first, or not: the AUPR of pcEdges() at
# K = "auto" on the data of bench-quality (Sachs, SeqNet, the linear
# simulation) under each setting, and which genes the 200 strongest edges of
# the HSMM single cells land on. A few minutes; BENCH=quick under a minute.
bench-defaults: install
	SETUP_OPTIONAL="RhpcBLASctl HSMMSingleCell" bash tools/setup.sh SeqNet RhpcBLASctl HSMMSingleCell
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BENCH_RUN) bench/defaults/run.R $(BENCH)

# stableEdges() at its defaults against one pcEdges() call at the same K and
# against a random forest per target, on one thread, then on the workers of a
# multisession plan (HSMM single cells, 2000 x 10,000 simulated, 10^6
# simulated sparse cells cached in bench/cache/).
bench-stable: install
	SETUP_OPTIONAL=RhpcBLASctl bash tools/setup.sh ranger future parallelly Matrix HSMMSingleCell RhpcBLASctl
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 $(BENCH_RUN) bench/stable/run.R $(BENCH)

# Installs the package into R's library (or CLI_LIB) and a `quenlorit`
# launcher into $(PREFIX)/bin (written by tools/install-launcher.R), which runs
# the installed package's program.
PREFIX ?= /usr/local
CLI_LIB ?=
.PHONY: cli
cli: setup
	$(if $(CLI_LIB),mkdir -p $(CLI_LIB) && )$(R) CMD INSTALL --no-test-load $(if $(CLI_LIB),--library=$(CLI_LIB)) .
	$(RSCRIPT) tools/install-launcher.R '$(PREFIX)' $(CLI_LIB)
