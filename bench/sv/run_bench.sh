#!/usr/bin/env bash
# One run, two figures: the engine benchmark's in-process C++ round trip of a
# trivial request (bench/engine, BM_RoundTrip, threads unpinned) and the same
# request sent by a SystemVerilog testbench through tavrik_pkg under Verilator
# (bench/sv). Prints both and their ratio; the target is at most 1.5.
#
#   bench/sv/run_bench.sh [+requests=N] [+repetitions=R]
#
# Environment: TAVRIK_BUILD_DIR (default <repo>/build), JOBS (default 2).
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(cd "$here/../.." && pwd)
build=${TAVRIK_BUILD_DIR:-$repo/build}
jobs=${JOBS:-2}
python=/usr/bin/python3.11

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
fi
cmake --build "$build" --target engine_bench tavrik_sv_bench -j "$jobs"

json=$(mktemp)
trap 'rm -f "$json"' EXIT

echo "== engine benchmark (C++, in process) =="
"$build/bench/engine/engine_bench" --benchmark_filter=RoundTrip --requests=0 \
  --benchmark_out="$json" --benchmark_out_format=json
cpp_ns=$("$python" - "$json" <<'PY'
import json, sys
scale = {"ns": 1.0, "us": 1e3, "ms": 1e6, "s": 1e9}
runs = json.load(open(sys.argv[1]))["benchmarks"]
for run in runs:
    if run.get("aggregate_name") == "median" and run["run_name"].startswith("BM_RoundTrip/placement:0"):
        print(run["real_time"] * scale[run["time_unit"]])
        break
else:
    sys.exit("no median of BM_RoundTrip/placement:0 in the engine benchmark's output")
PY
)

echo
echo "== package benchmark (SystemVerilog under Verilator) =="
sv_out=$(cd "$here" && "$build/bench/sv/verilated/tavrik_sv_bench" "$@" 2>/dev/null)
printf '%s\n' "$sv_out" | grep -v round_trip_median_ns
sv_ns=$(printf '%s\n' "$sv_out" | sed -n 's/.*round_trip_median_ns=\([0-9.]*\).*/\1/p')
if [ -z "$sv_ns" ]; then
  echo "run_bench: the package benchmark printed no figure" >&2
  exit 1
fi

echo
"$python" - "$cpp_ns" "$sv_ns" <<'PY'
import sys
cpp, sv = float(sys.argv[1]), float(sys.argv[2])
ratio = sv / cpp
print(f"C++ round trip (median, unpinned): {cpp:10.1f} ns/request")
print(f"SV package round trip (median):    {sv:10.1f} ns/request")
print(f"ratio SV / C++: {ratio:.2f} (target <= 1.5): {'met' if ratio <= 1.5 else 'NOT met'}")
PY
