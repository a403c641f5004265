#!/usr/bin/env bash
# Runs the verilated tavrik_pkg test. Beyond its exit code, checks that the one
# failure the test leaves to the package's default reporting (an eval of 1/0)
# reached $error with its status and Python text, and that the failures sent
# under the other severities reached $warning and $info, or nothing. The error
# limit lets the run go on after that one $error; a second one stops it.
#
#   run_sv_test.sh TEST_BINARY [plusargs...]
#   run_sv_test.sh --fatal TEST_BINARY    a failure reported through $fatal
#                                         must end the run, with a failing status
#   run_sv_test.sh --final-check TEST_BINARY
#                                         tavrik::final_check must end a run
#                                         whose error limit let it go on past an
#                                         $error, with a failing status
set -u
fatal=0
final_check=0
if [ "${1:-}" = "--fatal" ]; then
  fatal=1
  shift
elif [ "${1:-}" = "--final-check" ]; then
  final_check=1
  shift
fi
if [ $# -lt 1 ]; then
  echo "usage: $0 [--fatal | --final-check] TEST_BINARY [plusargs...]" >&2
  exit 2
fi
bin=$1
shift

if [ $final_check -eq 1 ]; then
  out=$("$bin" +final_check_only +verilator+error+limit+10 2>&1)
  rc=$?
  printf '%s\n' "$out"
  status=0
  if [ $rc -eq 0 ]; then
    echo "run_sv_test: the run ended with a zero exit status after final_check found an error"
    status=1
  fi
  if ! grep -q "final_check let a run without errors go on" <<<"$out"; then
    echo "run_sv_test: final_check ended a run whose only failure was a warning"
    status=1
  fi
  if ! grep -q "%\(Error\|Fatal\): .*tavrik: 1 failure(s) were reported as errors" <<<"$out"; then
    echo "run_sv_test: final_check did not report the error through \$fatal"
    status=1
  fi
  if grep -q "still running after final_check\|^FAIL:" <<<"$out"; then
    echo "run_sv_test: the run went on after final_check, or a check failed"
    status=1
  fi
  exit $status
fi

failure_line() {  # the report of the failed eval of $1
  printf '%s' "tavrik: request [0-9]* (FUNC_CALL_TYPE_EVAL '$1') failed with STATUS_CODE_EXCEPTION: "
}

if [ $fatal -eq 1 ]; then
  out=$("$bin" +fatal_only 2>&1)
  rc=$?
  printf '%s\n' "$out"
  status=0
  if [ $rc -eq 0 ]; then
    echo "run_sv_test: the run went on to a zero exit status after \$fatal"
    status=1
  fi
  # Verilator 5.006 prints $fatal as %Error, later releases as %Fatal.
  if ! grep -q "%\(Error\|Fatal\): .*$(failure_line severity_fatal)NameError: name 'severity_fatal' is not defined" <<<"$out"; then
    echo "run_sv_test: the failure was not reported through \$fatal"
    status=1
  fi
  if grep -q "still running after the fatal failure" <<<"$out"; then
    echo "run_sv_test: the run went on after \$fatal"
    status=1
  fi
  exit $status
fi

out=$("$bin" +verilator+error+limit+2 "$@" 2>&1)
rc=$?
printf '%s\n' "$out"

status=0
if [ $rc -ne 0 ]; then
  echo "run_sv_test: the test exited with $rc"
  status=1
fi
expect() {  # pattern, what
  if ! grep -q -e "$1" <<<"$out"; then
    echo "run_sv_test: $2"
    status=1
  fi
}
expect "%Error: .*$(failure_line 1/0)ZeroDivisionError: division by zero" \
  "the failed eval of 1/0 was not reported through \$error"
expect "%Warning: .*$(failure_line severity_warning)NameError" \
  "the failure under REPORT_WARNING was not reported through \$warning"
expect "-Info: .*$(failure_line severity_info)NameError" \
  "the failure under REPORT_INFO was not reported through \$info"
expect "%Warning: .*tavrik: value 'severity_package' (PARAM_TYPE_STRING) is not an integer" \
  "the package's own failure under REPORT_WARNING was not reported through \$warning"
if grep -q "severity_silent" <<<"$out"; then
  echo "run_sv_test: the failure under REPORT_SILENT was reported"
  status=1
fi
expect "^tavrik_sv_test: [0-9]* passed, 0 failed" "no passing summary"
exit $status
