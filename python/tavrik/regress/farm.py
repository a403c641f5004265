"""Runs on a Dask cluster: each run is one task, executed by a worker with
:func:`tavrik.regress.run.execute`, and its result comes back as a local
run's does.

Tavrik starts no scheduler and no worker: the address is that of a running
Dask scheduler (``dask scheduler``, or one that dask-jobqueue started on a
farm). The workers run the built testbench where the build put it and write
each run's directory where the request names it, so both must be on a
filesystem that the workers share with the machine that submits.
"""

from __future__ import annotations

import os
from typing import Iterable, Iterator, Optional

from tavrik.regress.result import RunResult
from tavrik.regress.run import RunRequest, execute

SCHEDULER_ENV = "TAVRIK_DASK_SCHEDULER"


def scheduler_address(option: Optional[str] = None) -> Optional[str]:
    """The address given, else $TAVRIK_DASK_SCHEDULER, else None (run here)."""
    return option or os.environ.get(SCHEDULER_ENV) or None


class DaskRunner:
    """A client of the scheduler at `address`, closed by :meth:`close` or at
    the end of a with block."""

    def __init__(self, address: str, timeout_s: float = 60.0):
        try:
            from distributed import Client
        except ImportError as error:
            raise RuntimeError("runs on Dask need the distributed package: pip install tavrik[regress]") from error
        self.address = address
        self._client = Client(address, timeout=f"{timeout_s}s", set_as_default=False)

    def run(self, request: RunRequest) -> RunResult:
        """Runs one request on a worker and waits for its result."""
        return self._submit(request).result()

    def run_all(self, requests: Iterable[RunRequest]) -> Iterator[RunResult]:
        """Submits every request at once; yields the results as they finish."""
        from distributed import as_completed

        futures = [self._submit(request) for request in requests]
        for future in as_completed(futures):
            yield future.result()

    def _submit(self, request: RunRequest):
        # A key of its own for each submission: the same request submitted
        # twice is two runs, not one result that Dask kept.
        return self._client.submit(execute, request, pure=False,
                                   key=f"tavrik-run-{request.name}-{os.urandom(6).hex()}")

    def close(self) -> None:
        self._client.close()

    def __enter__(self) -> "DaskRunner":
        return self

    def __exit__(self, *exc_info) -> None:
        self.close()
