"""Outside a simulation ``tavrik.sv`` only imports: a model file that calls
SystemVerilog still imports in plain Python (the generator's), and a call
made there raises SvError. Inside a simulation the engine's own ``tavrik``
module answers these names."""
from typing import Any, Generator, Tuple

__all__ = ["SvError", "SvTaskCall", "call", "task"]


class SvError(Exception):
    """A call into SystemVerilog failed: here, always, as no simulation runs."""


class SvTaskCall:
    """An SV task to await inside a coroutine run by tavrik::run_task; here
    ``task`` raises before one is made, and awaiting one raises too."""

    __slots__ = ("name", "args")

    def __init__(self, name: str, args: Tuple[Any, ...]) -> None:
        self.name = name
        self.args = args

    def __await__(self) -> Generator["SvTaskCall", Any, Any]:
        raise SvError("tavrik.sv.task(%r): no simulation is running" % (self.name,))

    def __repr__(self) -> str:
        return "tavrik.sv.task(%r, %d argument(s))" % (self.name, len(self.args))


def call(name: str, *args: Any) -> Any:
    raise SvError("tavrik.sv.call(%r): no simulation is running" % (name,))


def task(name: str, *args: Any) -> Any:
    raise SvError("tavrik.sv.task(%r): no simulation is running" % (name,))
