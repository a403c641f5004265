#!/usr/bin/env bash
# Builds one verilated benchmark of bench/sv (if it is not up to date) and
# runs it from this directory, where its Python model lives, with the
# machine's load before and after.
#
#   bench/sv/run_verilated_bench.sh NAME [PLUSARGS...]
#
# NAME is the benchmark's top module (values_bench, callbacks_bench); its
# CMake target is tavrik_NAME. Environment: TAVRIK_BUILD_DIR (default
# <repo>/build), JOBS (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${TAVRIK_BUILD_DIR:-$repo/build}
jobs=${JOBS:-2}
name=$1
shift

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target "tavrik_$name" -j "$jobs"

echo "load before: $(uptime)"
(cd "$here" && "$build/bench/sv/verilated-$name/$name" "$@")
echo "load after:  $(uptime)"
