#!/usr/bin/env bash
# One run, two figures: the per-sample cost of one call per sample against
# one call per 10,000-sample block (bench/sv/values_bench.sv), with the
# machine's load before and after.
#
#   bench/sv/run_values_bench.sh [+samples=N] [+repetitions=R]
#
# Environment: TAVRIK_BUILD_DIR (default <repo>/build), JOBS (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${TAVRIK_BUILD_DIR:-$repo/build}
jobs=${JOBS:-2}

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target tavrik_values_bench -j "$jobs"

echo "load before: $(uptime)"
(cd "$here" && "$build/bench/sv/verilated-values/values_bench" "$@")
echo "load after:  $(uptime)"
