// The one way the codec walks a Python container whose elements it converts.
//
// Converting an element can run the user's Python code (__index__,
// __float__, __str__, __hash__, __eq__, tolist(), ...), and that code may
// clear, grow or free the very container being walked. So no loop reads a
// user's container in place: it converts from a snapshot that it owns,
// taken before any element's code runs, and each element is held by the
// snapshot for as long as the loop runs. The value converted is the
// container as it was when it was handed over.
//
// Call with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

namespace container_snapshot {

// The items of a list or tuple (subclasses included), read from its storage
// without running its code: a tuple of its own. Any other iterable is
// iterated once (its __iter__ runs) into the tuple. Throws
// pybind11::error_already_set when that iteration raises.
pybind11::tuple items(const pybind11::handle& sequence);

// The (key, value) pairs of a dict (subclasses included), read from its
// storage: a list of tuples of its own.
pybind11::list pairs(const pybind11::handle& dict);

}  // namespace container_snapshot
