// The handler of typed calls: sets up a shape (the callable, read once, and
// the kinds, parsed once) and serves calls of it, converting each word to
// and from Python without a ParamWrapper.
#include <Python.h>

#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/int64_block.h"
#include "engine/py_entry.h"
#include "engine/typed_calls.h"
#include "engine/typed_kinds.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

constexpr int kCallBuffer = 0;
constexpr const char* kShapeCapsule = "tavrik.typed_shape";

struct typed_shape {
  py::object callable;
  typed_signature signature;
  std::string attr;
};

void destroy_shape(PyObject* capsule) {
  delete static_cast<typed_shape*>(PyCapsule_GetPointer(capsule, kShapeCapsule));
}

// The start of every refusal: "Typed call 'step'" ('' for a shape that
// calls the object itself).
std::string what_of(const typed_shape& shape) { return "Typed call '" + shape.attr + "'"; }

[[noreturn]] void refuse(const typed_shape& shape, const std::string& text) {
  throw std::invalid_argument(what_of(shape) + ": " + text);
}

std::string short_repr(PyObject* object) {
  std::string text = py::repr(py::handle(object)).cast<std::string>();
  if (text.size() > 80) text = text.substr(0, 77) + "...";
  return text;
}

[[noreturn]] void wrong_result(const typed_shape& shape, PyObject* result, const std::string& why) {
  refuse(shape, "the result " + short_repr(result) + " (" + Py_TYPE(result)->tp_name + ") " + why +
                    " " + shape.signature.result.name() + ".");
}

py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// ---- arguments: word -> Python ----

std::vector<unsigned char> take_buffer(const typed_shape& shape, std::size_t index, std::uint64_t id) {
  auto bytes = py_entry::buf_manager.take_payload(kCallBuffer, static_cast<std::uint32_t>(id));
  if (!bytes) {
    refuse(shape, "argument " + std::to_string(index) + " names buffer " + std::to_string(id) +
                      ", which does not exist.");
  }
  return std::move(*bytes);
}

py::object int_from_bytes(const std::vector<unsigned char>& bytes, bool is_signed) {
  if (bytes.empty()) return steal(PyLong_FromLong(0));
  return steal(_PyLong_FromByteArray(bytes.data(), bytes.size(), 1, is_signed ? 1 : 0));
}

std::uint64_t word_at(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];
  return w;
}

py::object from_buffer(const typed_shape& shape, std::size_t index, const typed_kind& kind,
                       std::uint64_t id) {
  const std::vector<unsigned char> bytes = take_buffer(shape, index, id);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  switch (kind.tag) {
    case typed_kind::kUint:
    case typed_kind::kSint:
      return int_from_bytes(bytes, kind.tag == typed_kind::kSint);
    case typed_kind::kStr:
      return steal(PyUnicode_DecodeUTF8(data, size, nullptr));
    case typed_kind::kBytes:
      return steal(PyBytes_FromStringAndSize(data, size));
    case typed_kind::kInts:
    case typed_kind::kReals: {
      if (bytes.size() % 8 != 0) {
        refuse(shape, "argument " + std::to_string(index) + " is a block of " +
                          std::to_string(bytes.size()) + " bytes, not of 8-byte elements.");
      }
      py::object list = steal(PyList_New(size / 8));
      for (Py_ssize_t i = 0; i < size / 8; ++i) {
        const std::uint64_t w = word_at(bytes.data() + 8 * i);
        PyObject* item;
        if (kind.tag == typed_kind::kInts) {
          item = PyLong_FromLongLong(static_cast<long long>(w));
        } else {
          double d;
          std::memcpy(&d, &w, sizeof d);
          item = PyFloat_FromDouble(d);
        }
        if (item == nullptr) throw py::error_already_set();
        PyList_SET_ITEM(list.ptr(), i, item);
      }
      return list;
    }
    case typed_kind::kStrs: {
      py::list list;
      std::size_t at = 0;
      while (at < bytes.size()) {
        const void* end = std::memchr(data + at, 0, bytes.size() - at);
        const std::size_t stop = end ? static_cast<const char*>(end) - data : bytes.size();
        list.append(steal(PyUnicode_DecodeUTF8(data + at, static_cast<Py_ssize_t>(stop - at), nullptr)));
        at = stop + 1;
      }
      return std::move(list);
    }
    case typed_kind::kObj: {
      pb::ParamWrapper wrapper;
      if (!wrapper.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        refuse(shape, "argument " + std::to_string(index) + " is no ParamWrapper.");
      }
      return py_entry::decoder.parse_param_wrapper(wrapper);
    }
    default:
      refuse(shape, "argument " + std::to_string(index) + " has kind " + kind.name() + ".");
  }
}

