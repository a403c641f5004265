"""Reference model of alu_unit (alu_unit.sv), checked by typed_tb.sv through
the package that `tavrik-config gen-sv alu_model` writes (alu_model_pkg.sv)."""
from tavrik import sv_export
from tavrik.types import bits, u16

OPS = ("add", "sub", "mul", "xor")


@sv_export
class AluModel:
    """Expected results of a 16-bit ALU, with a count of operations by name."""

    def __init__(self, name: str) -> None:
        self.name = name
        self.counts = {op: 0 for op in OPS}

    @sv_export
    def compute(self, op: bits(2), a: u16, b: u16) -> bits(17):
        """The 17-bit result (carry or borrow in bit 16; the low 17 bits of a product)."""
        self.counts[OPS[op]] += 1
        if op == 0:
            return a + b
        if op == 1:
            return (a - b) & 0x1FFFF
        if op == 2:
            return (a * b) & 0x1FFFF
        return a ^ b

    @sv_export
    def summary(self) -> str:
        return "%s: %s" % (self.name, ", ".join("%s %d" % (op, n) for op, n in self.counts.items()))

    @sv_export
    def total(self) -> int:
        return sum(self.counts.values())


@sv_export
def odd_parity(x: bits(17)) -> bool:
    """Odd parity of a result, as the unit's parity output gives it."""
    return bin(x).count("1") % 2 == 1
