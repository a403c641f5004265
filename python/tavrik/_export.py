"""``tavrik.sv_export``: chooses what ``tavrik-config gen-sv`` exports.

Without it the generator exports every public function with type hints and
every public class of a module. Once anything in a module carries the
decorator, only what carries it is exported; inside a class the same holds
for its methods.

The same file serves the pip package and, compiled into libtavrik.so, the
simulation, where the decorator does nothing but mark.
"""
from typing import Any, TypeVar

__all__ = ["sv_export", "is_sv_export"]

_MARK = "__tavrik_sv_export__"

T = TypeVar("T")


def sv_export(obj: T) -> T:
    """Marks a function, class or method for the generated SystemVerilog
    package; returns it unchanged."""
    target = obj.__func__ if isinstance(obj, (staticmethod, classmethod)) else obj
    try:
        setattr(target, _MARK, True)
    except (AttributeError, TypeError):
        raise TypeError("tavrik.sv_export marks functions, classes and methods, not %s"
                        % type(obj).__name__) from None
    return obj


def is_sv_export(obj: Any) -> bool:
    """True when `obj` (a function, class or method) carries the mark itself,
    not through a base class."""
    target = obj.__func__ if isinstance(obj, (staticmethod, classmethod)) else obj
    if isinstance(target, type):
        return target.__dict__.get(_MARK, False) is True
    return getattr(target, _MARK, False) is True
