"""The pytest plugin (entry point ``pytest11``): a fixture that builds a
testbench once per session and runs it from a test; a failed run fails the
test with the SystemVerilog errors and the Python tracebacks in its message,
which ``--junitxml`` carries to CI.

    @pytest.fixture(scope="session")
    def crc_tb(tavrik_build):
        return tavrik_build(["crc.sv", "crc_tb.sv"], top="crc_tb", options=["--timing"])

    @pytest.mark.parametrize("seed", range(20))
    def test_crc(crc_tb, seed):
        crc_tb.run(seed=seed, plusargs=["+messages=50"], timeout_s=120)

With ``--tavrik-dask ADDRESS`` (or $TAVRIK_DASK_SCHEDULER) each run goes to
that Dask scheduler's workers; pytest-xdist's ``-n N`` keeps N runs going at
once, here or there.
"""

from __future__ import annotations

import re
from collections import OrderedDict
from pathlib import Path
from typing import Dict, List, Mapping, Optional, Sequence

import pytest

from tavrik.regress.testbench import Testbench, build
from tavrik.regress.farm import SCHEDULER_ENV, DaskRunner, scheduler_address
from tavrik.regress.result import RunResult
from tavrik.regress.run import execute

# The names of what a run leaves in its test's user_properties: JUnit XML
# shows them, and the controller of pytest-xdist reads them from the report.
RUN_PROPERTY = "tavrik_run"
VERDICT_PROPERTY = "tavrik_verdict"
WALL_PROPERTY = "tavrik_wall_s"
LOG_PROPERTY = "tavrik_log"
FIRST_ERROR_PROPERTY = "tavrik_first_error"
GROUP_PROPERTY = "tavrik_error_group"


def pytest_addoption(parser: pytest.Parser) -> None:
    group = parser.getgroup("tavrik", "Tavrik regressions")
    group.addoption("--tavrik-dask", metavar="ADDRESS", default=None,
                    help=f"run each simulation on the Dask scheduler at ADDRESS (default: ${SCHEDULER_ENV}; "
                    "unset: here)")
    group.addoption("--tavrik-runs", metavar="DIR", default=None,
                    help="the directory under which each run gets its own (default: tavrik-runs in the "
                    "current directory; with Dask, one the workers share)")
    group.addoption("--tavrik-cache", metavar="DIR", default=None,
                    help="the build cache (default: $TAVRIK_REGRESS_CACHE, else ~/.cache/tavrik/regress)")
    group.addoption("--tavrik-timeout", metavar="SECONDS", type=float, default=None,
                    help="the timeout of a run that gives none (default: none)")


class _Session:
    """This pytest process's part: the test running, the Dask client, the
    failures seen for the summary, and the hooks that use them."""

    name = "tavrik-regress-session"

    def __init__(self, config: pytest.Config):
        self.config = config
        self.item: Optional[pytest.Item] = None
        self.runs_of_item = 0
        self._runner: Optional[DaskRunner] = None
        self.failures: Dict[str, List[tuple]] = OrderedDict()

    def execute(self, request) -> RunResult:
        address = scheduler_address(self.config.getoption("tavrik_dask"))
        if address is None:
            return execute(request)
        if self._runner is None:
            self._runner = DaskRunner(address)
        return self._runner.run(request)

    def close(self) -> None:
        if self._runner is not None:
            self._runner.close()
            self._runner = None

    @pytest.hookimpl(hookwrapper=True)
    def pytest_runtest_protocol(self, item: pytest.Item, nextitem):
        self.item, self.runs_of_item = item, 0
        try:
            yield
        finally:
            self.item = None

    def pytest_runtest_logreport(self, report) -> None:
        groups = _properties(report, GROUP_PROPERTY)
        if report.when != "call" or not report.failed or not groups:
            return
        first = _properties(report, FIRST_ERROR_PROPERTY)
        logs = _properties(report, LOG_PROPERTY)
        self.failures.setdefault(groups[0], []).append((report.nodeid, first[0], logs[-1] if logs else ""))

    def pytest_terminal_summary(self, terminalreporter) -> None:
        if not self.failures:
            return
        terminalreporter.section("tavrik failures by first error")
        for tests in sorted(self.failures.values(), key=len, reverse=True):
            terminalreporter.line(f"{len(tests)} x {tests[0][1]}")
            for nodeid, _, log in tests:
                terminalreporter.line(f"    {nodeid}  (log: {log})")


