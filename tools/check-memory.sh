#!/usr/bin/env bash
# The test suite, then a fuzz run, under valgrind memcheck; fails on invalid
# reads or writes, uninitialised values, or blocks definitely lost through the
# package's code (see tools/valgrind-report.R).
set -euo pipefail
out=check/valgrind
rm -rf "$out" && mkdir -p "$out"
supp=tools/valgrind.supp
vg="valgrind --leak-check=full --show-leak-kinds=definite --error-limit=no --num-callers=30"
vg="$vg --suppressions=$supp"

echo "check-memory: test suite under valgrind (a few minutes)"
QUENLORIT_LIB=lib R -d "$vg --log-file=$out/suite-%p.log" \
  --vanilla --no-echo -f tools/run-tests.R | tail -n 3

echo "check-memory: fuzz run under valgrind"
R_LIBS=lib R -d "$vg --log-file=$out/fuzz-%p.log" --vanilla --no-echo \
  -f tests/testthat/scripts/fuzz.R --args 20261222 2000

Rscript tools/valgrind-report.R "$out"/*.log | tee "$out/report.txt"
