#include "codec/int64_block.h"

#include "codec/container_snapshot.h"
#include "codec/value_forms.h"

#include <pybind11/pybind11.h>

#include <cstdint>
#include <stdexcept>

namespace int64_block {

namespace pkg = tavrik_python_func_param_pkg;
namespace py = pybind11;

namespace {

void put(std::string& bytes, std::size_t at, std::int64_t value) {
  const auto bits = static_cast<std::uint64_t>(value);
  for (int i = 0; i < 8; ++i) bytes[at + i] = static_cast<char>((bits >> (8 * i)) & 0xFF);
}

std::int64_t get(const std::string& bytes, std::size_t at) {
  std::uint64_t bits = 0;
  for (int i = 0; i < 8; ++i) bits |= std::uint64_t{static_cast<unsigned char>(bytes[at + i])} << (8 * i);
  return static_cast<std::int64_t>(bits);
}

// The element as a signed 64-bit integer, or nothing when it is not an
// integer (a bool is not one here) or does not fit.
std::optional<std::int64_t> element(PyObject* item) {
  if (PyBool_Check(item)) return std::nullopt;
  PyObject* integer = nullptr;
  if (PyLong_Check(item)) {
    integer = item;
    Py_INCREF(integer);
  } else if (PyIndex_Check(item)) {
    integer = PyNumber_Index(item);
    if (integer == nullptr) {
      PyErr_Clear();
      return std::nullopt;
    }
  } else {
    return std::nullopt;
  }
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(integer, &overflow);
  Py_DECREF(integer);
  if (value == -1 && PyErr_Occurred()) {
    PyErr_Clear();
    return std::nullopt;
  }
  if (overflow != 0) return std::nullopt;
  return value;
}

// `sequence` is a list or a tuple; an element's __index__ may change it, so
// the block is made from a snapshot.
std::optional<pkg::ParamWrapper> encode_sequence(const py::handle& sequence) {
  const py::tuple items = container_snapshot::items(sequence);
  const Py_ssize_t size = PyTuple_GET_SIZE(items.ptr());
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(size) * 8);
  for (Py_ssize_t i = 0; i < size; ++i) {
    const std::optional<std::int64_t> value = element(PyTuple_GET_ITEM(items.ptr(), i));
    if (!value) return std::nullopt;
    bytes.resize(bytes.size() + 8);
    put(bytes, bytes.size() - 8, *value);
  }
  return value_forms::encode_int64_list(std::move(bytes));
}

// The dtype kind of a one-dimensional numpy array (or anything with the
// same dtype, ndim and astype), "" for anything else.
std::string vector_kind(const py::handle& object) {
  if (!py::hasattr(object, "dtype") || !py::hasattr(object, "ndim") || !py::hasattr(object, "astype")) {
    return "";
  }
  if (py::cast<int>(object.attr("ndim")) != 1) return "";
  return py::cast<std::string>(object.attr("dtype").attr("kind"));
}

}  // namespace

py::list decode(const std::string& bytes) {
  if (bytes.size() % 8 != 0) {
    throw std::invalid_argument("An int64_list holds a multiple of 8 bytes, not " +
                                std::to_string(bytes.size()) + ".");
  }
  const std::size_t count = bytes.size() / 8;
  py::list list(count);
  for (std::size_t i = 0; i < count; ++i) {
    PyObject* integer = PyLong_FromLongLong(get(bytes, i * 8));
    if (integer == nullptr) throw py::error_already_set();
    PyList_SET_ITEM(list.ptr(), static_cast<Py_ssize_t>(i), integer);
  }
  return list;
}

std::optional<pkg::ParamWrapper> encode(const py::handle& object) {
  if (PyList_Check(object.ptr()) || PyTuple_Check(object.ptr())) {
    return encode_sequence(object);
  }
  const std::string kind = vector_kind(object);
  if (kind != "i" && kind != "u") return std::nullopt;
  // Unsigned 64-bit elements may not fit: those go element by element.
  if (kind == "u" && py::cast<int>(object.attr("dtype").attr("itemsize")) >= 8) {
    // tolist() is the object's own code: what it answers is read as a
    // sequence only when it is one, and is otherwise left to the by-value
    // encoder.
    const py::object as_list = object.attr("tolist")();
    if (!PyList_Check(as_list.ptr()) && !PyTuple_Check(as_list.ptr())) return std::nullopt;
    return encode_sequence(as_list);
  }
  const py::object raw = object.attr("astype")("<i8").attr("tobytes")();
  // Likewise tobytes(): a block is whole 64-bit words, or it is no block.
  if (!PyBytes_Check(raw.ptr()) || PyBytes_GET_SIZE(raw.ptr()) % 8 != 0) return std::nullopt;
  return value_forms::encode_int64_list(
      std::string(PyBytes_AS_STRING(raw.ptr()), static_cast<std::size_t>(PyBytes_GET_SIZE(raw.ptr()))));
}

}  // namespace int64_block
