#!/usr/bin/env bash
# One run, two figures: the per-sample cost of one call per sample against
# one call per 10,000-sample block (bench/sv/values_bench.sv).
#
#   bench/sv/run_values_bench.sh [+samples=N] [+repetitions=R]
exec "$(dirname "${BASH_SOURCE[0]}")/run_verilated_bench.sh" values_bench "$@"
