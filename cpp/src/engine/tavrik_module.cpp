// The `tavrik` module that Python code run by the engine imports: function
// callbacks (tavrik.sv.call) and SV tasks awaited by coroutines
// (tavrik.sv.task). Its Python half lives here as source so that the module
// is part of the library and needs no installed files. Its submodules
// tavrik.types and tavrik._export (tavrik.sv_export) are the pip package's
// own files, compiled in by the build (tavrik_shared_py.inc), so that a model
// imports the same code in plain Python and in the simulation.
#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>

#include "engine/sv_callbacks.h"
#include "engine/sv_callbacks_internal.h"

namespace py = pybind11;

namespace {

// One compiled-in submodule of tavrik: its name without the "tavrik." prefix, which
// install_tavrik_module adds, and its Python source text.
struct shared_module {
  const char* name;
  const char* source;
};

// Filled from the included file at build time; install_tavrik_module runs the entries in table
// order, each in a fresh module of its own, and it needs one entry named "_export" that defines
// sv_export and is_sv_export.
constexpr shared_module kSharedModules[] = {
#include "tavrik_shared_py.inc"
};

// Frames of this module are left out of a task's traceback by this name.
constexpr const char* kModuleFile = "<tavrik>";

// The module's Python half, compiled under kModuleFile and run in the module's own dictionary.
// Task ids come from _task_ids and start at 1. _step stores a coroutine in _tasks only when it
// yields an SvTaskCall, and _resume_task pops the coroutine before stepping it, so each suspension
// is resumed at most once. A coroutine that awaits anything else is thrown a TypeError until it
// yields an SvTaskCall or ends.
constexpr const char* kModuleSource = R"PY(
"""Tavrik: Python code run by a SystemVerilog testbench reaching back into it.

tavrik.sv.call(name, *args) runs the SV function registered under name (no
simulation time passes) and returns its result. Inside a coroutine that the
testbench runs with tavrik::run_task, ``await tavrik.sv.task(name, *args)``
runs the SV task registered under name, which may take simulation time, and
evaluates to its result. Arguments and results are values: integers, reals,
strings, booleans, None, and tuples, lists and dicts of them.
"""
import inspect as _inspect
import itertools as _itertools
import sys as _sys
import traceback as _traceback
import types as _types
from typing import Any, Dict, Generator, Optional, Tuple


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
_sys.modules["tavrik.sv"] = sv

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
)PY";

// Where the engine keeps the module it installed: the interpreter's own
// dictionary, which user code cannot reach and which ends with the
// interpreter. sys.modules is user code's to change (sys.modules['tavrik'] =
// None halts every later import), and the engine must still reach its
// suspended tasks, at a shutdown above all.
constexpr const char* kKeptModuleKey = "tavrik.engine_module";

// Returns a borrowed reference to the running interpreter's own dictionary; it needs the
// interpreter lock held by the calling thread, and it throws rather than return null.
PyObject* interpreter_dict() {
  PyObject* dict = PyInterpreterState_GetDict(PyInterpreterState_Get());
  if (dict == nullptr) throw std::runtime_error("The interpreter keeps no dictionary of its own.");
  return dict;
}

}  // namespace

// The closing flag is cleared first: a previous run's shutdown left it set, and while it stays set
// dispatch refuses every RUN_TASK request.
void sv_callbacks::install_tavrik_module() {
  set_closing_down(false);
  const py::object module = py::module_::import("types").attr("ModuleType")("tavrik");
  // The module is kept here before any source runs, so tavrik_module finds it whatever user code
  // later does to sys.modules. On failure PyDict_SetItemString returns -1 with a Python error set,
  // and error_already_set carries that error.
  if (PyDict_SetItemString(interpreter_dict(), kKeptModuleKey, module.ptr()) != 0) {
    throw py::error_already_set();
  }
  // Python's _call looks up _sv_call as a global and unpacks the (ok, value) tuple it answers,
  // turning a False into SvError.
  module.attr("_sv_call") = py::cpp_function(&call_sv_function);
  // Registered before the sources run, so an import of tavrik made while they run finds this
  // module.
  py::module_::import("sys").attr("modules")["tavrik"] = module;
  module.attr("__file__") = kModuleFile;
  const py::object code =
      py::module_::import("builtins").attr("compile")(kModuleSource, kModuleFile, "exec");
  py::module_::import("builtins").attr("exec")(code, module.attr("__dict__"));
  const py::object modules = py::module_::import("sys").attr("modules");
  // For an entry named "_export", the module "tavrik._export" is put into sys.modules and onto
  // tavrik before its code runs. Its frames are labelled "<tavrik._export>", which _describe keeps
  // because the name differs from "<tavrik>".
  for (const shared_module& shared : kSharedModules) {
    const std::string name = std::string("tavrik.") + shared.name;
    const py::object submodule = py::module_::import("types").attr("ModuleType")(name);
    submodule.attr("__file__") = "<" + name + ">";
    modules[py::str(name)] = submodule;
    module.attr(shared.name) = submodule;
    const py::object shared_code = py::module_::import("builtins").attr("compile")(
        shared.source, "<" + name + ">", "exec");
    py::module_::import("builtins").attr("exec")(shared_code, submodule.attr("__dict__"));
  }
  // An entry missing sv_export raises AttributeError here, after tavrik is already kept and
  // registered, so the interpreter is left with a half-installed module.
  module.attr("sv_export") = module.attr("_export").attr("sv_export");
  module.attr("is_sv_export") = module.attr("_export").attr("is_sv_export");
}

// Reads the copy kept in the interpreter's dictionary, not sys.modules. PyDict_GetItemString
// returns a borrowed reference and sets no error when the key is absent, which means
// install_tavrik_module has not stored the module in this interpreter. reinterpret_borrow makes
// the returned module_ take its own reference.
py::module_ sv_callbacks::tavrik_module() {
  PyObject* module = PyDict_GetItemString(interpreter_dict(), kKeptModuleKey);
  if (module == nullptr) throw std::runtime_error("The tavrik module was never installed.");
  return py::reinterpret_borrow<py::module_>(module);
}
