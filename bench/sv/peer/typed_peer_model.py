"""The Python side of the peer benchmarks' typed path (peer_bench.sv and
peer_call.sv built with +define+PEER_TYPED): their f(x) = x + 1 with hints,
so that `tavrik-config gen-sv` writes its typed wrapper
(typed_peer_model_pkg.sv)."""


def f(x: int) -> int:
    return x + 1
