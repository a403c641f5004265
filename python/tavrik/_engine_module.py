"""Tavrik: Python code run by a SystemVerilog testbench reaching back into it.

tavrik.sv.call(name, *args) runs the SV function registered under name (no
simulation time passes) and returns its result. Inside a coroutine that the
testbench runs with tavrik::run_task, ``await tavrik.sv.task(name, *args)``
runs the SV task registered under name, which may take simulation time, and
evaluates to its result. Arguments and results are values: integers, reals,
strings, booleans, None, and tuples, lists and dicts of them.
"""
# The `tavrik` module of a simulation: libtavrik.so runs this file, compiled
# in as source, in the module it installs, puts its own _sv_call in place and
# enters `sv` in sys.modules as tavrik.sv; the engine starts and resumes
# tasks through _start_task and _resume_task. The plain package never
# imports it (its tavrik.sv stands in outside a simulation); imported anyway,
# it changes nothing outside itself.
import inspect as _inspect
import itertools as _itertools
import traceback as _traceback
import types as _types
from typing import Any, Dict, Generator, Optional, Tuple


def _sv_call(name: str, args: Tuple[Any, ...]) -> Tuple[bool, Any]:
    # The engine's own replaces this one once the file has run: (True, the
    # SV function's result) or (False, the SV side's text).
    return False, "tavrik.sv.call(%r): no simulation is running" % (name,)


class SvError(Exception):
    """A call into SystemVerilog failed: its handler reported an error, no
    handler is registered under the name, or the engine is stopping. The
    message is the SystemVerilog side's text."""


class SvTaskCall:
    """An SV task to await inside a coroutine run by tavrik::run_task."""

    __slots__ = ("name", "args")

    def __init__(self, name: str, args: Tuple[Any, ...]) -> None:
        self.name = name
        self.args = args

    def __await__(self) -> Generator["SvTaskCall", Any, Any]:
        return (yield self)

    def __repr__(self) -> str:
        return "tavrik.sv.task(%r, %d argument(s))" % (self.name, len(self.args))


def _call(name: str, *args: Any) -> Any:
    """Runs the SV function registered under name with args; returns its
    result. Raises SvError when it fails or is not registered."""
    if not isinstance(name, str):
        raise TypeError("tavrik.sv.call: the name must be a str, not %s" % type(name).__name__)
    ok, value = _sv_call(name, args)
    if not ok:
        raise SvError(value)
    return value


def _task(name: str, *args: Any) -> SvTaskCall:
    """The SV task registered under name, to be awaited inside a coroutine
    run by tavrik::run_task; the await evaluates to the task's result and
    raises SvError when it fails or is not registered."""
    if not isinstance(name, str):
        raise TypeError("tavrik.sv.task: the name must be a str, not %s" % type(name).__name__)
    return SvTaskCall(name, args)


sv = _types.ModuleType("tavrik.sv", "Calls from Python into SystemVerilog.")
sv.call = _call
sv.task = _task
sv.SvError = SvError
sv.SvTaskCall = SvTaskCall

# Suspended coroutines by task id: each waits for its SV task to end.
_tasks: Dict[int, Any] = {}
_task_ids = _itertools.count(1)


async def _await_any(awaitable: Any) -> Any:
    return await awaitable


def _start_task(function: Any, args: tuple, kwargs: dict, name: str) -> tuple:
    coroutine = function(*args, **kwargs)
    if not _inspect.iscoroutine(coroutine):
        if not _inspect.isawaitable(coroutine):
            raise TypeError("tavrik::run_task needs an async function: %s returned %s"
                            % (name or repr(function), type(coroutine).__name__))
        coroutine = _await_any(coroutine)
    return _step(next(_task_ids), coroutine, coroutine.send, None)


def _resume_task(task_id: int, value: Any, error: Optional[str]) -> tuple:
    coroutine = _tasks.pop(task_id, None)
    if coroutine is None:
        raise LookupError("no suspended task has id %d: it has ended, or the engine was restarted"
                          % task_id)
    if error is not None:
        return _step(task_id, coroutine, coroutine.throw, SvError(error))
    return _step(task_id, coroutine, coroutine.send, value)


def _step(task_id: int, coroutine: Any, advance: Any, value: Any) -> tuple:
    try:
        awaited = advance(value)
        while not isinstance(awaited, SvTaskCall):
            # Nothing else would ever resume it: no event loop runs here.
            awaited = coroutine.throw(TypeError(
                "a task run by tavrik::run_task can await only tavrik.sv.task(...), not %r"
                % (awaited,)))
    except StopIteration as done:
        return ("done", done.value)
    except Exception as error:
        return ("raised", _describe(error))
    _tasks[task_id] = coroutine
    return ("await", task_id, awaited.name, awaited.args)


def _describe(error: BaseException) -> str:
    # Told here rather than by the engine's usual formatting, which walks the
    # frames' callers: a coroutine's frames have none once they have unwound,
    # and the SV caller would see only the innermost line.
    lines = ["%s: %s" % (type(error).__name__, error), "", "At:"]
    for frame in reversed(_traceback.extract_tb(error.__traceback__)):
        if frame.filename != __file__:
            lines.append("  %s(%d): %s" % (frame.filename, frame.lineno, frame.name))
    return "\n".join(lines)


def _close_all() -> None:
    pending = list(_tasks.values())
    _tasks.clear()
    for coroutine in pending:
        try:
            coroutine.close()
        except Exception:
            pass
