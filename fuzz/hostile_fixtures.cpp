#include "hostile_fixtures.h"

namespace fuzz_hostile {

const char* const kDefinitions = R"PY(
import operator as _hostile_operator


class _HostileClearer:
    # Empties its list (freeing the list's item array) from each conversion.
    def __init__(self, box):
        self.box = box

    def __index__(self):
        self.box.clear()
        return 1

    def __float__(self):
        self.box.clear()
        return 1.0

    def __hash__(self):
        self.box.clear()
        return 1

    def __eq__(self, other):
        self.box.clear()
        return False


class _HostileGrower:
    # Grows its list (moving the item array) up to 64 elements.
    def __init__(self, box):
        self.box = box

    def __index__(self):
        if len(self.box) < 64:
            self.box.append(_HostileGrower(self.box))
        return 2

    def __float__(self):
        if len(self.box) < 64:
            self.box.insert(0, 0.5)
        return 2.0


def _hostile_boxed(kind, n):
    box = []
    box.extend(kind(box) for _ in range(n))
    return box


class _HostileRaiser:
    def _raise(self, *args):
        raise ValueError("hostile")

    __index__ = __float__ = __len__ = __iter__ = __bool__ = _raise
    __str__ = __repr__ = __hash__ = __eq__ = __contains__ = _raise
    tolist = keys = __getitem__ = _raise


class _HostileWrongType:
    def __index__(self):
        return "seven"

    def __float__(self):
        return "seven"

    def __len__(self):
        return -1

    def __bool__(self):
        return 2

    def __str__(self):
        return 3

    def __repr__(self):
        return b"3"

    def __hash__(self):
        return "h"

    def __iter__(self):
        return 5

    def tolist(self):
        return (i for i in range(3))


class _HostileRecurser:
    def __index__(self):
        return _hostile_operator.index(self)

    def __float__(self):
        return float(self)

    def __len__(self):
        return len(self)

    def __hash__(self):
        return hash(self)

    def __iter__(self):
        return iter(self)

    def __eq__(self, other):
        return self == other


class _HostileSlow:
    def __index__(self):
        return sum(range(20000)) & 0xFF

    def __float__(self):
        return float(sum(range(20000)))

    def __hash__(self):
        return sum(range(20000))


class _HostileFlakyHash:
    # Hashes once (so that it can be a key), then raises.
    def __init__(self):
        self.hashed = False

    def __hash__(self):
        if self.hashed:
            raise TypeError("hashed once already")
        self.hashed = True
        return 7


class _HostileKind:
    def __init__(self, kind):
        self.kind = kind
        self.itemsize = 8


class _HostileArrayLike:
    # Passes for a one-dimensional 64-bit numpy array; tolist() and
    # astype().tobytes() answer something else at each call.
    ndim = 1

    def __init__(self, kind):
        self.dtype = _HostileKind(kind)
        self.calls = 0

    def _next(self):
        self.calls += 1
        return self.calls % 7

    def tolist(self):
        n = self._next()
        if n == 0:
            return {1: 2}
        if n == 1:
            return "text"
        if n == 2:
            return 5
        if n == 3:
            return (i for i in range(3))
        if n == 4:
            return self
        if n == 5:
            return _hostile_boxed(_HostileClearer, 8)
        return [1, 2**70]

    def astype(self, t):
        return self

    def tobytes(self):
        return [b"abc", b"\x00" * 16, "text", None][self._next() % 4]


def _hostile_typed_result(i=0, *rest):
    # What a typed call's function answers: one of these, chosen by its
    # first argument, for the result's conversion to its kind to fight.
    results = (_HostileRaiser(), _HostileWrongType(), _HostileRecurser(), _HostileSlow(),
               _HostileArrayLike("i"), _HostileArrayLike("u"), _hostile_boxed(_HostileClearer, 8),
               _hostile_boxed(_HostileGrower, 3), [_HostileWrongType(), 1.5], (1.5, _HostileRaiser()),
               2**70, -(2**129), -1, True, "t\x00x", b"b", None)
    return results[_hostile_operator.index(i) % len(results)]
)PY";

const char* const kTypedResultFunction = "_hostile_typed_result";

const char* const kTypedResultKinds[] = {"u64->i64",  "u64->u8",   "u64->u200", "u64->i130", "u64->bool",
                                         "u64->real", "u64->str",  "u64->bytes", "u64->ints", "u64->reals",
                                         "u64->strs", "u64->obj",  "u64->none"};
const int kTypedResultKindCount = sizeof kTypedResultKinds / sizeof kTypedResultKinds[0];

const char* const kFixtures[] = {"_hostile_boxed(_HostileClearer, 200)",
                                 "_hostile_boxed(_HostileGrower, 3)",
                                 "[1, _HostileRaiser(), 2]",
                                 "(_HostileWrongType(), _HostileRecurser())",
                                 "[_HostileSlow(), _HostileSlow()]",
                                 "{_HostileFlakyHash(): [_HostileClearer([])]}",
                                 "_HostileArrayLike('u')",
                                 "_HostileArrayLike('i')",
                                 "_HostileRaiser()",
                                 "_HostileWrongType()",
                                 "_HostileRecurser()"};
const int kFixtureCount = sizeof kFixtures / sizeof kFixtures[0];

}  // namespace fuzz_hostile
