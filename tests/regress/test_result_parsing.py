"""Reading a run's result from its log and exit status.

The logs in logs/ were recorded from Verilator 5.006 runs of the regression
example's testbench and of examples/crc32 (paths shortened), except
error.log, written in the same forms: a plain $error followed by the
testbench's own output, and the "** Error:" form of other simulators.
"""
from pathlib import Path

import pytest

from tavrik.regress import failure_summary, group_failures, parse_log
from tavrik.regress.result import RunResult

LOGS = Path(__file__).resolve().parent / "logs"
SIGABRT, SIGSEGV = -6, -11


def result(log, exit_status, **fields):
    text = (LOGS / log).read_text() if log else ""
    return RunResult.from_log(text, name=fields.pop("name", log or "run"), command=["tb"], workdir=Path("/runs/x"),
                              log_path=Path("/runs/x/run.log"), exit_status=exit_status, wall_s=1.5, **fields)


# (log, exit status, verdict, severities, first error)
CASES = [
    ("pass.log", 0, "passed", [], ""),
    ("tavrik_failure.log", SIGABRT, "failed", ["error"],
     "tavrik: request 22 (FUNC_CALL_TYPE_ATTR 'check') failed: "
     "CrcMismatch: message 20 (42 bytes): unit d6622120, zlib 9d8633cc"),
    ("tavrik_failure_nested.log", SIGABRT, "failed", ["error"],
     "tavrik: request 5 (FUNC_CALL_TYPE_ATTR 'check') failed: ValueError: message 3: unit 2023a256"),
    ("import_failure.log", SIGABRT, "failed", ["error"],
     "tavrik: request 1 (FUNC_CALL_TYPE_IMPORT) failed: ModuleNotFoundError: No module named 'crc32_scoreboard'"),
    # Verilator 5.006 prints a $fatal as %Error.
    ("fatal.log", SIGABRT, "failed", ["error"], "crc32_tb: FAILED"),
    ("error.log", 1, "failed", ["error", "error"], "scoreboard: 3 packets lost"),
    # A clean log with a failing exit status, or a signal and no report.
    ("pass.log", 3, "failed", [], "exit status 3: - /home/user/tavrik/examples/regression/crc32_regress_tb.sv:81: "
     "Verilog $finish"),
    ("pass.log", SIGSEGV, "crashed", [], "ended by SIGSEGV: - /home/user/tavrik/examples/regression/"
     "crc32_regress_tb.sv:81: Verilog $finish"),
]


@pytest.mark.parametrize("log, exit_status, verdict, severities, first_error", CASES)
def test_verdict_reports_and_first_error(log, exit_status, verdict, severities, first_error):
    run = result(log, exit_status)
    assert run.verdict == verdict
    assert run.passed == (verdict == "passed")
    assert [r.severity for r in run.reports] == severities
    assert run.first_error == first_error


def test_a_timeout_is_reported_as_such_whatever_the_log_says():
    run = result("tavrik_failure.log", SIGSEGV, timed_out=True, timeout_s=30.0)
    assert (run.verdict, run.first_error) == ("timeout", "timeout after 30 s")
    assert run.describe().startswith("run tavrik_failure.log timeout (killed at its timeout of 30 s, 1.5 s)")


def test_a_failed_request_keeps_its_exception_and_traceback_and_nothing_after():
    reports, failures = parse_log((LOGS / "tavrik_failure_nested.log").read_text())
    (failure,) = failures
    assert failure.request == "request 5 (FUNC_CALL_TYPE_ATTR 'check')"
    assert failure.status == "STATUS_CODE_EXCEPTION"
    assert failure.message == "ValueError: message 3: unit 2023a256\nexpected 2023a256"
    assert failure.traceback.splitlines() == [
        "At:",
        "  /home/user/models/crc32_scoreboard.py(7): _compare",
        "  /home/user/models/crc32_scoreboard.py(11): check",
    ]
    # Verilator's "Verilog $stop" echo is neither part of it nor a report.
    assert reports[0].text.endswith("crc32_scoreboard.py(11): check")
    assert len(reports) == 1


def test_an_exception_at_top_level_has_no_traceback():
    (failure,) = parse_log((LOGS / "import_failure.log").read_text())[1]
    assert (failure.exception, failure.traceback) == ("ModuleNotFoundError: No module named 'crc32_scoreboard'", "")


def test_a_plain_report_takes_only_its_line():
    reports, failures = parse_log((LOGS / "error.log").read_text())
    assert [r.text for r in reports] == ["tb.sv:40: Assertion failed in TOP.tb: scoreboard: 3 packets lost",
                                         "tb.sv(52): late response to request 7"]
    assert failures == []


def test_the_failure_message_holds_the_sv_error_the_traceback_and_the_log():
    text = result("tavrik_failure.log", SIGABRT).describe()
    assert text.splitlines()[0] == "run tavrik_failure.log failed (ended by SIGABRT, 1.5 s)"
    assert "SystemVerilog error: tavrik_engine.svh:250: Assertion failed in TOP.tavrik_pkg.tavrik.report: " \
           "tavrik: request 22" in text
    assert "At:\n  /home/user/tavrik/examples/regression/crc32_scoreboard.py(14): check" in text
    assert text.endswith("log: /runs/x/run.log")


def test_one_fault_hit_by_many_seeds_makes_one_group():
    text = (LOGS / "tavrik_failure.log").read_text()
    other_seed = text.replace("request 22", "request 31").replace("message 20 (42 bytes): unit d6622120, zlib 9d8633cc",
                                                                  "message 7 (3 bytes): unit 0badf00d, zlib 1234abcd")
    runs = [RunResult.from_log(t, name=n, command=["tb"], workdir=Path("/r") / n, log_path=Path("/r") / n / "run.log",
                               exit_status=SIGABRT, wall_s=1.0) for n, t in (("seed13", text), ("seed4", other_seed))]
    runs += [result("fatal.log", SIGABRT, name="seed9"), result("pass.log", 0, name="seed1")]
    groups = group_failures(runs)
    assert [[r.name for r in group] for group in groups.values()] == [["seed13", "seed4"], ["seed9"]]
    summary = failure_summary(runs).splitlines()
    assert summary[0] == "4 runs, 3 failed, 2 distinct first error(s):"
    assert summary[1].startswith("  2 x tavrik: request 22 (FUNC_CALL_TYPE_ATTR 'check') failed: CrcMismatch")
    assert summary[2] == "      runs: seed13, seed4"
