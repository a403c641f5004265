#!/usr/bin/env bash
# Runs the verilated tavrik_pkg test. Beyond its exit code, checks that the one
# failure the test leaves to the package's default reporting (an eval of 1/0)
# reached $error with its status and Python text. The error limit lets the run
# go on after that one $error; a second one stops it.
set -u
if [ $# -lt 1 ]; then
  echo "usage: $0 TEST_BINARY [plusargs...]" >&2
  exit 2
fi
bin=$1
shift

out=$("$bin" +verilator+error+limit+2 "$@" 2>&1)
rc=$?
printf '%s\n' "$out"

status=0
if [ $rc -ne 0 ]; then
  echo "run_sv_test: the test exited with $rc"
  status=1
fi
if ! grep -q "%Error: .*tavrik: request [0-9]* (FUNC_CALL_TYPE_EVAL '1/0') failed with STATUS_CODE_EXCEPTION: ZeroDivisionError: division by zero" <<<"$out"; then
  echo "run_sv_test: the failed eval of 1/0 was not reported through \$error"
  status=1
fi
if ! grep -q "^tavrik_sv_test: [0-9]* passed, 0 failed" <<<"$out"; then
  echo "run_sv_test: no passing summary"
  status=1
fi
exit $status