py::object from_word(const typed_shape& shape, std::size_t index, const typed_kind& kind,
                     std::uint64_t word) {
  if (kind.in_buffer()) return from_buffer(shape, index, kind, word);
  switch (kind.tag) {
    case typed_kind::kUint:
      if (kind.width < 64) word &= (std::uint64_t{1} << kind.width) - 1;
      return steal(PyLong_FromUnsignedLongLong(word));
    case typed_kind::kSint: {
      const int shift = 64 - kind.width;
      const auto value = static_cast<long long>(static_cast<std::int64_t>(word << shift) >> shift);
      return steal(PyLong_FromLongLong(value));
    }
    case typed_kind::kBool:
      return py::reinterpret_borrow<py::object>((word & 1) ? Py_True : Py_False);
    default: {
      double d;
      std::memcpy(&d, &word, sizeof d);
      return steal(PyFloat_FromDouble(d));
    }
  }
}

// ---- result: Python -> word ----

std::uint64_t new_buffer(const void* data, std::size_t size) {
  const std::uint32_t id = py_entry::buf_manager.allocate(kCallBuffer, 0);
  if (size != 0) {
    py_entry::buf_manager.push_payload_block(kCallBuffer, id, static_cast<const unsigned char*>(data),
                                             size);
  }
  return id;
}

