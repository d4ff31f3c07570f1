#!/usr/bin/env bash
# Compiles the core benchmark's baseline harness (bare.cpp) into bench/build/.
set -euo pipefail
cd "$(dirname "$0")/.."
mkdir -p build
inc=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
cd build
cp ../core/bare.cpp .
PKG_CPPFLAGS="-I$inc -I../../src" PKG_LIBS='$(LAPACK_LIBS) $(BLAS_LIBS) $(FLIBS)' \
  R CMD SHLIB -o bare.so bare.cpp >/dev/null
