#!/usr/bin/env bash
# Installs what building and testing the package needs, if it is missing:
# R with its headers and toolchain, and the R packages named on the command
# line (by default those that the tests need). As root on Debian the prebuilt
# r-cran-* packages come from apt-get; otherwise install.packages() uses the
# repository configured in R.
set -euo pipefail

pkgs=("$@")
[ ${#pkgs[@]} -gt 0 ] || pkgs=(Rcpp RcppArmadillo testthat)
debs=()
extra_debs=${SETUP_DEBS:-}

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
  for p in $missing; do debs+=("r-cran-$(echo "$p" | tr '[:upper:]' '[:lower:]')"); done
  for d in $extra_debs; do dpkg -s "$d" >/dev/null 2>&1 || debs+=("$d"); done
  # a package Debian does not have is left to install.packages() below
  if [ ${#debs[@]} -gt 0 ]; then apt_install "${debs[@]}" || true; fi
  missing=$(missing_r_pkgs)
elif [ $need_r = 1 ]; then
  echo "setup: R and its development files are needed; install them first." >&2
  exit 1
fi

if [ -n "$missing" ]; then
  echo "setup: install.packages($missing)"
  Rscript -e 'install.packages(commandArgs(TRUE))' $missing
  still=$(missing_r_pkgs)
  if [ -n "$still" ]; then
    echo "setup: could not install: $still" >&2
    exit 1
  fi
fi
