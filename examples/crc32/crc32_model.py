"""Golden model of the CRC-32 unit: Python's own zlib.crc32."""
import zlib


def crc32(data):
    """CRC-32 of `data`, a sequence of byte values (0-255)."""
    return zlib.crc32(bytes(data))
