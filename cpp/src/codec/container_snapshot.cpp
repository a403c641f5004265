#include "codec/container_snapshot.h"

#include <pybind11/pybind11.h>

namespace py = pybind11;

namespace {

py::object owned(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

}  // namespace

namespace container_snapshot {

py::tuple items(const py::handle& sequence) {
  PyObject* object = sequence.ptr();
  // PyList_AsTuple copies the item array and holds each item. PySequence_Tuple
  // would iterate a list subclass through its own __iter__.
  if (PyList_Check(object)) return py::reinterpret_steal<py::tuple>(owned(PyList_AsTuple(object)).release());
  // A tuple's items cannot change; an exact tuple is its own snapshot and a
  // subclass is copied without its code.
  if (PyTuple_Check(object)) {
    return py::reinterpret_steal<py::tuple>(
        owned(PyTuple_GetSlice(object, 0, PyTuple_GET_SIZE(object))).release());
  }
  return py::reinterpret_steal<py::tuple>(owned(PySequence_Tuple(object)).release());
}

py::list pairs(const py::handle& dict) {
  // PyDict_Items builds a new list of new (key, value) tuples.
  return py::reinterpret_steal<py::list>(owned(PyDict_Items(dict.ptr())).release());
}

}  // namespace container_snapshot
