"""Objects whose conversions fight back: run in __main__ by the hostile-object
table (hostile_objects_test.cpp). Each kind answers __index__ or tolist()
with Python code that changes its container, raises, answers the wrong
type or recurses."""
import operator

import tavrik


class Clearer:
    """Empties its list, which frees the list's item array (and every other
    element), then answers 1."""

    def __init__(self, box):
        self.box = box

    def __index__(self):
        self.box.clear()
        return 1


class Grower:
    """Appends to its list up to ten elements, which moves the item array,
    then answers 0."""

    def __init__(self, box):
        self.box = box

    def __index__(self):
        if len(self.box) < 10:
            self.box.append(len(self.box))
        return 0


class Raiser:
    def __index__(self):
        raise ValueError("no index today")


class WrongIndex:
    def __index__(self):
        return "seven"


class Recurser:
    def __index__(self):
        return operator.index(self)


def boxed(kind, n):
    box = []
    box.extend(kind(box) for _ in range(n))
    return box


class U64Kind:
    kind = "u"
    itemsize = 8


class FakeU64:
    """Passes for a one-dimensional uint64 array whose tolist() answers
    whatever it was given."""

    dtype = U64Kind()
    ndim = 1

    def __init__(self, listed):
        self.listed = listed

    def astype(self, t):
        raise AssertionError("a uint64 array is read through tolist()")

    def tolist(self):
        return self.listed() if callable(self.listed) else self.listed


class I64Kind:
    kind = "i"
    itemsize = 8


class RaggedBytes:
    def tobytes(self):
        return b"abc"


class FakeI64:
    """Passes for an int64 array whose tobytes() is not whole 64-bit words."""

    dtype = I64Kind()
    ndim = 1

    def astype(self, t):
        return RaggedBytes()

    def tolist(self):
        return [5]


class SelfListing:
    def tolist(self):
        return self


class ClearingIterable:
    """An argument container whose iteration empties what it iterates."""

    def __init__(self):
        self.items = [1, 2, 3, 4]

    def __iter__(self):
        for item in list(self.items):
            self.items.clear()
            yield item


class BadHash:
    def __hash__(self):
        raise TypeError("no hash today")


class BadMapping:
    def keys(self):
        return ["a"]

    def __getitem__(self, key):
        raise KeyError("gone")


def count_args(*args, **kwargs):
    return len(args) + len(kwargs)


async def awaits_sv_then_notes_its_close(marker):
    """Suspends on an SV task; notes in `marker` that it was closed."""
    try:
        await tavrik.sv.task("never_answered")
    finally:
        with open(marker, "w") as f:
            f.write("closed")
