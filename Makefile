# Developer entry points. Everything is installed into lib/ inside the project.
R      ?= R
RSCRIPT ?= Rscript
LIB    := lib

.PHONY: setup install test check clean bench-cells

setup:
	bash tools/setup.sh

install: setup
	mkdir -p $(LIB)
	$(R) CMD INSTALL --no-test-load --library=$(LIB) .

test: install
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) tools/run-tests.R

# The checks that need the network (incoming feasibility, the clock) are off.
# A complete check needs every suggested package (DESCRIPTION's Suggests).
SUGGESTS := Biobase cli DelayedArray future.batchtools GenomicRanges HDF5Array igraph IRanges Matrix \
  parallelly pls rhdf5 S4Vectors SeuratObject SingleCellExperiment SummarizedExperiment testthat
check: setup
	SETUP_OPTIONAL=" " bash tools/setup.sh $(SUGGESTS)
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

# Benchmarks (not part of make test): writes bench/results.md and bench/scaling.png,
# then the engine and streamed-edge benchmarks (bench/results-engines.md).
# BENCH=quick uses small sizes.
.PHONY: bench bench-engines bench-edges bench-cli bench-choosek bench-recovery
bench: install
	bash tools/setup.sh pls ALL parallelly
	bash bench/build.sh
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/run.R $(BENCH)
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/engines.R $(BENCH)
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/edges.R $(BENCH)
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/cli.R $(BENCH)
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/choosek.R $(BENCH)
	bash tools/setup.sh corpcor
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/recovery.R $(BENCH)

# pcNetwork(method = "fast") against "exact" and its floor, simulated and ALL data;
# then fast against its floor on the reference BLAS and on OpenBLAS side by side
# (simulated and HSMM single-cell data), and the peak memory of one call on each.
# OpenBLAS is installed if missing without changing the system's default BLAS.
bench-engines: install
	SETUP_OPTIONAL="ALL Biobase HSMMSingleCell" bash bench/openblas-setup.sh ALL Biobase HSMMSingleCell
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/engines.R $(BENCH)

# pcEdges() on 20000 variables: memory, and sequential against multisession plans.
bench-edges: install
	bash tools/setup.sh future parallelly
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/edges.R $(BENCH)

# pcNetwork() and pcEdges() on 1e5 to 1e6 simulated cells x 2000 genes (sparse,
# the cross-product route) against one crossprod() and the dense route, both
# BLAS, sequential and multisession; writes bench/results-cells.md. The data
# are cached in bench/cache/. OpenBLAS is installed if missing without changing
# the system's default BLAS.
bench-cells: install
	bash bench/cells-setup.sh
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/cells.R $(BENCH)

# The command line end to end (bench/results-cli.md): reading, computing and
# writing timed apart, on a 20,000-variable file with --edges --top 100000
# and on a 5,000-variable network matrix.
bench-cli: install
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/cli.R $(BENCH)

# chooseK(): the whole cross-validated curve (Kmax = 30, 5 folds) against one
# pcNetwork() call, and edge recovery at the chosen K on a simulated
# regulatory structure; writes bench/results-choosek.md and
# man/figures/choosek.png.
bench-choosek: install
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/choosek.R $(BENCH)

# K = "auto": the automatic choice against one call at the K it chooses, on
# the reference BLAS and OpenBLAS side by side (HSMM single cells, simulated
# dense data, 1e6 simulated sparse cells cached in bench/cache/), and its
# sample of targets against the full chooseK() curve (HSMM, ALL,
# simExpression, simulated); writes bench/results-autok.md. OpenBLAS is
# installed if missing without changing the system's default BLAS.
.PHONY: bench-autok
bench-autok: install
	SETUP_OPTIONAL="ALL Biobase HSMMSingleCell" bash bench/openblas-setup.sh ALL Biobase HSMMSingleCell Matrix
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/autok.R $(BENCH)

# Installs the package into R's library (or CLI_LIB) and a `quenlorit`
# launcher into $(PREFIX)/bin (written by tools/install-launcher.R), which runs
# the installed package's program.
PREFIX ?= /usr/local
CLI_LIB ?=
.PHONY: cli
cli: setup
	$(if $(CLI_LIB),mkdir -p $(CLI_LIB) && )$(R) CMD INSTALL --no-test-load $(if $(CLI_LIB),--library=$(CLI_LIB)) .
	$(RSCRIPT) tools/install-launcher.R '$(PREFIX)' $(CLI_LIB)

# How well the network recovers known edges of simulated data across K,
# against absolute correlation and shrinkage partial correlation (corpcor);
# writes bench/results-recovery.md.
.PHONY: bench-recovery
bench-recovery: install
	bash tools/setup.sh corpcor
	QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/recovery.R $(BENCH)

# How well networks recover known edges (Sachs et al.'s flow cytometry, SeqNet
# networks, the package's linear simulation) beside correlation, partial
# correlation, CLR and ARACNE, lasso and random forests, every method timed on
# one thread; writes bench/results-quality.md. BENCH=quick takes a few minutes.
.PHONY: bench-quality
bench-quality: install
	SETUP_OPTIONAL=RhpcBLASctl bash tools/setup.sh corpcor parmigene glmnet ranger RhpcBLASctl \
	  fitdistrplus ggplot2 igraph mvtnorm purrr tibble Rdpack SeqNet
	OPENBLAS_NUM_THREADS=1 OMP_NUM_THREADS=1 QUENLORIT_LIB=$(LIB) $(RSCRIPT) bench/quality/quality.R $(BENCH)
