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

status=0
out=
rc=0
run() {  # plusargs: runs the test, keeping and printing its output
  out=$("$bin" "$@" 2>&1)
  rc=$?
  printf '%s\n' "$out"
}
complain() {  # what
  echo "run_sv_test: $1"
  status=1
}
expect() {  # pattern, what: the output must hold the pattern
  grep -q -e "$1" <<<"$out" || complain "$2"
}
refuse() {  # pattern, what: the output must not hold it
  if grep -q -e "$1" <<<"$out"; then complain "$2"; fi
}
failure_line() {  # the report of the failed eval of $1
  printf '%s' "tavrik: request [0-9]* (FUNC_CALL_TYPE_EVAL '$1') failed with STATUS_CODE_EXCEPTION: "
}

if [ $final_check -eq 1 ]; then
  run +final_check_only +verilator+error+limit+10
  [ $rc -ne 0 ] || complain "the run ended with a zero exit status after final_check found an error"
  expect "final_check let a run without errors go on" "final_check ended a run whose only failure was a warning"
  expect "%\(Error\|Fatal\): .*tavrik: 1 failure(s) were reported as errors" \
    "final_check did not report the error through \$fatal"
  refuse "still running after final_check\|^FAIL:" "the run went on after final_check, or a check failed"
  exit $status
fi

if [ $fatal -eq 1 ]; then
  run +fatal_only
  [ $rc -ne 0 ] || complain "the run went on to a zero exit status after \$fatal"
  # Verilator 5.006 prints $fatal as %Error, later releases as %Fatal.
  expect "%\(Error\|Fatal\): .*$(failure_line severity_fatal)NameError: name 'severity_fatal' is not defined" \
    "the failure was not reported through \$fatal"
  refuse "still running after the fatal failure" "the run went on after \$fatal"
  exit $status
fi

run +verilator+error+limit+2 "$@"
[ $rc -eq 0 ] || complain "the test exited with $rc"
expect "%Error: .*$(failure_line 1/0)ZeroDivisionError: division by zero" \
  "the failed eval of 1/0 was not reported through \$error"
expect "%Warning: .*$(failure_line severity_warning)NameError" \
  "the failure under REPORT_WARNING was not reported through \$warning"
expect "-Info: .*$(failure_line severity_info)NameError" \
  "the failure under REPORT_INFO was not reported through \$info"
expect "%Warning: .*tavrik: value 'severity_package' (PARAM_TYPE_STRING) is not an integer" \
  "the package's own failure under REPORT_WARNING was not reported through \$warning"
refuse "severity_silent" "the failure under REPORT_SILENT was reported"
expect "^tavrik_sv_test: [0-9]* passed, 0 failed" "no passing summary"
exit $status
