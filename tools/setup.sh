#!/usr/bin/env bash
# Installs what building and testing the package needs, if it is missing:
# R with its headers and toolchain, and the R packages named on the command
# line (by default those that the package and its tests need). As root on
# Debian the prebuilt r-cran-* or r-bioc-* packages come from apt-get;
# otherwise install.packages() uses the repository configured in R.
# Asking for rmarkdown brings pandoc too (from apt-get as root on Debian).
# Packages in SETUP_OPTIONAL (by default the Bioconductor containers and
# array-backed matrices, rhdf5 for single-cell HDF5 files, igraph,
# SeuratObject, Biobase and future.batchtools, which the tests skip without,
# and the ALL data of the benchmarks) may fail to install without failing the
# set-up.
set -euo pipefail

pkgs=("$@")
if [ ${#pkgs[@]} -eq 0 ]; then
  pkgs=(Rcpp RcppArmadillo testthat future progressr data.table optparse Matrix
        SummarizedExperiment SingleCellExperiment DelayedArray HDF5Array rhdf5
        igraph SeuratObject Biobase future.batchtools)
fi
optional=" ${SETUP_OPTIONAL:-SummarizedExperiment SingleCellExperiment DelayedArray HDF5Array rhdf5 ALL igraph SeuratObject Biobase future.batchtools} "
debs=()
extra_debs=${SETUP_DEBS:-}
# the test of an interrupt in a real terminal drives R through tmux
if [ $# -eq 0 ] && ! command -v tmux >/dev/null 2>&1; then extra_debs="$extra_debs tmux"; fi
# rmarkdown builds the vignette through pandoc, a program outside R
need_pandoc=0
case " ${pkgs[*]} " in
  *" rmarkdown "*) command -v pandoc >/dev/null 2>&1 || [ -n "${RSTUDIO_PANDOC:-}" ] || need_pandoc=1 ;;
esac
if [ $need_pandoc = 1 ]; then extra_debs="$extra_debs pandoc"; fi

is_root_debian() {
  [ "$(id -u)" = 0 ] && command -v apt-get >/dev/null 2>&1
}

missing_r_pkgs() {
  Rscript -e 'args <- commandArgs(TRUE)
    ok <- vapply(args, requireNamespace, logical(1), quietly = TRUE)
    cat(args[!ok])' "${pkgs[@]}"
}

need_r=0
command -v Rscript >/dev/null 2>&1 || need_r=1
if [ $need_r = 0 ] && ! R CMD config CXX >/dev/null 2>&1; then need_r=1; fi
if [ $need_r = 0 ] && [ ! -f "$(R RHOME)/include/R.h" ] && [ ! -f /usr/share/R/include/R.h ]; then need_r=1; fi

missing=""
[ $need_r = 1 ] || missing=$(missing_r_pkgs)

if [ $need_r = 0 ] && [ -z "$missing" ] && [ -z "$extra_debs" ]; then
  exit 0
fi

apt_install() {
  echo "setup: apt-get install $*"
  export DEBIAN_FRONTEND=noninteractive
  if [ -z "${apt_updated:-}" ]; then apt-get update -qq; apt_updated=1; fi
  apt-get install -y -qq --no-install-recommends "$@" >/dev/null
}

if is_root_debian; then
  if [ $need_r = 1 ]; then
    apt_install r-base-dev
    missing=$(missing_r_pkgs)
  fi
  if [ -n "$missing" ] && [ -z "${apt_updated:-}" ]; then apt-get update -qq; apt_updated=1; fi
  for p in $missing; do
    lower=$(echo "$p" | tr '[:upper:]' '[:lower:]')
    # CRAN packages are r-cran-*, Bioconductor ones r-bioc-*
    if apt-cache show "r-cran-$lower" >/dev/null 2>&1; then debs+=("r-cran-$lower")
    elif apt-cache show "r-bioc-$lower" >/dev/null 2>&1; then debs+=("r-bioc-$lower"); fi
  done
  for d in $extra_debs; do dpkg -s "$d" >/dev/null 2>&1 || debs+=("$d"); done
  # a package Debian does not have is left to install.packages() below
  if [ ${#debs[@]} -gt 0 ]; then apt_install "${debs[@]}" || true; fi
  missing=$(missing_r_pkgs)
elif [ $need_r = 1 ]; then
  echo "setup: R and its development files are needed; install them first." >&2
  exit 1
elif [ $need_pandoc = 1 ]; then
  echo "setup: pandoc is needed to build the vignette; install it first." >&2
  exit 1
fi

if [ -n "$missing" ]; then
  echo "setup: install.packages($missing)"
  Rscript -e 'install.packages(commandArgs(TRUE))' $missing || true
  still=$(missing_r_pkgs)
  fatal=""
  for p in $still; do
    case "$optional" in
      *" $p "*) echo "setup: optional package $p is not available; its tests will be skipped" >&2 ;;
      *) fatal="$fatal $p" ;;
    esac
  done
  if [ -n "$fatal" ]; then
    echo "setup: could not install:$fatal" >&2
    exit 1
  fi
fi
