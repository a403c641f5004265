"""The pytest plugin, run by pytester over the stand-in Verilator's
testbench replaying recorded logs: a failed run fails its test with the
SystemVerilog error and the Python traceback in the JUnit XML, the verbose
line gives verdict and time, and the summary groups the failures."""
import xml.etree.ElementTree as ElementTree

from conftest import LOGS

TEST_FILE = """
import pytest

@pytest.fixture(scope="session")
def tb(tavrik_build):
    return tavrik_build(**{options!r})

@pytest.mark.parametrize("seed", [1, 2, 3])
def test_seed(tb, seed):
    if seed == 1:
        tb.run(seed=seed)
    else:
        tb.run(seed=seed, plusargs=["+log={log}", "+signal=ABRT"])

def test_unchecked(tb):
    result = tb.run(plusargs=["+exit=3"], check=False)
    assert result.verdict == "failed" and result.exit_status == 3
"""


def test_failed_runs_fail_their_tests_with_error_and_traceback(pytester, stand_in):
    options = {name: [str(s) for s in value] if name == "sources" else str(value)
               for name, value in stand_in.build_options().items()}
    pytester.makepyfile(test_regression=TEST_FILE.format(options=options,
                                                         log=LOGS / "tavrik_failure.log"))
    junit = pytester.path / "results.xml"
    result = pytester.runpytest("-p", "tavrik.regress.plugin", "-v", f"--junitxml={junit}",
                                f"--tavrik-runs={pytester.path / 'runs'}")
    result.assert_outcomes(passed=2, failed=2)
    result.stdout.fnmatch_lines([
        "*test_seed?1? PASSED ?.? s*",
        "*test_seed?2? FAILED ?.? s*",
        "*tavrik failures by first error*",
        "2 x tavrik: request 22 (* 'check') failed: CrcMismatch: message 20 (42 bytes): unit *, zlib *",
        "*test_seed?2?*(log: *runs/test_regression.test_seed-2/run.log)",
        "*test_seed?3?*(log: *runs/test_regression.test_seed-3/run.log)",
    ])
    # Built once for the session.
    assert len(stand_in.builds()) == 1
    cases = {case.get("name"): case for case in ElementTree.parse(junit).getroot().iter("testcase")}
    text = cases["test_seed[2]"].find("failure").text
    assert "SystemVerilog error: " in text and "CrcMismatch: message 20" in text
    assert "At:\n  /home/user/tavrik/examples/regression/crc32_scoreboard.py(14): check" in text
    # The seed reached the testbench, and each run had its own directory.
    assert "ran +seed=3 +verilator+seed+3 +log=" in (pytester.path / "runs" / "test_regression.test_seed-3" /
                                                     "run.log").read_text()
    properties = {p.get("name"): p.get("value") for p in cases["test_seed[1]"].iter("property")}
    assert properties["tavrik_verdict"] == "passed" and properties["tavrik_log"].endswith("run.log")
