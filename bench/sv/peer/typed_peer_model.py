"""The Python side of the typed-call benchmark (typed_bench.sv): the peer
benchmark's f(x) = x + 1 with hints, so that `tavrik-config gen-sv` writes
its typed wrapper (typed_peer_model_pkg.sv)."""


def f(x: int) -> int:
    return x + 1
