"""Model of the width test (typed_widths_test.sv): an echo for every kind of
the type map, the fixed-width integers at the widths where the generated
code changes form (one word, the word's edge, a buffer), as functions and
as methods of a class. Its package, typed_widths_pkg.sv, is what
`tavrik-config gen-sv typed_widths` writes (the generator's test checks that
it still is), and the test builds it with `verilator -Wall`."""
from typing import Any

from tavrik.types import bits, sbits

WIDTHS = (1, 63, 64, 65, 72, 128, 4096)


def _echo(name: str, hint: Any, method: bool) -> Any:
    if method:
        def echo(self, x):
            return x
    else:
        def echo(x):
            return x
    echo.__name__ = echo.__qualname__ = name
    echo.__annotations__ = {"x": hint, "return": hint}
    return echo


class Echoes:
    """Echo methods at every width, and methods without arguments."""

    def __init__(self, start: int, label: str) -> None:
        self.calls = start
        self.label = label

    def count(self) -> int:
        self.calls += 1
        return self.calls

    def reset(self) -> None:
        self.calls = 0

    def labelled(self, echo_int: int) -> str:  # a parameter named like a function of the package
        return "%s %d" % (self.label, echo_int)


for _width in WIDTHS:
    for _prefix, _hint in (("u", bits(_width)), ("i", sbits(_width))):
        _name = "echo_%s%d" % (_prefix, _width)
        globals()[_name] = _echo(_name, _hint, method=False)
        setattr(Echoes, _name, _echo(_name, _hint, method=True))


def echo_bool(x: bool) -> bool:
    return x


def echo_int(x: int) -> int:
    return x


def echo_real(x: float) -> float:
    return x


def echo_str(x: str) -> str:
    return x


def echo_bytes(x: bytes) -> bytes:
    return x


def echo_ints(x: list[int]) -> list[int]:
    return x


def echo_reals(x: list[float]) -> list[float]:
    return x


def echo_strs(x: list[str]) -> list[str]:
    return x


def echo_obj(x: Any) -> Any:
    return x


def describe(x) -> str:  # no hint: py_value
    return "%s %r" % (type(x).__name__, x)


KEPT: list[Any] = [0]


def keep(x: int) -> None:
    KEPT[0] = x


def kept() -> int:
    return KEPT[0]
