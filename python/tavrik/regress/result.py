"""What one run of a testbench came to, read from its log and exit status.

The log is the simulator's standard output and error together. Reports are
the lines that ``$error`` and ``$fatal`` print: Verilator's ``%Error:`` and
``%Fatal:`` (after an optional ``[time]``), and the ``** Error:`` /
``** Fatal:`` of simulators that print that way. A failed Tavrik request is
reported by the SystemVerilog package through ``$error`` as ``tavrik:
request N (KIND 'NAME') failed with STATUS: TEXT``, where TEXT is the
exception and its Python frames; each becomes a :class:`TavrikFailure`.
"""

from __future__ import annotations

import re
import signal
from dataclasses import dataclass, field
from pathlib import Path
from typing import List, Optional, Tuple

_REPORT = re.compile(r"^(?:\[[^\]]*\]\s*)?(?:%|\*\* )(Error|Fatal)(?:-[A-Z0-9_]+)?:\s?(.*)$")
# Verilator's own echo of the stop that an error causes: not a report.
_STOP_ECHO = re.compile(r"Verilog \$(stop|finish)\s*$")
_LOCATION = re.compile(r"^([^\s:]+:\d+:)\s*")
_TAVRIK_FAILURE = re.compile(r"tavrik: (request \d+ \([^)]*\)) failed with ([A-Za-z_0-9]+): ?(.*)$")
# The engine's text of a Python exception: "Type: message", a blank line,
# "At:", then one indented line per frame, "  path(line): function".
_FRAMES_START = "At:"
# Numbers that differ from one seed to the next, masked when failures are
# grouped: decimal runs and hexadecimal words.
_VARYING = re.compile(r"\b(?:0x)?[0-9a-fA-F]*[0-9][0-9a-fA-F]*\b")


@dataclass(frozen=True)
class Report:
    """One $error or $fatal: its severity ("error" or "fatal") and text,
    which holds the lines that followed it up to the next report when they
    belong to it (a Python traceback)."""

    severity: str
    text: str

    @property
    def line(self) -> str:
        return self.text.splitlines()[0] if self.text else ""


@dataclass(frozen=True)
class TavrikFailure:
    """A Tavrik request that failed, as the SystemVerilog package reported it.

    The engine's text is the exception ("CrcMismatch: message 20 ...") and
    then its Python traceback: a line "At:" and a line per frame, "  path(line):
    function", innermost first.
    """

    request: str  # e.g. "request 12 (call 'check')"
    status: str  # the status code's name
    message: str  # the text before the traceback: the exception, for one
    traceback: str  # "At:" and the frames, or "" (an exception at top level)

    @property
    def exception(self) -> str:
        """The message's first line: "CrcMismatch: message 20 ..."."""
        return self.message.splitlines()[0] if self.message else ""

    def describe(self) -> str:
        head = f"tavrik: {self.request} failed with {self.status}"
        if self.message:
            head += f": {self.message}"
        return head + ("\n" + self.traceback if self.traceback else "")


def _frames_end(lines: List[str], start: int) -> int:
    """The index after the frames that follow "At:" at lines[start]."""
    i = start + 1
    while i < len(lines) and lines[i].startswith((" ", "\t")):
        i += 1
    return i


def _tavrik_failure(text: str) -> Optional[TavrikFailure]:
    lines = text.splitlines()
    for index, line in enumerate(lines):
        match = _TAVRIK_FAILURE.search(line)
        if not match:
            continue
        request, status, rest = match.groups()
        body = [rest] + lines[index + 1:]
        start = next((i for i, candidate in enumerate(body) if candidate.rstrip() == _FRAMES_START), None)
        if start is None:
            return TavrikFailure(request, status, "\n".join(body).strip(), "")
        traceback = "\n".join(body[start:_frames_end(body, start)])
        return TavrikFailure(request, status, "\n".join(body[:start]).strip(), traceback)
    return None


