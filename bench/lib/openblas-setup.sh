#!/usr/bin/env bash
# Installs Debian's OpenBLAS (libopenblas0-pthread) beside the reference BLAS,
# with the R packages named on the command line (through tools/setup.sh;
# SETUP_OPTIONAL is passed on), and leaves the system's default BLAS as it
# was. Installing libopenblas0-pthread on Debian makes it the system's
# libblas.so.3 and liblapack.so.3 through the alternatives system; the
# benchmarks load it only in the processes that need it (R_LD_LIBRARY_PATH),
# so the selection in force before is recorded and put back afterwards.
#   bash bench/lib/openblas-setup.sh [R packages ...]
set -euo pipefail

alternatives=(libblas.so.3-x86_64-linux-gnu liblapack.so.3-x86_64-linux-gnu)
declare -A before=()
can_switch=0
if [ "$(id -u)" = 0 ] && command -v update-alternatives >/dev/null 2>&1; then
  can_switch=1
  for a in "${alternatives[@]}"; do
    value=$(update-alternatives --query "$a" 2>/dev/null | sed -n 's/^Value: //p' || true)
    [ -n "$value" ] && before[$a]=$value
  done
fi

restore() {
  [ $can_switch = 1 ] || return 0
  for a in "${!before[@]}"; do
    now=$(update-alternatives --query "$a" 2>/dev/null | sed -n 's/^Value: //p' || true)
    if [ "$now" != "${before[$a]}" ]; then
      echo "openblas setup: putting $a back to ${before[$a]}"
      update-alternatives --quiet --set "$a" "${before[$a]}"
    fi
  done
}
trap restore EXIT

debs=""
if [ "$(id -u)" = 0 ] && command -v dpkg >/dev/null 2>&1 && ! dpkg -s libopenblas0-pthread >/dev/null 2>&1; then
  debs=libopenblas0-pthread
fi
SETUP_DEBS="$debs" bash "$(dirname "$0")/../../tools/setup.sh" "$@"
