#!/usr/bin/env bash
# Builds libtavrik.so (if it is not up to date), verilates an example testbench
# and runs it from the example's directory, where its Python model lives.
#
#   examples/run_example.sh [NAME] [PLUSARGS...]     NAME defaults to crc32
#
# Environment: TAVRIK_BUILD_DIR (default <repo>/build), TAVRIK_LIB_DIR (the
# directory of libtavrik.so; default <build>/cpp), JOBS (default 2),
# VERILATOR (the Verilator to use; default verilator), TAVRIK_VERILATOR_SUFFIX
# (appended to the example's object directory, one per Verilator),
# TAVRIK_SKIP_BUILD=1 (neither install-deps.sh nor the library's build: the
# example tests set it, as ctest runs them after the build).
# The exit status is the testbench's: non-zero on a mismatch.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
repo=$(dirname "$here")
name=crc32
if [ $# -gt 0 ] && [ "${1#+}" = "$1" ]; then
  name=$1
  shift
fi
example=$here/$name
if [ ! -f "$example/${name}_tb.sv" ] && [ "$name" != regression ]; then
  echo "run_example: no example '$name' (expected $example/${name}_tb.sv)" >&2
  exit 2
fi
build=${TAVRIK_BUILD_DIR:-$repo/build}
jobs=${JOBS:-2}

if [ "${TAVRIK_SKIP_BUILD:-0}" != 1 ]; then
  # Everything the example needs, on a fresh machine too (only what is missing).
  bash "$repo/scripts/install-deps.sh"
  if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake -S "$repo" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo
  fi
  cmake --build "$build" --target tavrik -j "$jobs"
fi
lib_dir=${TAVRIK_LIB_DIR:-$build/cpp}
if [ ! -f "$lib_dir/libtavrik.so" ]; then
  echo "run_example: $lib_dir/libtavrik.so was not built" >&2
  exit 1
fi
# The regression example runs many simulations its own way, with this
# library.
if [ "$name" = regression ]; then
  TAVRIK_BUILD_DIR=$build TAVRIK_LIB_DIR=$lib_dir JOBS=$jobs exec bash "$here/regression/run.sh" "$@"
fi

verilator=${VERILATOR:-verilator}
# What this Verilator needs beyond the package and the library.
flags_text=$(PYTHONPATH="$repo/python" /usr/bin/python3 -m tavrik_config.verilator "$verilator")
verilator_flags=()
[ -z "$flags_text" ] || mapfile -t verilator_flags <<<"$flags_text"

obj=$build/examples/$name${TAVRIK_VERILATOR_SUFFIX:-}
mkdir -p "$obj"
sources=("$repo/sv/tavrik_pkg.sv")
for f in "$example"/*.sv; do
  [ "$f" = "$example/${name}_tb.sv" ] || sources+=("$f")
done
sources+=("$example/${name}_tb.sv")
"$verilator" --binary --timing -j "$jobs" "${verilator_flags[@]}" --Mdir "$obj" --top-module "${name}_tb" -o "${name}_tb" \
  -I"$repo/sv" "${sources[@]}" -LDFLAGS "-L$lib_dir -Wl,-rpath,$lib_dir -ltavrik -Wl,-u,tavrik_answer_sv_call" >"$obj.log" 2>&1 || {
  cat "$obj.log" >&2
  echo "run_example: verilator failed (log: $obj.log)" >&2
  exit 1
}

cd "$example"
set +e
"$obj/${name}_tb" "$@"
status=$?
set -e
if [ $status -ne 0 ]; then
  echo "run_example: $name exited with status $status" >&2
fi
exit $status
