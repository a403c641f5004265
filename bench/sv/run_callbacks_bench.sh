#!/usr/bin/env bash
# One run, two figures: the round trip of one function callback
# (Python -> SV -> Python) beside that of one ordinary request
# (bench/sv/callbacks_bench.sv).
#
#   bench/sv/run_callbacks_bench.sh [+count=N] [+repetitions=R]
exec "$(dirname "${BASH_SOURCE[0]}")/run_verilated_bench.sh" callbacks_bench "$@"
