#include "codec/value_forms.h"


#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

namespace value_forms {

namespace pkg = tavrik_python_func_param_pkg;

namespace {

constexpr std::size_t kMaxReprLength = 80;

ParamWrapper wrap(ParamType type, const google::protobuf::MessageLite& payload) {
  ParamWrapper wrapper;
  wrapper.set_parameter_type(type);
  payload.SerializeToString(wrapper.mutable_payload());
  return wrapper;
}

ParamWrapper object_param(const char* type_name, std::string bytes) {
  pkg::ObjectParam payload;
  payload.set_type_name(type_name);
  payload.set_param_value(std::move(bytes));
  return wrap(pkg::PARAM_TYPE_OBJECT, payload);
}

// Two's complement, least significant byte first, one sign bit to spare:
// the length Python's int.to_bytes((x.bit_length() + 8) // 8, ...) uses.
std::string twos_complement_bytes(const pybind11::handle& integer) {
  const std::size_t magnitude_bits = _PyLong_NumBits(integer.ptr());
  if (magnitude_bits == static_cast<std::size_t>(-1) && PyErr_Occurred()) {
    throw pybind11::error_already_set();
  }
  std::string bytes((magnitude_bits + 8) / 8, '\0');
  if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(integer.ptr()),
                          reinterpret_cast<unsigned char*>(bytes.data()), bytes.size(),
                          /*little_endian=*/1, /*is_signed=*/1
#if PY_VERSION_HEX >= 0x030D0000
                          // 3.13 added the choice; an error must raise, as before.
                          , /*with_exceptions=*/1
#endif
                          ) != 0) {
    throw pybind11::error_already_set();
  }
  return bytes;
}

// "66,440": a count as people read it.
std::string grouped(std::size_t count) {
  std::string digits = std::to_string(count);
  for (std::size_t at = digits.size(); at > 3; at -= 3) digits.insert(at - 3, ",");
  return digits;
}

// The text of `repr` (a new reference to a str, or null) with anything
// beyond ASCII escaped, cut short; "" when there is none.
std::string ascii_text(PyObject* repr) {
  if (repr == nullptr) {
    PyErr_Clear();
    return "";
  }
  PyObject* ascii = PyUnicode_AsEncodedString(repr, "ascii", "backslashreplace");
  Py_DECREF(repr);
  if (ascii == nullptr) {
    PyErr_Clear();
    return "";
  }
  std::string value(PyBytes_AS_STRING(ascii), static_cast<std::size_t>(PyBytes_GET_SIZE(ascii)));
  Py_DECREF(ascii);
  if (value.size() > kMaxReprLength) value = value.substr(0, kMaxReprLength - 3) + "...";
  return value;
}

// The built-in repr of a scalar, read with the built-in type's own slot
// so that a subclass's __repr__ does not run; null for other objects.
PyObject* builtin_repr(PyObject* object) {
  if (PyLong_Check(object)) return PyBool_Check(object) ? PyBool_Type.tp_repr(object) : PyLong_Type.tp_repr(object);
  if (PyFloat_Check(object)) return PyFloat_Type.tp_repr(object);
  if (object == Py_None) return PyUnicode_FromString("None");
  // A prefix, so that a huge text is never copied whole.
  if (PyUnicode_Check(object)) {
    PyObject* prefix = PyUnicode_Substring(object, 0, kMaxReprLength);
    if (prefix == nullptr) return nullptr;
    PyObject* repr = PyUnicode_Type.tp_repr(prefix);
    Py_DECREF(prefix);
    return repr;
  }
  if (PyBytes_Check(object)) {
    const Py_ssize_t size = PyBytes_GET_SIZE(object);
    PyObject* prefix = PyBytes_FromStringAndSize(
        PyBytes_AS_STRING(object), size < static_cast<Py_ssize_t>(kMaxReprLength) ? size : kMaxReprLength);
    if (prefix == nullptr) return nullptr;
    PyObject* repr = PyBytes_Type.tp_repr(prefix);
    Py_DECREF(prefix);
    return repr;
  }
  return nullptr;
}

}  // namespace

