"""The scoreboard of the regression example: Python's zlib.crc32 is the
reference, and a mismatch raises, so the run fails with this traceback."""
import zlib


class CrcMismatch(AssertionError):
    pass


def check(index, data, unit_crc):
    """Compares the unit's CRC of message `index` with zlib's."""
    expected = zlib.crc32(bytes(data))
    if unit_crc != expected:
        raise CrcMismatch(f"message {index} ({len(data)} bytes): unit {unit_crc:08x}, zlib {expected:08x}")
    return True
