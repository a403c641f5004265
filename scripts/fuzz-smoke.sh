#!/usr/bin/env bash
# A bounded fuzzing run of the request boundary (fuzz/): builds the fuzzer
# with clang-14 (libFuzzer, ASan, UBSan) in build-fuzz/, makes a fresh seed
# corpus, fuzzes for FUZZ_SECONDS (default 45), then replays the corpus with
# leak checks; then the same in caller serving mode (TAVRIK_SERVE=caller),
# fuzzing for FUZZ_CALLER_SECONDS (default 20) on the corpus grown so far
# (about two minutes in all). Any crash, sanitizer report, leak or
# input slower than FUZZ_TIMEOUT seconds fails the run.
# A long run, keeping its corpus:
#   FUZZ_SECONDS=36000 FUZZ_CORPUS=fuzz-corpus nice -n 19 bash scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-45}
caller_seconds=${FUZZ_CALLER_SECONDS:-20}
timeout=${FUZZ_TIMEOUT:-20}
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")

echo "=== ${build}: configure and build the fuzzer"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIK_BUILD_FUZZERS=ON -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrik_request_fuzzer tavrik_fuzz_seeds

corpus=${FUZZ_CORPUS:-}
if [ -z "$corpus" ]; then
  corpus=$(mktemp -d)
  trap 'rm -rf "$corpus"' EXIT
fi
mkdir -p "$corpus"
"$build/fuzz/tavrik_fuzz_seeds" "$corpus"

# Leaks count here (unlike the test suite's ASan run). LeakSanitizer looks
# at every input that ends with more allocations than frees, which the
# interpreter's caches make most of them: fuzzing runs about 15 times faster
# without it. So the run has two phases: fuzzing with leak checks off, then
# every input of the corpus (each one reached new code) once more with them
# on. The interpreter's own allocations at start and exit are not the
# library's: suppressed below. So is pybind11's: it keeps a word of its
# module-local data (local_internals) reachable only through the
# interpreter's internals, and an engine restart (a new interpreter after a
# shutdown) leaves the old word behind, 8 bytes per restart.
suppressions="$build/fuzz/lsan.supp"
printf 'leak:Py_InitializeFromConfig\nleak:_PyImport_\nleak:Py_FinalizeEx\nleak:pybind11::detail::local_internals::local_internals\n' \
  > "$suppressions"
export LSAN_OPTIONS=suppressions=$suppressions:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
asan=abort_on_error=1:allocator_may_return_null=1

artifacts="$build/fuzz/artifacts/"
mkdir -p "$artifacts"
fuzz() {
  (cd "$build/fuzz" && ./tavrik_request_fuzzer -timeout="$timeout" -rss_limit_mb=4096 \
    -dict="$root/fuzz/tavrik.dict" -artifact_prefix="$artifacts" -print_final_stats=1 "$@" "$corpus")
}

for mode in thread caller; do
  mode_seconds=$seconds
  if [ "$mode" = caller ]; then mode_seconds=$caller_seconds; fi
  echo "=== fuzzing for ${mode_seconds} s, requests served in ${mode} mode"
  TAVRIK_SERVE=$mode ASAN_OPTIONS=$asan:detect_leaks=0 fuzz -max_total_time="$mode_seconds" -detect_leaks=0
  echo "=== every corpus input again, with leak checks, ${mode} mode"
  TAVRIK_SERVE=$mode ASAN_OPTIONS=$asan:detect_leaks=1 fuzz -runs=0 -detect_leaks=1
done
echo "=== fuzzing passed"
