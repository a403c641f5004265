# The setup the peer benchmarks share, sourced by run_peer_bench.sh and
# run_peer_call.sh with their arguments: the build directory (TAVRIK_BUILD_DIR,
# or a first argument that is not a plusarg), libtavrik.so built there from
# this tree, and the settings every run takes from the environment.
#
# Sets: here (bench/sv), repo, build, jobs, rounds, python, peer (bench/sv/peer),
# libdir (libtavrik.so's folder), plusargs (the arguments left: plusargs for
# the simulations). `bench_name` (the sourcing script's name, for messages)
# must be set before.

here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
repo=$(cd "$here/../.." && pwd)
build=${TAVRIK_BUILD_DIR:-$repo/build}
if [ $# -gt 0 ] && [ "${1#+}" = "$1" ]; then
  build=$1
  shift
fi
build=$(mkdir -p "$build" && cd "$build" && pwd)
plusargs=("$@")
jobs=${JOBS:-2}
rounds=${ROUNDS:-3}
python=/usr/bin/python3.11
peer=$here/peer

if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=Release -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_BENCH=OFF
fi
cmake --build "$build" --target tavrik -j "$jobs"
# Not one a peer benchmark left under its own output folder.
lib=$(find "$build" -name libtavrik.so -not -path "$build/peer-*/*" -print -quit)
[ -n "$lib" ] || { echo "$bench_name: no libtavrik.so under $build" >&2; exit 1; }
libdir=$(dirname "$lib")
