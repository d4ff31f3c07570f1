#!/usr/bin/env bash
# Redraws the README's picture, man/figures/network.png: the graph that
# `make demo` draws of the bundled example's network, true edges marked.
set -euo pipefail
cd "$(dirname "$0")/.."
make demo
cp results/network.png man/figures/network.png
