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

check: setup
	rm -rf check && mkdir -p check
	cd check && $(R) CMD build .. && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_CRAN_INCOMING_=false \
	  $(R) CMD check --as-cran --no-manual Quenlorit_*.tar.gz

clean:
	rm -rf $(LIB) check src/*.o src/*.so
