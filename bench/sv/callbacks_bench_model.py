"""Python side of the callback benchmark."""
from tavrik import sv


def nop():
    return None


def callbacks(n):
    # n round trips Python -> SV -> Python within one request.
    for _ in range(n):
        sv.call("nop")
    return n