def parse_log(text: str) -> Tuple[List[Report], List[TavrikFailure]]:
    """The $error/$fatal reports of a log, and the Tavrik failures among them."""
    lines = text.splitlines()
    reports: List[Report] = []
    failures: List[TavrikFailure] = []
    starts = [i for i, line in enumerate(lines) if _REPORT.match(line)]
    for number, start in enumerate(starts):
        match = _REPORT.match(lines[start])
        if _STOP_ECHO.search(match.group(2)):
            continue
        severity = match.group(1).lower()
        # A failed request's message goes on past its line when its traceback
        # follows before the next report (a multi-line exception message,
        # then "At:" and the frames); anything else after a report is the
        # testbench's own output.
        limit = starts[number + 1] if number + 1 < len(starts) else len(lines)
        following = [match.group(2)] + lines[start + 1:limit]
        frames = None
        if _TAVRIK_FAILURE.search(match.group(2)):
            frames = next((i for i, line in enumerate(following) if line.rstrip() == _FRAMES_START), None)
        end = 1 if frames is None else _frames_end(following, frames)
        report = Report(severity, "\n".join(following[:end]))
        reports.append(report)
        failure = _tavrik_failure(report.text)
        if failure is not None:
            failures.append(failure)
    return reports, failures


def _strip_location(line: str) -> str:
    """A report's line without its file:line: and Verilator's "Assertion
    failed in SCOPE:" that precede the message."""
    line = _LOCATION.sub("", line, count=1)
    return re.sub(r"^Assertion failed in [^:\s]+:\s*", "", line)


def signal_name(exit_status: Optional[int]) -> Optional[str]:
    """"SIGSEGV" for a process that a signal ended (a negative status)."""
    if exit_status is None or exit_status >= 0:
        return None
    try:
        return signal.Signals(-exit_status).name
    except ValueError:
        return f"signal {-exit_status}"


@dataclass
class RunResult:
    """One run: its verdict and everything that explains it.

    ``verdict`` is "passed", "failed" (an error reported, or a non-zero
    exit), "timeout" (killed at its timeout) or "crashed" (ended by a
    signal with no error reported: a segmentation fault, say).
    """

    name: str
    command: List[str]
    workdir: Path
    log_path: Path
    exit_status: Optional[int]
    wall_s: float
    timed_out: bool = False
    timeout_s: Optional[float] = None
    seed: Optional[int] = None
    reports: List[Report] = field(default_factory=list)
    tavrik_failures: List[TavrikFailure] = field(default_factory=list)
    last_lines: List[str] = field(default_factory=list)

    @classmethod
    def from_log(cls, log_text: str, **fields) -> "RunResult":
        reports, failures = parse_log(log_text)
        tail = [line for line in log_text.splitlines() if line.strip()][-5:]
        return cls(reports=reports, tavrik_failures=failures, last_lines=tail, **fields)

    @property
    def signal(self) -> Optional[str]:
        return signal_name(self.exit_status)

    @property
    def verdict(self) -> str:
        if self.timed_out:
            return "timeout"
        if self.signal is not None and not self.reports:
            return "crashed"
        if self.reports or self.exit_status != 0:
            return "failed"
        return "passed"

    @property
    def passed(self) -> bool:
        return self.verdict == "passed"

    @property
    def errors(self) -> List[str]:
        """The first line of each $error/$fatal report."""
        return [report.line for report in self.reports]

    def _exit_text(self) -> str:
        if self.timed_out:
            return f"killed at its timeout of {self.timeout_s:g} s"
        if self.signal is not None:
            return f"ended by {self.signal}"
        return f"exit status {self.exit_status}"

    @property
    def first_error(self) -> str:
        """The line that names what went wrong first: a Tavrik failure's
        exception, else the first report, else how the run ended."""
        if self.timed_out:
            return f"timeout after {self.timeout_s:g} s"
        if self.reports:
            first = self.reports[0]
            failure = _tavrik_failure(first.text)
            if failure is not None:
                return f"tavrik: {failure.request} failed: {failure.exception}"
            return _strip_location(first.line)
        if self.verdict == "passed":
            return ""
        last = f": {self.last_lines[-1]}" if self.last_lines else ""
        return self._exit_text() + last

    @property
    def error_group(self) -> str:
        """first_error with the numbers that vary between seeds masked, so
        that one fault hit by many seeds makes one group."""
        return _VARYING.sub("N", self.first_error)

    def describe(self) -> str:
        """The failure message: how the run ended, its reports (the Tavrik
        failures with their tracebacks) and where its log is."""
        lines = [f"run {self.name} {self.verdict} ({self._exit_text()}, {self.wall_s:.1f} s)"]
        for report in self.reports:
            lines.append(f"SystemVerilog {report.severity}: {report.text}")
        if not self.reports and self.last_lines:
            lines.append("last lines of the log:")
            lines += [f"  {line}" for line in self.last_lines]
        lines.append(f"log: {self.log_path}")
        return "\n".join(lines)