// Up to 64 bits, read without a byte array: the common case of every call.
std::uint64_t narrow_integer_word(const typed_shape& shape, PyObject* value) {
  const typed_kind& kind = shape.signature.result;
  int overflow = 0;
  const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (signed_value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (kind.tag == typed_kind::kSint) {
    const long long limit = kind.width == 64 ? 0 : (1LL << (kind.width - 1));
    if (overflow != 0 || (kind.width < 64 && (signed_value < -limit || signed_value >= limit))) {
      wrong_result(shape, value, "does not fit");
    }
    return static_cast<std::uint64_t>(signed_value);
  }
  if (overflow < 0 || (overflow == 0 && signed_value < 0)) wrong_result(shape, value, "does not fit");
  if (overflow == 0) {
    if (kind.width < 64 && static_cast<std::uint64_t>(signed_value) >> kind.width != 0) {
      wrong_result(shape, value, "does not fit");
    }
    return static_cast<std::uint64_t>(signed_value);
  }
  const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(value);
  if (unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_result(shape, value, "does not fit");
  }
  if (kind.width < 64) wrong_result(shape, value, "does not fit");
  return unsigned_value;
}

std::uint64_t integer_word(const typed_shape& shape, PyObject* result) {
  const typed_kind& kind = shape.signature.result;
  if (PyFloat_Check(result) || !PyIndex_Check(result)) wrong_result(shape, result, "is no integer for");
  const py::object value = PyLong_CheckExact(result) ? py::reinterpret_borrow<py::object>(result)
                                                      : steal(PyNumber_Index(result));
  if (kind.width <= 64) {
    try {
      return narrow_integer_word(shape, value.ptr());
    } catch (const std::invalid_argument&) {
      wrong_result(shape, result, "does not fit");
    }
  }
  // Not Py_SIZE: from CPython 3.12 on an int keeps its sign elsewhere.
  const py::object zero = steal(PyLong_FromLong(0));
  const int below_zero = PyObject_RichCompareBool(value.ptr(), zero.ptr(), Py_LT);
  if (below_zero < 0) throw py::error_already_set();
  const bool negative = below_zero == 1;
  // Bits needed: of the value, or for a negative one of ~value plus the sign.
  std::size_t bits;
  if (negative) {
    const py::object inverted = steal(PyNumber_Invert(value.ptr()));
    bits = _PyLong_NumBits(inverted.ptr()) + 1;
  } else {
    bits = _PyLong_NumBits(value.ptr()) + (kind.tag == typed_kind::kSint ? 1 : 0);
  }
  if ((negative && kind.tag == typed_kind::kUint) || bits > static_cast<std::size_t>(kind.width)) {
    wrong_result(shape, result, "does not fit");
  }
  std::vector<unsigned char> bytes((static_cast<std::size_t>(kind.width) + 7) / 8);
  if (_PyLong_AsByteArray(reinterpret_cast<PyLongObject*>(value.ptr()), bytes.data(), bytes.size(), 1,
                          kind.tag == typed_kind::kSint ? 1 : 0
#if PY_VERSION_HEX >= 0x030D0000
                          // 3.13 added the choice; an error must raise, as before.
                          , /*with_exceptions=*/1
#endif
                          ) != 0) {
    throw py::error_already_set();
  }
  return new_buffer(bytes.data(), bytes.size());
}

// The items of a list or tuple (a numpy array through tolist()), or nothing.
std::optional<py::list> items_of(PyObject* result) {
  if (PyList_Check(result) || PyTuple_Check(result)) {
    return py::reinterpret_steal<py::list>(steal(PySequence_List(result)).release());
  }
  if (PyObject_HasAttrString(result, "tolist")) {
    py::object listed = py::handle(result).attr("tolist")();
    if (PyList_Check(listed.ptr())) return py::reinterpret_borrow<py::list>(listed);
  }
  return std::nullopt;
}

std::uint64_t to_word(const typed_shape& shape, PyObject* result) {
  const typed_kind& kind = shape.signature.result;
  switch (kind.tag) {
    case typed_kind::kNone:
      return 0;
    case typed_kind::kUint:
    case typed_kind::kSint:
      return integer_word(shape, result);
    case typed_kind::kBool:
      if (PyBool_Check(result)) return result == Py_True ? 1 : 0;
      if (PyLong_Check(result)) {
        const long value = PyLong_AsLong(result);
        if (value == 0 || value == 1) return static_cast<std::uint64_t>(value);
        PyErr_Clear();
      }
      wrong_result(shape, result, "is no");
    case typed_kind::kReal: {
      if (!PyFloat_Check(result) && !PyLong_Check(result) && !PyObject_HasAttrString(result, "__float__")) {
        wrong_result(shape, result, "is no");
      }
      const double d = PyFloat_AsDouble(result);
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      std::uint64_t w;
      std::memcpy(&w, &d, sizeof w);
      return w;
    }
    case typed_kind::kStr: {
      if (!PyUnicode_Check(result)) wrong_result(shape, result, "is no");
      Py_ssize_t size = 0;
      const char* text = PyUnicode_AsUTF8AndSize(result, &size);
      if (text == nullptr) throw py::error_already_set();
      return new_buffer(text, static_cast<std::size_t>(size));
    }
    case typed_kind::kBytes: {
      if (PyBytes_Check(result)) return new_buffer(PyBytes_AS_STRING(result), PyBytes_GET_SIZE(result));
      if (PyByteArray_Check(result)) {
        return new_buffer(PyByteArray_AS_STRING(result), PyByteArray_GET_SIZE(result));
      }
      wrong_result(shape, result, "is no");
    }
    case typed_kind::kInts: {
      std::optional<pb::ParamWrapper> block = int64_block::encode(py::handle(result));
      pb::ObjectParam ints;
      if (!block || !ints.ParseFromString(block->payload())) {
        wrong_result(shape, result, "is no list of 64-bit integers for");
      }
      return new_buffer(ints.param_value().data(), ints.param_value().size());
    }
    case typed_kind::kReals:
    case typed_kind::kStrs: {
      std::optional<py::list> items = items_of(result);
      if (!items) wrong_result(shape, result, "is no list for");
      std::string bytes;
      for (const py::handle item : *items) {
        if (kind.tag == typed_kind::kReals) {
          if (PyBool_Check(item.ptr()) || !(PyFloat_Check(item.ptr()) || PyLong_Check(item.ptr()) ||
                                            PyObject_HasAttrString(item.ptr(), "__float__"))) {
            wrong_result(shape, result, "holds " + short_repr(item.ptr()) + ", which is no float, for");
          }
          const double d = PyFloat_AsDouble(item.ptr());
          if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
          bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
        } else {
          if (!PyUnicode_Check(item.ptr())) {
            wrong_result(shape, result, "holds " + short_repr(item.ptr()) + ", which is no str, for");
          }
          Py_ssize_t size = 0;
          const char* text = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
          if (text == nullptr) throw py::error_already_set();
          if (std::memchr(text, 0, static_cast<std::size_t>(size)) != nullptr) {
            wrong_result(shape, result, "holds a str with a NUL, which no SystemVerilog string holds, for");
          }
          bytes.append(text, static_cast<std::size_t>(size));
          bytes.push_back('\0');
        }
      }
      return new_buffer(bytes.data(), bytes.size());
    }
    case typed_kind::kObj: {
      const pb::ParamWrapper wrapper = py_entry::encoder.encode(py::reinterpret_borrow<py::object>(result));
      const std::string bytes = wrapper.SerializeAsString();
      return new_buffer(bytes.data(), bytes.size());
    }
  }
  return 0;
}

// ---- the two forms ----

py_entry::FuncCallDescriptor set_up_shape(const py_entry::FuncCallDescriptor& request) {
  const unsigned long target = py_entry::existing_context_id(request);
  auto shape = std::make_unique<typed_shape>();
  shape->signature = typed_kinds::parse(request.typed_kinds());
  shape->attr = request.attr_name();
  const py::object object = py_entry::get_context(target);
  shape->callable = shape->attr.empty() ? object : object.attr(shape->attr.c_str());
  if (!PyCallable_Check(shape->callable.ptr())) {
    refuse(*shape, "attribute of object " + std::to_string(target) + " is " +
                       Py_TYPE(shape->callable.ptr())->tp_name + ", which cannot be called.");
  }
  PyObject* capsule = PyCapsule_New(shape.get(), kShapeCapsule, destroy_shape);
  if (capsule == nullptr) throw py::error_already_set();
  shape.release();
  const py::object held = py::reinterpret_steal<py::object>(capsule);
  const unsigned long id = py_entry::common_elements_p->get_unique_id();
  py_entry::common_elements_p->add_py_object(id, held);
  py_entry::FuncCallDescriptor response = py_entry::create_response(id, pb::STATUS_CODE_SUCCESS, "", true);
  response.add_typed_words(id);
  return response;
}

// The arguments' buffers that a failed call did not get to are still
// removed: every argument buffer is the engine's once the call is sent.
void drop_buffers(const typed_shape& shape, const std::uint64_t* words, std::size_t from) {
  for (std::size_t i = from; i < shape.signature.args.size(); ++i) {
    if (shape.signature.args[i].in_buffer()) {
      py_entry::buf_manager.remove_payload(kCallBuffer, static_cast<std::uint32_t>(words[i]));
    }
  }
}

std::uint64_t call_shape(std::uint64_t id, const std::uint64_t* words, std::size_t given) {
  const py::object held = py_entry::get_context(py_entry::existing_context_id(id));
  auto* shape = static_cast<typed_shape*>(PyCapsule_IsValid(held.ptr(), kShapeCapsule)
                                              ? PyCapsule_GetPointer(held.ptr(), kShapeCapsule)
                                              : nullptr);
  if (shape == nullptr) {
    throw std::invalid_argument("Object " + std::to_string(id) + " is no typed call shape.");
  }
  const std::size_t count = shape->signature.args.size();
  if (given != count) {
    refuse(*shape, "takes " + std::to_string(count) + " argument(s), " + std::to_string(given) + " given.");
  }
  // One slot in front of the arguments, which a bound method may use for
  // its self (PY_VECTORCALL_ARGUMENTS_OFFSET) instead of copying them.
  PyObject* slots[typed_kinds::kMaxArgs + 1];
  py::object args[typed_kinds::kMaxArgs];
  std::size_t i = 0;
  try {
    for (; i < count; ++i) {
      args[i] = from_word(*shape, i, shape->signature.args[i], words[i]);
      slots[i + 1] = args[i].ptr();
    }
  } catch (...) {
    drop_buffers(*shape, words, i + 1);
    throw;
  }
  const py::object result =
      steal(PyObject_Vectorcall(shape->callable.ptr(), slots + 1, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  return to_word(*shape, result.ptr());
}

}  // namespace

py_entry::FuncCallDescriptor typed_calls::serve(FuncCallDescriptor& request) {
  if (!request.typed_kinds().empty()) return set_up_shape(request);
  const std::uint64_t word = serve_words(request.attr_path().id(), request.typed_words().data(),
                                         static_cast<unsigned int>(request.typed_words_size()));
  FuncCallDescriptor response;
  response.add_typed_words(word);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

std::uint64_t typed_calls::serve_words(std::uint64_t shape, const std::uint64_t* args, unsigned int count) {
  return call_shape(shape, args, count);
}
