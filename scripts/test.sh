#!/usr/bin/env bash
# The whole test suite, from a fresh clone: installs what is missing, then
# builds and runs the tests three times — a plain build, AddressSanitizer +
# UndefinedBehaviorSanitizer, and ThreadSanitizer for the thread kit and the
# channel. Any failure or sanitizer report fails the run.
set -euo pipefail
cd "$(dirname "$0")/.."

bash scripts/install-deps.sh

jobs=$(nproc)

run_suite() {
  local dir=$1; shift
  echo "=== ${dir}: configure and build"
  cmake -S . -B "$dir" -DCMAKE_BUILD_TYPE=RelWithDebInfo "$@" >/dev/null
  cmake --build "$dir" -j"$jobs"
  echo "=== ${dir}: test"
  (cd "$dir" && ctest --output-on-failure --timeout 300 -j"$jobs")
}

# Python keeps much of its memory until exit by design; leak reports of the
# embedded interpreter would drown real findings, so only errors count here.
export ASAN_OPTIONS=detect_leaks=0:abort_on_error=1:halt_on_error=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1

run_suite build
bash scripts/test-packaging.sh build
run_suite build-asan -DTAVRIK_SANITIZER=address -DTAVRIK_BUILD_BENCH=OFF
run_suite build-tsan -DTAVRIK_SANITIZER=thread -DTAVRIK_BUILD_BENCH=OFF

bash scripts/fuzz-smoke.sh
echo "=== all suites passed"
