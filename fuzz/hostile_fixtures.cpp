/*
 * Holds the Python source and expression texts behind the hostile fixtures and the typed call
 * shapes, which the fuzzing harness sends as EVAL and EXEC requests. kDefinitions must run in
 * __main__ first: every kFixtures expression and both function names refer to what it defines. The
 * harness then evaluates the fixtures in array order, then each function name followed by one
 * shape per kind string. The counts come from sizeof, so adding an array entry moves every later
 * fixture index, and with it what the seeds name.
 */
#include "hostile_fixtures.h"

namespace fuzz_hostile {

// _hostile_boxed hands each element the very list being built, so an element's conversions mutate
// the container that holds it. Growth is capped (64, or 256 in steps of 32) so every request ends.
// _HostileArrayLike's tolist and tobytes share one counter: the first tolist sees calls=1 and
// answers "text", the seventh answers {1: 2}. _hostile_typed_answers has 25 entries. Because
// _hostile_typed_result applies operator.index before the modulo, an argument of 26 picks entry 1,
// _HostileWrongType, and a hostile argument's own __index__ runs as well.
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


# What persists between calls: a list and a dict of this module that the
# keepers below hand out as their own, and that the strikers in them clear
# or grow. _hostile_fill refills both in place (the same objects each time)
# with numbers around the strikers, so that a walk goes on past a strike.
_hostile_shared = []
_hostile_shared_dict = {}


class _HostileStriker:
    # Each conversion clears its container (freeing the item array) or grows
    # it by more than a list keeps spare (moving the item array), up to 256
    # entries, then answers what a well-behaved element would.
    def __init__(self, box, grow):
        self.box = box
        self.grow = grow

    def _strike(self):
        box = self.box
        if not self.grow:
            box.clear()
        elif len(box) < 256:
            if isinstance(box, dict):
                box.update({-1 - len(box) - k: 0.5 for k in range(32)})
            else:
                box.extend([0.5] * 32)

    def __float__(self):
        self._strike()
        return 1.5

    def __index__(self):
        self._strike()
        return 3

    def __int__(self):
        self._strike()
        return 3

    def __str__(self):
        self._strike()
        return "struck"

    def __repr__(self):
        self._strike()
        return "_HostileStriker()"

    def __eq__(self, other):
        self._strike()
        return other is self

    def __hash__(self):
        self._strike()
        return 11

    def __len__(self):
        self._strike()
        return 2


def _hostile_fill(grow=False):
    shared = _hostile_shared
    shared[:] = [1, _HostileStriker(shared, grow), 2, _HostileStriker(shared, grow), 3,
                 _HostileStriker(shared, grow), 4, 5]
    pairs = _hostile_shared_dict
    pairs.clear()
    pairs.update({0: 1, 1: _HostileStriker(pairs, grow), _HostileStriker(pairs, grow): 2,
                  "k": _HostileStriker(pairs, grow)})
    return shared


class _HostileKeeper:
    # Answers the shared list from tolist(), refilled: the keeper's own list,
    # not a copy. With a dtype it passes for a one-dimensional numpy array,
    # whose tobytes() refills the list too.
    def __init__(self, grow, kind=None):
        self.grow = grow
        if kind is not None:
            self.ndim = 1
            self.dtype = _HostileKind(kind)

    def tolist(self):
        return _hostile_fill(self.grow)

    def astype(self, t):
        return self

