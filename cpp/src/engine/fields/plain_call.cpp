/*
 * Serves a scalar-argument attribute call directly through the Python C API, skipping the message
 * form. serve() wraps the work in engine.serve_in_place. serve_here looks up the registered
 * object, reads the attribute, builds a tuple from the kinds and bits with decoded(), and calls
 * it. keep_result stores exact None, bool, float, 64-bit int or str results as plain successes in
 * answer_fields; any other result goes through the dispatcher's create_response, and any exception
 * through response_to_exception. takes() must approve the call first, since decoded() maps every
 * unlisted kind to None.
 */
#include "engine/fields/plain_call.h"

#include <pybind11/pybind11.h>

#include <cstring>
#include <utility>

#include "codec/value_forms.h"
#include "engine/handlers/responses.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// As the argument decoder makes each kind.
PyObject* decoded(int kind, std::uint64_t bits) {
  // INT reinterprets the bits as signed, and UINT reads them as unsigned. For example, all 64 bits
  // set gives -1 as INT and 18446744073709551615 as UINT.
  switch (kind) {
    case pb::PARAM_TYPE_INT:
      return PyLong_FromLongLong(static_cast<long long>(bits));
    case pb::PARAM_TYPE_UINT:
      return PyLong_FromUnsignedLongLong(bits);
    case pb::PARAM_TYPE_REAL: {
      double value = 0;
      // REAL reuses the 64 bits as an IEEE double without conversion.
      std::memcpy(&value, &bits, sizeof value);
      return PyFloat_FromDouble(value);
    }
    case pb::PARAM_TYPE_BOOL:
      return PyBool_FromLong((bits & 1) != 0);
    // Every other kind decodes to None. takes() has already limited the kinds to the five handled
    // here.
    default:  // None
      Py_RETURN_NONE;
  }
}

py::tuple arguments(const plain_call::scalar_call& call) {
  py::tuple positional(call.count);
  for (unsigned int i = 0; i < call.count; ++i) {
    PyObject* item = decoded(call.kinds[i], call.bits[i]);
    // A null item means a Python error is pending. Throwing lets serve_here's catch turn it into a
    // failure response.
    if (item == nullptr) throw py::error_already_set();
    // PyTuple_SET_ITEM steals the new reference, so the item is not released here.
    PyTuple_SET_ITEM(positional.ptr(), i, item);
  }
  return positional;
}

// Keeps `result` as the answer: plain for the exact basic types, otherwise
// the response the dispatcher makes of it (which registers an object).
void keep_result(engine_context& context, std::uint64_t id, const py::object& result, answer_fields& answer) {
  PyObject* value = result.ptr();
  // Type checks are exact, so instances of subclasses of bool, float, int or str fall through to
  // the dispatcher's response.
  if (value == Py_None) return answer.keep_plain(id, pb::PARAM_TYPE_NONE, 0);
  if (Py_TYPE(value) == &PyBool_Type) return answer.keep_plain(id, pb::PARAM_TYPE_BOOL, value == Py_True ? 1 : 0);
  if (PyFloat_CheckExact(value)) {
    const double real = PyFloat_AS_DOUBLE(value);
    std::uint64_t bits = 0;
    std::memcpy(&bits, &real, sizeof bits);
    return answer.keep_plain(id, pb::PARAM_TYPE_REAL, bits);
  }
  if (PyLong_CheckExact(value)) {
    // Only INT or UINT is kept plain. An int outside 64 bits falls through to the full response.
    const auto type = value_forms::int_param_type(result);
    if (type == pb::PARAM_TYPE_INT) {
      // A negative value is kept as its two's-complement bits, so that INT decoding reads it back.
      return answer.keep_plain(id, type, static_cast<std::uint64_t>(PyLong_AsLongLong(value)));
    }
    if (type == pb::PARAM_TYPE_UINT) return answer.keep_plain(id, type, PyLong_AsUnsignedLongLong(value));
  } else if (PyUnicode_CheckExact(value)) {
    Py_ssize_t size = 0;
    const char* text = PyUnicode_AsUTF8AndSize(value, &size);
    if (text != nullptr) {
      return answer.keep_plain(id, pb::PARAM_TYPE_STRING, 0, std::string(text, static_cast<std::size_t>(size)));
    }
    // Not UTF-8: the encoder below refuses it with its own text.
    PyErr_Clear();
  }
  py::object kept = result;
  pb::FuncCallDescriptor response = responses::create_response(context, kept, pb::STATUS_CODE_SUCCESS, "");
  response.set_id(id);
  answer.keep(std::move(response));
}

void serve_here(engine_context& context, const plain_call::scalar_call& call, answer_fields& answer) {
  try {
    // A copy: the call may change the registry (a request that Python's
    // tavrik.sv.call leads to), and the object must live through it.
    const py::object object = context.existing_context(call.target);
    const std::string name = call.attr_name;
    // An empty name calls the object itself. Otherwise the attribute is read using the context's
    // cached name strings.
    const py::object callee = name.empty() ? object : py::getattr(object, context.attr_name_strings.get(name));
    const py::tuple positional = arguments(call);
    PyObject* result = PyObject_Call(callee.ptr(), positional.ptr(), nullptr);
    if (result == nullptr) throw py::error_already_set();
    // PyObject_Call returns a new reference; reinterpret_steal takes ownership of it.
    keep_result(context, call.request_id, py::reinterpret_steal<py::object>(result), answer);
  } catch (...) {
    pb::FuncCallDescriptor failure = responses::response_to_exception(context);
    failure.set_id(call.request_id);
    answer.keep(std::move(failure));
  }
}

}  // namespace

bool plain_call::takes(const scalar_call& call) {
  // Only attribute calls qualify. A call with zero arguments is taken.
  if (call.access_type != pb::FUNC_CALL_TYPE_ATTR) return false;
  for (unsigned int i = 0; i < call.count; ++i) {
    switch (call.kinds[i]) {
      case pb::PARAM_TYPE_INT:
      case pb::PARAM_TYPE_UINT:
      case pb::PARAM_TYPE_REAL:
      case pb::PARAM_TYPE_BOOL:
      case pb::PARAM_TYPE_NONE:
        break;
      default:
        return false;
    }
  }
  return true;
}

bool plain_call::serve(py_entry& engine, const scalar_call& call, answer_fields& answer) {
  // One reference captured: std::function keeps it in place, with no
  // allocation per call.
  struct at_hand {
    engine_context& context;
    const scalar_call& call;
    answer_fields& answer;
  } const work{engine.context(), call, answer};
  // The lambda captures a single reference to work.
  const auto served = engine.serve_in_place([&work] { serve_here(work.context, work.call, work.answer); });
  // unsupported means nothing ran and answer is untouched; the caller builds a message instead.
  if (served == request_server::in_place::unsupported) return false;
  if (served == request_server::in_place::not_running) {
    // When the engine is not running, the answer is an error response. true is still returned, so
    // the caller does not send a message as well.
    answer.keep(responses::error_response(pb::STATUS_CODE_ERROR, responses::kEngineNotRunning, call.request_id));
  }
  return true;
}
