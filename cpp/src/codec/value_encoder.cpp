/*
 * Turns a Python object into a nested ParamWrapper by recursion. The public encode starts with an
 * empty place and depth 0, and the private encode picks a form by the object's type. Tuples and
 * lists go to encode_sequence and dicts to encode_dict, which snapshot their items and call encode
 * for each one. Each call adds a subscript to the place and raises the depth by one, so a refusal
 * names the exact element. Depth is checked before each container or tolist() step recurses, which
 * bounds the call stack.
 */
#include "codec/value_encoder.h"

#include <pybind11/pybind11.h>

#include <stdexcept>
#include <string>
#include <utility>

#include "codec/container_snapshot.h"
#include "codec/value_forms.h"

namespace py = pybind11;
namespace pkg = tavrik_python_func_param_pkg;

namespace {

// Sets the type tag and stores the payload message, serialized, in the wrapper's payload bytes.
template <class PayloadMessage>
pkg::ParamWrapper wrap(pkg::ParamType type, const PayloadMessage& payload) {
  pkg::ParamWrapper wrapper;
  wrapper.set_parameter_type(type);
  payload.SerializeToString(wrapper.mutable_payload());
  return wrapper;
}

// The top-level object has no place, so its refusal reads "...of type 'set' to a value." with no "
// at ".
std::string at(const std::string& place) { return place.empty() ? "" : " at " + place; }

[[noreturn]] void refuse(const py::handle& object, const std::string& place,
                         const std::string& reason = "") {
  throw std::invalid_argument("Cannot convert object of type '" + value_forms::type_name(object) +
                              "'" + at(place) + " to a value" + reason + ".");
}

// The Python object an API call returned, or its pending exception thrown.
py::object checked(PyObject* result) {
  if (result == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(result);
}

// ascii() escapes non-ASCII characters, so key texts and messages stay ASCII. An error raised by
// the object's __repr__ propagates.
std::string ascii_of(const py::handle& object) {
  return checked(PyObject_ASCII(object.ptr())).cast<std::string>();
}

}  // namespace

ValueEncoder::ParamWrapper ValueEncoder::encode(const py::handle& object) {
  return encode(object, "", 0);
}

// Exact and built-in types first (bool before int, float subclasses such as
// numpy.float64 as floats); tolist() before __index__, because a numpy array
// has an __index__ slot that only its 0-d integer arrays can serve.
ValueEncoder::ParamWrapper ValueEncoder::encode(const py::handle& object, const std::string& place,
                                                std::size_t depth) {
  PyObject* value = object.ptr();
  if (Py_TYPE(value) == &PyBool_Type) {
    pkg::BoolParam payload;
    payload.set_param_value(value == Py_True);
    return wrap(pkg::PARAM_TYPE_BOOL, payload);
  }
  if (value == Py_None) return wrap(pkg::PARAM_TYPE_NONE, pkg::BoolParam());
  if (PyLong_Check(value)) return value_forms::encode_int(object);
  if (PyUnicode_Check(value)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    // A str with a lone surrogate has no UTF-8 form. Its error is cleared, and the refusal shows
    // the escaped ascii() text instead.
    if (text == nullptr) {
      PyErr_Clear();
      refuse(object, place, " (it is not valid UTF-8: " + ascii_of(object) + ")");
    }
    pkg::StringParam payload;
    payload.set_param_value(std::string(text, static_cast<std::size_t>(size)));
    return wrap(pkg::PARAM_TYPE_STRING, payload);
  }
  if (PyFloat_Check(value)) {
    pkg::RealParam payload;
    payload.set_param_value(PyFloat_AsDouble(value));
    return wrap(pkg::PARAM_TYPE_REAL, payload);
  }
  if (PyBytes_Check(value)) {
    return value_forms::encode_bytes(
        std::string(PyBytes_AS_STRING(value), static_cast<std::size_t>(PyBytes_GET_SIZE(value))));
  }
  if (PyByteArray_Check(value)) {
    return value_forms::encode_bytes(std::string(
        PyByteArray_AS_STRING(value), static_cast<std::size_t>(PyByteArray_GET_SIZE(value))));
  }
  // Subclasses pass these checks too. The list flag alone decides whether the wrapper is typed
  // LIST or TUPLE.
  if (PyTuple_Check(value)) return encode_sequence(object, false, place, depth);
  if (PyList_Check(value)) return encode_sequence(object, true, place, depth);
  if (PyDict_Check(value)) return encode_dict(object, place, depth);
  if (py::hasattr(object, "tolist")) {
    // A tolist() that answers another object with tolist() would recurse without end, so the depth
    // bounds this path too.
    if (depth >= kMaxNestingDepth) refuse(object, place, " (nested too deeply)");
    return encode(checked(PyObject_CallMethod(value, "tolist", nullptr)), place, depth + 1);
  }
  if (PyIndex_Check(value)) return value_forms::encode_int(checked(PyNumber_Index(value)));
  // The nb_float slot is what __float__ fills; the value of the resulting float is stored.
  if (Py_TYPE(value)->tp_as_number != nullptr && Py_TYPE(value)->tp_as_number->nb_float != nullptr) {
    pkg::RealParam payload;
    payload.set_param_value(PyFloat_AsDouble(checked(PyNumber_Float(value)).ptr()));
    return wrap(pkg::PARAM_TYPE_REAL, payload);
  }
  refuse(object, place);
}

ValueEncoder::ParamWrapper ValueEncoder::encode_sequence(const py::handle& sequence, bool is_list,
                                                         const std::string& place,
                                                         std::size_t depth) {
  if (depth >= kMaxNestingDepth) refuse(sequence, place, " (nested too deeply)");
  const py::tuple items = container_snapshot::items(sequence);
  pkg::TupleParam payload;
  for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.ptr()); ++i) {
    const py::handle item = PyTuple_GET_ITEM(items.ptr(), i);
    *payload.add_param_value() = encode(item, place + "[" + std::to_string(i) + "]", depth + 1);
  }
  return wrap(is_list ? pkg::PARAM_TYPE_LIST : pkg::PARAM_TYPE_TUPLE, payload);
}

ValueEncoder::ParamWrapper ValueEncoder::encode_dict(const py::handle& dict,
                                                     const std::string& place, std::size_t depth) {
  if (depth >= kMaxNestingDepth) refuse(dict, place, " (nested too deeply)");
  const py::list items = container_snapshot::pairs(dict);
  pkg::DictParam payload;
  for (const py::handle item : items) {
    const py::handle key = PyTuple_GET_ITEM(item.ptr(), 0);
    const py::handle entry = PyTuple_GET_ITEM(item.ptr(), 1);
    // The key text is the key's ascii() form. Key 'k' at place [2] is encoded at "[2] key 'k'",
    // and its value at "[2]['k']".
    const std::string key_text = ascii_of(key);
    pkg::PairParam* pair = payload.add_param_value();
    *pair->mutable_key() =
        encode(key, (place.empty() ? "key " : place + " key ") + key_text, depth + 1);
    *pair->mutable_val() = encode(entry, place + "[" + key_text + "]", depth + 1);
  }
  return wrap(pkg::PARAM_TYPE_DICT, payload);
}
