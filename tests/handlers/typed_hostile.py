"""Typed-call results whose conversions fight back. `shared` persists between
calls and is the list that the hostile elements empty or grow while the
engine converts it; make(name) answers a fresh result of each kind."""

shared = []


class Clearing:
    """Empties the shared list, which frees its item array, then answers 1."""

    def __index__(self):
        shared.clear()
        return 1

    def __float__(self):
        shared.clear()
        return 1.0


class Growing:
    """Appends to the shared list, which moves its item array, then answers 0."""

    def __index__(self):
        if len(shared) < 1000:
            shared.extend(Growing() for _ in range(100))
        return 0

    def __float__(self):
        self.__index__()
        return 0.0


class Raising:
    def __index__(self):
        raise ValueError("no value today")

    __float__ = __index__


class WrongType:
    def __index__(self):
        return "seven"

    __float__ = __index__


class ArrayLike:
    """Answers tolist() with the shared list itself, which it keeps."""

    def tolist(self):
        return shared


class HostileInt(int):
    """An int whose __index__ empties the shared list and raises: an int is
    read as one, never through __index__."""

    def __index__(self):
        shared.clear()
        raise ValueError("hostile __index__ ran")


def _filled(element, count):
    shared[:] = [element() for _ in range(count)]


def make(name):
    if name == "array_clearing":
        _filled(Clearing, 50)
        return ArrayLike()
    if name == "array_growing":
        _filled(Growing, 3)
        return ArrayLike()
    if name == "list_clearing":
        _filled(Clearing, 50)
        return shared
    if name == "array_raising":
        _filled(Raising, 2)
        return ArrayLike()
    if name == "array_wrong_type":
        _filled(WrongType, 2)
        return ArrayLike()
    if name == "huge_int":
        return 2 ** 20000
    if name == "hostile_int":
        _filled(Clearing, 5)
        return HostileInt(5)
    raise KeyError(name)
