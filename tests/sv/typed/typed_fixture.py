"""Model of the typed-call test (typed_test.sv): one echo per kind of the
type map, a class with state, and calls that fail. Its package,
typed_fixture_pkg.sv, is what `tavrik-config gen-sv typed_fixture` writes
(the generator's test checks that it still is)."""
from typing import Any

from tavrik.types import bits, i8, i64, sbits, u8, u64


def echo_u8(x: u8) -> u8:
    return x


def echo_i8(x: i8) -> i8:
    return x


def echo_u64(x: u64) -> u64:
    return x


def echo_i64(x: i64) -> i64:
    return x


def echo_int(x: int) -> int:
    return x


def add_wide(x: bits(65), y: bits(65)) -> bits(66):
    return x + y


def negate_wide(x: sbits(100)) -> sbits(100):
    return -x


def invert(x: bool) -> bool:
    return not x


def scale(x: float, k: float) -> float:
    return x * k


def shout(text: str) -> str:
    return text.upper() + "!"


def reverse_bytes(data: bytes) -> bytes:
    return data[::-1]


def doubled(values: list[int]) -> list[int]:
    return [2 * v for v in values]


def halves(values: list[float]) -> list[float]:
    return [v / 2 for v in values]


def words(text: str) -> list[str]:
    return text.split()


def describe(value) -> str:  # the parameter has no hint: py_value
    return "%s %r" % (type(value).__name__, value)


def make_pair(a: int, b) -> Any:
    return (a, b)


def nothing(x: int) -> None:
    global LAST_NOTHING
    LAST_NOTHING = x


LAST_NOTHING = 0


def last_nothing() -> int:
    return LAST_NOTHING


def too_wide(x: int) -> u8:
    return x


def fails(message: str) -> int:
    raise ValueError(message)


class Counter:
    """A counter that starts where it is told."""

    def __init__(self, start: int, step: u8) -> None:
        self.value = start
        self.step = step

    def bump(self) -> int:
        self.value += self.step
        return self.value

    def wide_value(self, scale: bits(70)) -> bits(80):
        return self.value * scale

    def _hidden(self) -> int:
        return -1


def calls_sv(x: int) -> str:
    """The SvError's text, or what the SV function answered."""
    from tavrik import sv

    try:
        return "answered %r" % (sv.call("sv_twice", x),)
    except sv.SvError as error:
        return str(error)


def tavrik_names_apart() -> list[str]:
    """The public names that the engine's `tavrik` and `tavrik.sv` and those
    of the plain-Python package (python/tavrik) do not share; empty while
    they agree. The plain package is imported for the moment in place of the
    engine's module, which is then put back."""
    import sys
    from pathlib import Path

    def public(module) -> set[str]:
        # The engine's module imports typing's names for its own hints.
        return {name for name in dir(module) if not name.startswith("_")
                and getattr(getattr(module, name), "__module__", None) != "typing"}

    def ours(name: str) -> bool:
        return name == "tavrik" or name.startswith("tavrik.")

    engine = {name: module for name, module in sys.modules.items() if ours(name)}
    plain_dir = str(Path(__file__).resolve().parents[3] / "python")
    for name in engine:
        del sys.modules[name]
    sys.path.insert(0, plain_dir)
    try:
        import tavrik as plain
        import tavrik.sv as plain_sv
        pairs = [("tavrik", engine["tavrik"], plain), ("tavrik.sv", engine["tavrik.sv"], plain_sv)]
    finally:
        sys.path.remove(plain_dir)
        for name in [name for name in sys.modules if ours(name)]:
            del sys.modules[name]
        sys.modules.update(engine)
    apart = []
    for label, in_engine, in_plain in pairs:
        apart += ["%s.%s only in the simulation" % (label, n) for n in sorted(public(in_engine) - public(in_plain))]
        apart += ["%s.%s only in plain Python" % (label, n) for n in sorted(public(in_plain) - public(in_engine))]
    return apart