std::string brief(const pybind11::handle& object) {
  PyObject* value = object.ptr();
  const std::string type = _PyType_Name(Py_TYPE(value));
  if (PyLong_Check(value)) {
    const std::size_t bits = _PyLong_NumBits(value);
    if (bits == static_cast<std::size_t>(-1)) {
      PyErr_Clear();
      return "(" + type + ")";
    }
    if (bits > 128) return "(" + type + " of " + grouped(bits) + " bits)";
  } else if (!PyFloat_Check(value) && !PyUnicode_Check(value) && !PyBytes_Check(value) && value != Py_None) {
    return "(" + type + ")";
  }
  const std::string repr = ascii_text(builtin_repr(value));
  return repr.empty() ? "(" + type + ")" : repr + " (" + type + ")";
}

ParamType int_param_type(const pybind11::handle& integer) {
  int overflow = 0;
  const long long value = PyLong_AsLongLongAndOverflow(integer.ptr(), &overflow);
  if (value == -1 && overflow == 0 && PyErr_Occurred()) throw pybind11::error_already_set();
  if (overflow == 0) return value < 0 ? pkg::PARAM_TYPE_INT : pkg::PARAM_TYPE_UINT;
  if (overflow > 0 && _PyLong_NumBits(integer.ptr()) <= 64) return pkg::PARAM_TYPE_UINT;
  return pkg::PARAM_TYPE_OBJECT;
}

ParamWrapper encode_int(const pybind11::handle& integer) {
  switch (int_param_type(integer)) {
    case pkg::PARAM_TYPE_INT: {
      pkg::IntParam payload;
      payload.set_param_value(PyLong_AsLongLong(integer.ptr()));
      return wrap(pkg::PARAM_TYPE_INT, payload);
    }
    case pkg::PARAM_TYPE_UINT: {
      pkg::UintParam payload;
      payload.set_param_value(PyLong_AsUnsignedLongLong(integer.ptr()));
      return wrap(pkg::PARAM_TYPE_UINT, payload);
    }
    default:
      return object_param(kIntTypeName, twos_complement_bytes(integer));
  }
}

ParamWrapper encode_bytes(const std::string& bytes) { return object_param(kBytesTypeName, bytes); }

ParamWrapper encode_int64_list(std::string block) {
  return object_param(kInt64ListTypeName, std::move(block));
}

pybind11::object decode_object(const pkg::ObjectParam& object) {
  const std::string& bytes = object.param_value();
  if (object.type_name() == kIntTypeName) {
    PyObject* integer =
        _PyLong_FromByteArray(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                              /*little_endian=*/1, /*is_signed=*/1);
    if (integer == nullptr) throw pybind11::error_already_set();
    return pybind11::reinterpret_steal<pybind11::object>(integer);
  }
  if (object.type_name() == kBytesTypeName) return pybind11::bytes(bytes);
  throw std::invalid_argument("Unsupported parameter type");
}

std::string type_name(const pybind11::handle& object) { return _PyType_Name(Py_TYPE(object.ptr())); }

std::string describe(const pybind11::handle& object) {
  std::string text = "type '" + type_name(object) + "'";
  // ascii(), not repr(): the text goes into a proto string, which must be
  // valid UTF-8 even when cut short or when the value holds a lone surrogate.
  PyObject* repr = PyObject_ASCII(object.ptr());
  if (repr == nullptr) {
    PyErr_Clear();
    return text;
  }
  Py_ssize_t size = 0;
  const char* utf8 = PyUnicode_AsUTF8AndSize(repr, &size);
  if (utf8 == nullptr) {
    PyErr_Clear();
  } else {
    std::string value(utf8, static_cast<std::size_t>(size));
    if (value.size() > kMaxReprLength) value = value.substr(0, kMaxReprLength) + "...";
    text += " with value " + value;
  }
  Py_DECREF(repr);
  return text;
}

}  // namespace value_forms
