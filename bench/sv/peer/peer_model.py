"""The Python side of the peer benchmark for tavrik_pkg."""


def f(x):
    return x + 1