def _session(config: pytest.Config) -> _Session:
    return config.pluginmanager.get_plugin(_Session.name)


def _run_name(item: Optional[pytest.Item], count: int) -> str:
    if item is None:
        return f"run{count}"
    name = re.sub(r"[^A-Za-z0-9_.+=-]+", "-", f"{Path(str(item.path)).stem}.{item.name}").strip("-")
    return name if count == 1 else f"{name}.{count}"


class PytestTestbench:
    """A built testbench whose runs belong to the test that makes them."""

    def __init__(self, testbench: Testbench, session: _Session):
        self.testbench = testbench
        self._session = session

    def run(self, name: Optional[str] = None, *, seed: Optional[int] = None, plusargs: Sequence[str] = (),
            env: Optional[Mapping[str, str]] = None, timeout_s: Optional[float] = None,
            check: bool = True) -> RunResult:
        """Runs the testbench (in --tavrik-runs/NAME; NAME defaults to the
        test's) and fails the test when the run fails, unless check=False."""
        session = self._session
        session.runs_of_item += 1
        config = session.config
        runs_dir = config.getoption("tavrik_runs") or config.invocation_params.dir / "tavrik-runs"
        if timeout_s is None:
            timeout_s = config.getoption("tavrik_timeout")
        request = self.testbench.request(name or _run_name(session.item, session.runs_of_item), runs_dir,
                                         plusargs=plusargs, seed=seed, env=env, timeout_s=timeout_s)
        result = session.execute(request)
        if session.item is not None:
            session.item.user_properties += [
                (RUN_PROPERTY, result.name), (VERDICT_PROPERTY, result.verdict),
                (WALL_PROPERTY, f"{result.wall_s:.3f}"), (LOG_PROPERTY, str(result.log_path))]
            if not result.passed:
                session.item.user_properties += [(FIRST_ERROR_PROPERTY, result.first_error),
                                               (GROUP_PROPERTY, result.error_group)]
        if check and not result.passed:
            pytest.fail(result.describe(), pytrace=False)
        return result


@pytest.fixture(scope="session")
def tavrik_build(pytestconfig: pytest.Config):
    """Builds a testbench once (see tavrik.regress.build for the arguments;
    the cache is --tavrik-cache's) and hands it back for tests to run."""
    session = _session(pytestconfig)

    def build_testbench(sources, top: str, **options) -> PytestTestbench:
        options.setdefault("cache_dir", pytestconfig.getoption("tavrik_cache"))
        return PytestTestbench(build(sources, top, **options), session)

    return build_testbench


def pytest_configure(config: pytest.Config) -> None:
    config.pluginmanager.register(_Session(config), _Session.name)


def pytest_unconfigure(config: pytest.Config) -> None:
    session = _session(config)
    if session is not None:
        session.close()


def _properties(report, name: str) -> List[str]:
    return [value for key, value in getattr(report, "user_properties", ()) if key == name]


def pytest_report_teststatus(report, config: pytest.Config):
    """The verbose line of a test that ran the testbench says its verdict
    and its time: "PASSED 2.1 s", "FAILED (timeout) 60.0 s"."""
    if report.when != "call" or hasattr(report, "wasxfail"):
        return None
    walls = _properties(report, WALL_PROPERTY)
    if not walls:
        return None
    wall = sum(float(w) for w in walls)
    verdicts = [v for v in _properties(report, VERDICT_PROPERTY) if v != "passed"]
    if report.passed:
        return "passed", ".", (f"PASSED {wall:.1f} s", {"green": True})
    if report.failed:
        detail = f" ({verdicts[0]})" if verdicts and verdicts[0] != "failed" else ""
        return "failed", "F", (f"FAILED{detail} {wall:.1f} s", {"red": True})
    return None