    def tobytes(self):
        _hostile_fill(self.grow)
        return b"\x01" * 16


_hostile_keepers = (_HostileKeeper(False), _HostileKeeper(True), _HostileKeeper(False, "u"),
                    _HostileKeeper(True, "i"))


def _hostile_echo(x=None, *rest):
    # Answers its argument; the shared list (for None too) and the shared
    # dict refilled, as a function returning a container it keeps would.
    if x is None or x is _hostile_shared:
        return _hostile_fill(bool(rest))
    if x is _hostile_shared_dict:
        _hostile_fill(bool(rest))
    return x


# What a typed call's function answers, chosen by its first argument, for
# the result's conversion to its kind to fight: made anew at each call, but
# for the shared containers and their keepers, which persist.
_hostile_typed_answers = (
    _HostileRaiser, _HostileWrongType, _HostileRecurser, _HostileSlow,
    lambda: _HostileArrayLike("i"), lambda: _HostileArrayLike("u"),
    lambda: _hostile_boxed(_HostileClearer, 8), lambda: _hostile_boxed(_HostileGrower, 3),
    lambda: [_HostileWrongType(), 1.5], lambda: (1.5, _HostileRaiser()),
    lambda: 2**70, lambda: -(2**129), lambda: -1, lambda: True, lambda: "t\x00x", lambda: b"b",
    lambda: None,
    lambda: _hostile_keepers[0], lambda: _hostile_keepers[1], lambda: _hostile_keepers[2],
    lambda: _hostile_keepers[3], lambda: _hostile_fill(False), lambda: _hostile_fill(True),
    lambda: (_hostile_fill(False), _hostile_shared_dict)[1],
    lambda: (_hostile_fill(False), _HostileStriker(_hostile_shared, True)))


def _hostile_typed_result(i=0, *rest):
    return _hostile_typed_answers[_hostile_operator.index(i) % len(_hostile_typed_answers)]()
)PY";

// The function is fetched by evaluating this text, so it must stay equal to the def in
// kDefinitions.
const char* const kTypedResultFunction = "_hostile_typed_result";
// The harness evaluates this and aborts unless the answer equals kTypedResultCount (25). Appending
// to _hostile_typed_answers therefore means changing that constant too, and with it the seeds'
// loop over answers.
const char* const kTypedResultCountCode = "len(_hostile_typed_answers)";

// The harness sets up one shape per kind in this order, as fixture first_typed_shape() + k. The
// seeds address shapes by that index, so reordering changes what every typed seed converts to.
const char* const kTypedResultKinds[] = {"u64->i64",  "u64->u8",   "u64->u200", "u64->i130", "u64->bool",
                                         "u64->real", "u64->str",  "u64->bytes", "u64->ints", "u64->reals",
                                         "u64->strs", "u64->obj",  "u64->none"};
// Thirteen kinds, which places the echo function's fixture right after the last result shape.
const int kTypedResultKindCount = sizeof kTypedResultKinds / sizeof kTypedResultKinds[0];

// Entry i becomes fixture kFirstFixture + i, that is 9 + i. The harness aborts if any entry fails
// to register an object. Names such as _hostile_shared evaluate to the same persistent object at
// each renewal, not to a fresh copy.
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
                                 "_HostileRecurser()",
                                 "_hostile_shared",
                                 "_hostile_shared_dict",
                                 "_hostile_keepers[0]",
                                 "_hostile_keepers[1]",
                                 "_hostile_keepers[2]",
                                 "_hostile_keepers[3]",
                                 "_hostile_echo",
                                 "_HostileStriker(_hostile_shared, False)",
                                 "_HostileStriker(_hostile_shared_dict, True)"};
// Twenty fixtures, so the result function is fixture 29 and the first result shape is fixture 30.
const int kFixtureCount = sizeof kFixtures / sizeof kFixtures[0];

// make_seeds finds the echo fixture by comparing this text with the kFixtures entries, so both
// must stay identical. make_shapes evaluates it again and registers a second id for the shapes.
const char* const kTypedEchoFunction = "_hostile_echo";

// Each of these kinds is declared with one obj argument, and the echo function hands that argument
// back converted to the named result kind. With the counts above, the first echo shape is fixture
// 30 + 13 + 1 = 44.
const char* const kTypedEchoKinds[] = {"obj->reals", "obj->ints", "obj->strs", "obj->obj", "obj->i64"};
// Five kinds, so the echo shapes occupy fixtures 44 to 48.
const int kTypedEchoKindCount = sizeof kTypedEchoKinds / sizeof kTypedEchoKinds[0];

}  // namespace fuzz_hostile
