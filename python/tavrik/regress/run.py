"""Running a built testbench once: in its own working directory, with its
plusargs and environment, killed at its timeout.

A :class:`RunRequest` holds everything a run needs and nothing tied to the
process that made it, so that it can be sent to a Dask worker as it is:
:func:`execute` runs it wherever it is called.
"""

from __future__ import annotations

import os
import shutil
import signal
import subprocess
import time
from dataclasses import dataclass, field
from pathlib import Path
from typing import Dict, List, Optional

from tavrik.regress.result import RunResult

LOG_NAME = "run.log"
# How long a run killed at its timeout gets to end after SIGTERM before
# SIGKILL: the embedded interpreter may hold the signal off while it runs.
_TERM_GRACE_S = 5.0


@dataclass(frozen=True)
class RunRequest:
    """One run: the command, the working directory it gets to itself (made
    empty first), the variables added to the environment of the process that
    runs it, and the timeout in seconds (None: none)."""

    name: str
    command: List[str]
    workdir: Path
    env: Dict[str, str] = field(default_factory=dict)
    timeout_s: Optional[float] = None
    seed: Optional[int] = None


def _kill_group(process: subprocess.Popen) -> None:
    """Ends the run and whatever it started (its own process group): SIGTERM,
    then SIGKILL for whatever is left once the run ended or the grace
    passed."""
    try:
        os.killpg(process.pid, signal.SIGTERM)
    except ProcessLookupError:
        pass
    try:
        process.wait(timeout=_TERM_GRACE_S)
    except subprocess.TimeoutExpired:
        pass
    try:
        os.killpg(process.pid, signal.SIGKILL)
    except ProcessLookupError:
        pass
    process.wait()


def execute(request: RunRequest) -> RunResult:
    """Runs the request here and reads its result from the log."""
    workdir = Path(request.workdir)
    if workdir.exists():
        shutil.rmtree(workdir)
    workdir.mkdir(parents=True)
    log_path = workdir / LOG_NAME
    env = dict(os.environ)
    env.update(request.env)
    timed_out = False
    started = time.monotonic()
    with open(log_path, "wb") as log:
        try:
            process = subprocess.Popen(request.command, cwd=workdir, env=env, stdin=subprocess.DEVNULL,
                                       stdout=log, stderr=subprocess.STDOUT, start_new_session=True)
        except OSError as error:
            log.write(f"tavrik.regress: cannot start {request.command[0]}: {error}\n".encode())
            exit_status: Optional[int] = 127
        else:
            try:
                exit_status = process.wait(timeout=request.timeout_s)
            except subprocess.TimeoutExpired:
                timed_out = True
                _kill_group(process)
                exit_status = process.returncode
            except BaseException:
                # An interrupted pytest or a cancelled Dask task leaves no
                # simulation behind.
                _kill_group(process)
                raise
    wall_s = time.monotonic() - started
    text = log_path.read_text(errors="replace")
    return RunResult.from_log(text, name=request.name, command=list(request.command), workdir=workdir,
                              log_path=log_path, exit_status=exit_status, wall_s=wall_s,
                              timed_out=timed_out, timeout_s=request.timeout_s, seed=request.seed)
