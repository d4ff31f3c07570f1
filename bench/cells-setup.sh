#!/usr/bin/env bash
# What make bench-cells needs beyond the package's own set-up: future and
# parallelly, the real data sets (ALL with Biobase, HSMMSingleCell), and
# OpenBLAS beside the reference BLAS, without changing the system's default
# BLAS (bench/openblas-setup.sh).
set -euo pipefail
SETUP_OPTIONAL="ALL Biobase HSMMSingleCell" \
  bash bench/openblas-setup.sh future parallelly Matrix ALL Biobase HSMMSingleCell
