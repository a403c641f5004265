"""Fixed-width integer types for the hints of functions that a SystemVerilog
testbench calls through a generated package (``tavrik-config gen-sv``).

Each is ``int`` to Python and to type checkers, annotated with its width and
signedness::

    from tavrik.types import u8, i16, bits, sbits

    def step(x: u8, y: i16) -> bits(33): ...

``uN`` and ``bits(N)`` become ``logic [N-1:0]`` in SystemVerilog, ``iN`` and
``sbits(N)`` ``logic signed [N-1:0]``. A typed call refuses a result that does
not fit its width instead of cutting it.

The same file is the ``tavrik.types`` module of the pip package and, compiled
into libtavrik.so, of the simulation, so a model imports it in both.
"""
from typing import Annotated, Any, Optional

from tavrik._typed_table import MAX_WIDTH

__all__ = ["SvInt", "bits", "sbits", "sv_int_of", "MAX_WIDTH",
           "u8", "u16", "u32", "u64", "i8", "i16", "i32", "i64"]


class SvInt:
    """Width and signedness of an integer hint."""

    __slots__ = ("width", "signed")

    def __init__(self, width: int, signed: bool) -> None:
        if isinstance(width, bool) or not isinstance(width, int):
            raise TypeError("a width must be an int, not %s" % type(width).__name__)
        if not 1 <= width <= MAX_WIDTH:
            raise ValueError("a width must be 1 to %d bits, not %d" % (MAX_WIDTH, width))
        self.width = width
        self.signed = bool(signed)

    def fits(self, value: int) -> bool:
        if self.signed:
            return -(1 << (self.width - 1)) <= value < (1 << (self.width - 1))
        return 0 <= value < (1 << self.width)

    def __eq__(self, other: Any) -> bool:
        return isinstance(other, SvInt) and (other.width, other.signed) == (self.width, self.signed)

    def __hash__(self) -> int:
        return hash((self.width, self.signed))

    def __repr__(self) -> str:
        return "%s(%d)" % ("sbits" if self.signed else "bits", self.width)


def bits(width: int) -> Any:
    """An unsigned integer of `width` bits: ``logic [width-1:0]``."""
    return Annotated[int, SvInt(width, False)]


def sbits(width: int) -> Any:
    """A two's-complement integer of `width` bits: ``logic signed [width-1:0]``."""
    return Annotated[int, SvInt(width, True)]


def sv_int_of(hint: Any) -> Optional[SvInt]:
    """The SvInt that `hint` carries, or None when it is no fixed-width integer."""
    for extra in getattr(hint, "__metadata__", ()):
        if isinstance(extra, SvInt):
            return extra
    return None


u8, u16, u32, u64 = bits(8), bits(16), bits(32), bits(64)
i8, i16, i32, i64 = sbits(8), sbits(16), sbits(32), sbits(64)
