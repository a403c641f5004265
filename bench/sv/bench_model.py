"""The Python side of the package benchmark: a function that does nothing."""


def noop(*args):
    return None
