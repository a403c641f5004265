"""Outside a simulation ``tavrik.sv`` only imports: a model file that calls
SystemVerilog still imports in plain Python (the generator's), and a call
made there raises SvError. Inside a simulation the engine's own ``tavrik``
module answers these names."""
from typing import Any

__all__ = ["SvError", "call", "task"]


class SvError(Exception):
    """A call into SystemVerilog failed."""


def call(name: str, *args: Any) -> Any:
    raise SvError("tavrik.sv.call(%r): no simulation is running" % (name,))


def task(name: str, *args: Any) -> Any:
    raise SvError("tavrik.sv.task(%r): no simulation is running" % (name,))
