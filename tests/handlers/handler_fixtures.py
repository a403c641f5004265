"""Objects that the handler tests reach through requests."""


class Point:
    """A point on the integer grid."""

    def __init__(self, x=0, y=0):
        self.x = x
        self.y = y

    def total(self, extra=0):
        return self.x + self.y + extra

    def move(self, dx, dy):
        self.x += dx
        self.y += dy
        return self

    def __str__(self):
        return f"Point({self.x}, {self.y})"


class Undocumented:
    pass


class DottedName:
    """Has an attribute whose name contains a dot."""

    def __init__(self):
        setattr(self, "a.b", 5)


class RaisingEquality:
    def __eq__(self, other):
        raise ValueError("no comparison")


def add(a, b=0):
    """Return a + b."""
    return a + b


def describe(*args, **kwargs):
    """What a call received, as text."""
    return f"{args!r} {dict(sorted(kwargs.items()))!r}"


def make_list(*items):
    return list(items)


def fail(message):
    raise ValueError(message)


origin = Point(3, 4)

# Incremented by the top-level code of counted_import.
counted_import_runs = 0
