"""A packet scoreboard: the testbench records what it sent and checks what
the unit delivered. Packets carry 128-bit fields (addresses and a payload
digest); a packet that does not match raises, and the exception reaches the
testbench as a failed request."""


class Mismatch(Exception):
    """A delivered packet differs from the one expected next."""


def digest(payload):
    """128-bit digest the unit computes over a packet's payload words: each
    128-bit word rotated left by its position, then XORed together."""
    mask = (1 << 128) - 1
    result = 0
    for position, word in enumerate(payload):
        shift = position % 128
        result ^= ((word << shift) | (word >> (128 - shift))) & mask
    return result


class Scoreboard:
    def __init__(self):
        self.expected = []
        self.matched = 0

    def sent(self, src, dst, payload):
        """Records a packet given to the unit: `src` and `dst` are 128-bit
        addresses, `payload` a list of 128-bit words."""
        self.expected.append((src, dst, digest(payload)))

    def received(self, src, dst, crc):
        """Checks a packet the unit delivered against the oldest one sent."""
        if not self.expected:
            raise Mismatch(f"unexpected packet from {src:#034x}")
        want = self.expected.pop(0)
        got = (src, dst, crc)
        if got != want:
            names = ("src", "dst", "digest")
            diffs = [f"{n} {g:#034x} != expected {w:#034x}"
                     for n, g, w in zip(names, got, want) if g != w]
            raise Mismatch(f"packet {self.matched}: " + "; ".join(diffs))
        self.matched += 1
        return self.matched

    def pending(self):
        return len(self.expected)
