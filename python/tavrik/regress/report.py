"""Progress and the failure summary: a line per finished run, and the
failed runs grouped by their first error line (numbers that vary between
seeds masked), largest group first."""

from __future__ import annotations

from collections import OrderedDict
from typing import Dict, List, Sequence

from tavrik.regress.result import RunResult


def progress_line(result: RunResult, done: int, total: int) -> str:
    """'[ 3/20] FAILED   seed13  2.4 s  tavrik: request 7 (call 'check') failed: AssertionError: ...'"""
    width = len(str(total))
    line = f"[{done:>{width}}/{total}] {result.verdict.upper():<8} {result.name}  {result.wall_s:.1f} s"
    if not result.passed:
        line += f"  {result.first_error}"
    return line


def group_failures(results: Sequence[RunResult]) -> Dict[str, List[RunResult]]:
    """The failed runs by error group, largest group first, ties in the
    order first seen."""
    groups: Dict[str, List[RunResult]] = OrderedDict()
    for result in results:
        if not result.passed:
            groups.setdefault(result.error_group, []).append(result)
    return dict(sorted(groups.items(), key=lambda item: -len(item[1])))


def failure_summary(results: Sequence[RunResult]) -> str:
    """Runs, failures and the failure groups, each with its runs and a log."""
    failed = [r for r in results if not r.passed]
    groups = group_failures(results)
    lines = [f"{len(results)} runs, {len(failed)} failed"
             + (f", {len(groups)} distinct first error(s):" if groups else "")]
    for runs in groups.values():
        lines.append(f"  {len(runs)} x {runs[0].first_error}")
        lines.append(f"      runs: {', '.join(r.name for r in runs)}")
        lines.append(f"      log:  {runs[0].log_path}")
    return "\n".join(lines)
