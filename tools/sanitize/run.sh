#!/usr/bin/env bash
# Builds the core and its standalone tests with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs them.
set -euo pipefail
cd "$(dirname "$0")"
arma_inc=$(Rscript -e 'cat(system.file("include", package = "RcppArmadillo"))')
blas=$(R CMD config BLAS_LIBS)
lapack=$(R CMD config LAPACK_LIBS)
flibs=$(R CMD config FLIBS)
mkdir -p ../../check
exe=../../check/core-test-sanitized
${CXX:-g++} -std=c++11 -g -O1 -fno-omit-frame-pointer -fsanitize=address,undefined \
  -I"$arma_inc" \
  core-test.cpp ../../src/pcnet.cpp -o "$exe" $lapack $blas $flibs
ASAN_OPTIONS=detect_leaks=1 \
  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1:suppressions=ubsan.supp "$exe"
