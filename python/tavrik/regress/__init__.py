"""Regressions: build a Verilator testbench once, run it many times, here or
on a Dask cluster, and read what each run came to.

    from tavrik import regress

    tb = regress.build(["dut.sv", "tb.sv"], top="tb", options=["--timing"])
    requests = [tb.request(f"seed{s}", "runs", seed=s, timeout_s=300) for s in range(100)]
    results = regress.run_all(requests, jobs=4)          # or scheduler="tcp://host:8786"
    print(regress.failure_summary(results))

The pytest plugin (:mod:`tavrik.regress.plugin`) runs the same through
pytest, pytest-xdist and Dask; docs/regressions.md tells both.
"""

from __future__ import annotations

from concurrent.futures import ThreadPoolExecutor, as_completed
from pathlib import Path
from typing import Callable, Iterator, List, Optional, Sequence

from tavrik.regress.testbench import BuildError, Testbench, build
from tavrik.regress.farm import SCHEDULER_ENV, DaskRunner, scheduler_address
from tavrik.regress.report import failure_summary, group_failures, progress_line
from tavrik.regress.result import Report, RunResult, TavrikFailure, parse_log
from tavrik.regress.run import RunRequest, execute

__all__ = [
    "build", "Testbench", "BuildError", "RunRequest", "RunResult", "Report", "TavrikFailure", "execute",
    "parse_log", "run_all", "progress_line", "failure_summary", "group_failures", "DaskRunner",
    "scheduler_address", "SCHEDULER_ENV",
]


def _finished(requests: Sequence[RunRequest], jobs: int, scheduler: Optional[str]) -> Iterator[RunResult]:
    if scheduler is not None:
        with DaskRunner(scheduler) as runner:
            yield from runner.run_all(requests)
        return
    # Threads are enough: each only waits on its simulator's process.
    with ThreadPoolExecutor(max_workers=max(1, jobs)) as pool:
        for future in as_completed([pool.submit(execute, request) for request in requests]):
            yield future.result()


def run_all(requests: Sequence[RunRequest], *, jobs: int = 1, scheduler: Optional[str] = None,
            progress: Optional[Callable[[str], None]] = print) -> List[RunResult]:
    """Runs every request, `jobs` at a time here, or all at once on the Dask
    scheduler given (or named by $TAVRIK_DASK_SCHEDULER); calls `progress`
    with a line per finished run. The results are in the requests' order.
    """
    scheduler = scheduler_address(scheduler)
    by_workdir = {}
    for done, result in enumerate(_finished(requests, jobs, scheduler), 1):
        by_workdir[Path(result.workdir)] = result
        if progress is not None:
            progress(progress_line(result, done, len(requests)))
    return [by_workdir[Path(request.workdir)] for request in requests]
