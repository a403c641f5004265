#!/usr/bin/env bash
# One run, two figures: the round trip of one function callback
# (Python -> SV -> Python) beside that of one ordinary request
# (bench/sv/callbacks_bench.sv), with the machine's load before and after.
#
#   bench/sv/run_callbacks_bench.sh [+count=N] [+repetitions=R]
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
cmake --build "$build" --target tavrik_callbacks_bench -j "$jobs"

echo "load before: $(uptime)"
(cd "$here" && "$build/bench/sv/verilated-callbacks/callbacks_bench" "$@")
echo "load after:  $(uptime)"
