#!/usr/bin/env bash
# A bounded fuzzing run of the request boundary (fuzz/): builds the fuzzer
# with clang-14 (libFuzzer, ASan, UBSan) in build-fuzz/, makes a fresh seed
# corpus, fuzzes for FUZZ_SECONDS (default 45), then replays the corpus with
# leak checks; then the same in caller serving mode (TAVRIK_SERVE=caller),
# fuzzing for FUZZ_CALLER_SECONDS (default 20) on the corpus grown so far
# (about two minutes in all). Then the field road's fuzzer
# (tavrik_field_fuzzer) the same way, on a corpus of its own: FUZZ_FIELD_SECONDS
# (default 20) in thread mode, FUZZ_FIELD_CALLER_SECONDS (default 10) in
# caller mode, each followed by its leak-checked replay (about a minute more).
# Any crash, sanitizer report, leak or input slower than FUZZ_TIMEOUT seconds
# fails the run.
# A long run, keeping its corpora:
#   FUZZ_SECONDS=36000 FUZZ_CORPUS=fuzz-corpus FUZZ_FIELD_CORPUS=fuzz-field-corpus \
#     nice -n 19 bash scripts/fuzz-smoke.sh
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)

seconds=${FUZZ_SECONDS:-45}
caller_seconds=${FUZZ_CALLER_SECONDS:-20}
field_seconds=${FUZZ_FIELD_SECONDS:-20}
field_caller_seconds=${FUZZ_FIELD_CALLER_SECONDS:-10}
timeout=${FUZZ_TIMEOUT:-20}
build=$(realpath -m "${FUZZ_BUILD_DIR:-build-fuzz}")

echo "=== ${build}: configure and build the fuzzer"
CC=clang-14 CXX=clang++-14 cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTAVRIK_BUILD_FUZZERS=ON -DTAVRIK_BUILD_TESTS=OFF -DTAVRIK_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j"$(nproc)" --target tavrik_request_fuzzer tavrik_field_fuzzer tavrik_fuzz_seeds

# Corpora not named are made for this run and removed after it.
scratch=()
trap 'rm -rf "${scratch[@]}"' EXIT
corpus_dir() {
  if [ -n "$1" ]; then
    mkdir -p "$1"
    echo "$1"
  else
    mktemp -d
  fi
}
corpus=$(corpus_dir "${FUZZ_CORPUS:-}")
field_corpus=$(corpus_dir "${FUZZ_FIELD_CORPUS:-}")
[ -n "${FUZZ_CORPUS:-}" ] || scratch+=("$corpus")
[ -n "${FUZZ_FIELD_CORPUS:-}" ] || scratch+=("$field_corpus")
"$build/fuzz/tavrik_fuzz_seeds" "$corpus" "$field_corpus"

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
# fuzz <fuzzer> <corpus> <libFuzzer options...>
fuzz() {
  local fuzzer=$1 inputs=$2
  shift 2
  (cd "$build/fuzz" && "./$fuzzer" -timeout="$timeout" -rss_limit_mb=4096 \
    -artifact_prefix="$artifacts" -print_final_stats=1 "$@" "$inputs")
}

# fuzz_both_modes <fuzzer> <corpus> <thread seconds> <caller seconds> <libFuzzer options...>
fuzz_both_modes() {
  local fuzzer=$1 inputs=$2 thread_seconds=$3 caller_seconds=$4
  shift 4
  for mode in thread caller; do
    mode_seconds=$thread_seconds
    if [ "$mode" = caller ]; then mode_seconds=$caller_seconds; fi
    echo "=== ${fuzzer}: fuzzing for ${mode_seconds} s, requests served in ${mode} mode"
    TAVRIK_SERVE=$mode ASAN_OPTIONS=$asan:detect_leaks=0 \
      fuzz "$fuzzer" "$inputs" "$@" -max_total_time="$mode_seconds" -detect_leaks=0
    echo "=== ${fuzzer}: every corpus input again, with leak checks, ${mode} mode"
    TAVRIK_SERVE=$mode ASAN_OPTIONS=$asan:detect_leaks=1 fuzz "$fuzzer" "$inputs" "$@" -runs=0 -detect_leaks=1
  done
}

fuzz_both_modes tavrik_request_fuzzer "$corpus" "$seconds" "$caller_seconds" -dict="$root/fuzz/tavrik.dict"
fuzz_both_modes tavrik_field_fuzzer "$field_corpus" "$field_seconds" "$field_caller_seconds"
echo "=== fuzzing passed"
