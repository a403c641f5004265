#!/usr/bin/env bash
# Verilates an example testbench against an installed Tavrik the way a user
# does: with nothing but what `tavrik-config --verilator-args` prints.
#
#   scripts/verilate-example.sh TAVRIK_CONFIG EXAMPLE_DIR OBJ_DIR
#
# EXAMPLE_DIR holds NAME_tb.sv (NAME is the directory's name) and the other
# .sv files it needs; the executable is OBJ_DIR/NAME_tb. Environment:
# VERILATOR (default verilator; tavrik-config is asked for that one's flags),
# JOBS (default: the number of CPUs). Used by the packaging test and the
# clean-machine test, outside and inside a chroot.
set -euo pipefail
if [ $# -ne 3 ]; then
  echo "usage: $0 TAVRIK_CONFIG EXAMPLE_DIR OBJ_DIR" >&2
  exit 2
fi
config=$1 example=$(cd "$2" && pwd) obj=$3
name=$(basename "$example")
verilator=${VERILATOR:-verilator}
if [ ! -f "$example/${name}_tb.sv" ]; then
  echo "verilate-example: no $example/${name}_tb.sv" >&2
  exit 2
fi
sources=()
for f in "$example"/*.sv; do
  [ "$f" = "$example/${name}_tb.sv" ] || sources+=("$f")
done
sources+=("$example/${name}_tb.sv")
args=$("$config" --verilator "$verilator" --verilator-args)
# Word splitting of the command's output is what a user's shell does.
# shellcheck disable=SC2086
exec "$verilator" --binary -j "${JOBS:-$(nproc)}" --Mdir "$obj" --top-module "${name}_tb" -o "${name}_tb" \
  $args "${sources[@]}"
