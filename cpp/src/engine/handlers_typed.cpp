// The handler of typed calls: sets up a shape (the callable, read once, and
// the kinds, parsed once) and serves calls of it, converting each word to
// and from Python without a ParamWrapper.
#include <Python.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/container_snapshot.h"
#include "codec/int64_block.h"
#include "codec/value_forms.h"
#include "engine/py_entry.h"
#include "engine/typed_calls.h"
#include "engine/sv_callbacks.h"
#include "engine/typed_kinds.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// The buffer channel used for every typed-call buffer: arguments taken in take_buffer, results
// made in new_buffer, and leftovers removed in drop_buffers.
constexpr int kCallBuffer = 0;
// call_shape checks this name before it reads the pointer, so a capsule made under any other name
// is refused as no shape.
constexpr const char* kShapeCapsule = "tavrik.typed_shape";

// Owned by a PyCapsule after set-up, so it lives as long as the registered object does. The
// callable is resolved once here and never looked up per call.
struct typed_shape {
  py::object callable;
  typed_signature signature;
  std::string attr;
  // How Python's refused calls into SystemVerilog name it: "typed call 'step'",
  // made once here so that a call builds no text.
  std::string caller;
};

// Runs when the capsule's last reference goes; deleting the shape also releases its callable.
void destroy_shape(PyObject* capsule) {
  delete static_cast<typed_shape*>(PyCapsule_GetPointer(capsule, kShapeCapsule));
}

// The start of every refusal: "Typed call 'step'" ('' for a shape that
// calls the object itself).
std::string what_of(const typed_shape& shape) { return "Typed call '" + shape.attr + "'"; }

// Every refusal is a std::invalid_argument whose text starts with what_of, so the caller can tell
// which shape failed.
[[noreturn]] void refuse(const typed_shape& shape, const std::string& text) {
  throw std::invalid_argument(what_of(shape) + ": " + text);
}

// The text reads: prefix, "the result", the value in brief, `why`, then the kind's name. The `why`
// words are chosen so they read on into the kind's name.
[[noreturn]] void wrong_result(const typed_shape& shape, PyObject* result, const std::string& why) {
  refuse(shape, "the result " + value_forms::brief(result) + " " + why + " " + shape.signature.result.name() + ".");
}

// A null return from the C API means a Python error is set; it is raised as error_already_set.
// Otherwise the new reference is owned by the returned object.
py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// ---- arguments: word -> Python ----

std::vector<unsigned char> take_buffer(const typed_shape& shape, std::size_t index, std::uint64_t id) {
  // Buffer ids are 32-bit, so the word is narrowed. A missing id is refused, naming the argument.
  auto bytes = py_entry::buf_manager.take_payload(kCallBuffer, static_cast<std::uint32_t>(id));
  if (!bytes) {
    refuse(shape, "argument " + std::to_string(index) + " names buffer " + std::to_string(id) +
                      ", which does not exist.");
  }
  return std::move(*bytes);
}

// The low `width` bits of the bytes (least significant first; missing bytes
// are zeros), zero- or sign-extended from bit width-1: the same rule as a
// word's for the narrow kinds, so that no bit beyond its kind reaches Python.
py::object int_from_bytes(std::vector<unsigned char> bytes, int width, bool is_signed) {
  // Worked example for width 12 with bytes {0xFF, 0x0F, 0xAA}: the resize keeps {0xFF, 0x0F},
  // top_bits is 4 and kept is 0x0F. Signed, bit 3 of the top byte is set, so top becomes 0xFF and
  // the value is -1. Unsigned, top stays 0x0F and the value is 4095. A width that is a multiple of
  // 8 needs no masking.
  bytes.resize((static_cast<std::size_t>(width) + 7) / 8, 0);
  const int top_bits = width % 8;
  if (top_bits != 0) {
    unsigned char& top = bytes.back();
    const auto kept = static_cast<unsigned char>((1u << top_bits) - 1);
    const bool negative = is_signed && (top >> (top_bits - 1)) & 1;
    top = negative ? static_cast<unsigned char>(top | ~kept) : static_cast<unsigned char>(top & kept);
  }
  return steal(_PyLong_FromByteArray(bytes.data(), bytes.size(), 1, is_signed ? 1 : 0));
}

// Little-endian whatever the host's order: bytes 01 00 00 00 00 00 00 00 give 1.
std::uint64_t word_at(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];
  return w;
}

py::object from_buffer(const typed_shape& shape, std::size_t index, const typed_kind& kind,
                       std::uint64_t id) {
  std::vector<unsigned char> bytes = take_buffer(shape, index, id);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  switch (kind.tag) {
    case typed_kind::kUint:
    case typed_kind::kSint:
      return int_from_bytes(std::move(bytes), kind.width, kind.tag == typed_kind::kSint);
    case typed_kind::kStr:
      return steal(PyUnicode_DecodeUTF8(data, size, nullptr));
    case typed_kind::kBytes:
      return steal(PyBytes_FromStringAndSize(data, size));
    case typed_kind::kInts:
    case typed_kind::kReals: {
      // For example, a 12-byte block is refused rather than read with a partial last element.
      if (bytes.size() % 8 != 0) {
        refuse(shape, "argument " + std::to_string(index) + " is a block of " +
                          std::to_string(bytes.size()) + " bytes, not of 8-byte elements.");
      }
      // PyList_SET_ITEM takes over each item's reference. If an item fails midway, the list is
      // still released, and its unfilled slots are null.
      py::object list = steal(PyList_New(size / 8));
      for (Py_ssize_t i = 0; i < size / 8; ++i) {
        const std::uint64_t w = word_at(bytes.data() + 8 * i);
        PyObject* item;
        if (kind.tag == typed_kind::kInts) {
          // The word is read as a two's-complement 64-bit integer.
          item = PyLong_FromLongLong(static_cast<long long>(w));
        } else {
          // The word's bits are reinterpreted as an IEEE double, without a numeric conversion.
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
      // The block is NUL-terminated strings, one after another, and the last may lack its NUL.
      // "ab\0c\0" and "ab\0c" both give ["ab", "c"], "\0" gives [""], and an empty block gives [].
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
      // A block that is not a parseable ParamWrapper is refused before any decoding.
      if (!wrapper.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        refuse(shape, "argument " + std::to_string(index) + " is no ParamWrapper.");
      }
      return py_entry::decoder.parse_param_wrapper(wrapper);
    }
    // Reached by kinds that have no buffer form.
    default:
      refuse(shape, "argument " + std::to_string(index) + " has kind " + kind.name() + ".");
  }
}

py::object from_word(const typed_shape& shape, std::size_t index, const typed_kind& kind,
                     std::uint64_t word) {
  // For buffer kinds, the word is the buffer id, not the value.
  if (kind.in_buffer()) return from_buffer(shape, index, kind, word);
  switch (kind.tag) {
    case typed_kind::kUint:
      // Masks to the kind's width: width 8 turns 0x1FF into 255. Width 64 is skipped because a
      // shift by 64 is undefined.
      if (kind.width < 64) word &= (std::uint64_t{1} << kind.width) - 1;
      return steal(PyLong_FromUnsignedLongLong(word));
    case typed_kind::kSint: {
      // A left shift and then an arithmetic right shift sign-extend from bit width-1: width 8
      // turns word 0xFF into -1, and 0x7F stays 127.
      const int shift = 64 - kind.width;
      const auto value = static_cast<long long>(static_cast<std::int64_t>(word << shift) >> shift);
      return steal(PyLong_FromLongLong(value));
    }
    case typed_kind::kBool:
      // Only bit 0 counts, so 2 reads as False.
      return py::reinterpret_borrow<py::object>((word & 1) ? Py_True : Py_False);
    // The kinds left over take the word as a double's bits.
    default: {
      double d;
      std::memcpy(&d, &word, sizeof d);
      return steal(PyFloat_FromDouble(d));
    }
  }
}

// ---- result: Python -> word ----

std::uint64_t new_buffer(const void* data, std::size_t size) {
  // A new buffer is allocated even for an empty result, so size 0 still yields a valid, empty
  // buffer id.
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
  // Outside the long long range, the call returns -1 with overflow set to +1 or -1 and raises
  // nothing. A -1 with an error set means the conversion itself failed.
  const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (signed_value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (kind.tag == typed_kind::kSint) {
    // limit is 2^(width-1): for width 8 the range is -128..127, so 200 is refused. Width 64 relies
    // on the overflow flag alone.
    const long long limit = kind.width == 64 ? 0 : (1LL << (kind.width - 1));
    if (overflow != 0 || (kind.width < 64 && (signed_value < -limit || signed_value >= limit))) {
      wrong_result(shape, value, "does not fit");
    }
    // A negative value goes out as its two's-complement word, which from_word's sign extension
    // reads back.
    return static_cast<std::uint64_t>(signed_value);
  }
  // An unsigned kind refuses every negative value, including one below the long long range.
  if (overflow < 0 || (overflow == 0 && signed_value < 0)) wrong_result(shape, value, "does not fit");
  if (overflow == 0) {
    // For width 8, 256 >> 8 is 1 and is refused, while 255 >> 8 is 0 and passes.
    if (kind.width < 64 && static_cast<std::uint64_t>(signed_value) >> kind.width != 0) {
      wrong_result(shape, value, "does not fit");
    }
    return static_cast<std::uint64_t>(signed_value);
  }
  // Positive overflow means above LLONG_MAX, for example 2^63. Past 2^64-1 this raises
  // OverflowError, which is cleared and refused.
  const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(value);
  if (unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_result(shape, value, "does not fit");
  }
  // A value above LLONG_MAX fits only a full 64-bit unsigned kind.
  if (kind.width < 64) wrong_result(shape, value, "does not fit");
  return unsigned_value;
}

std::uint64_t integer_word(const typed_shape& shape, PyObject* result) {
  const typed_kind& kind = shape.signature.result;
  // Accepts int, including bool, and objects with __index__; these are converted through
  // PyNumber_Index.
  if (PyFloat_Check(result) || !PyIndex_Check(result)) wrong_result(shape, result, "is no integer for");
  const py::object value = PyLong_CheckExact(result) ? py::reinterpret_borrow<py::object>(result)
                                                      : steal(PyNumber_Index(result));
  // Widths up to 64 return the value itself as the word; wider kinds return a buffer id.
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
  // Example for width 72: -2^71 inverts to 2^71-1, which has 71 bits, plus 1 gives 72, so it fits.
  // 2^71 has 72 bits and fits unsigned, but a signed kind needs 73 and refuses it.
  if (negative) {
    const py::object inverted = steal(PyNumber_Invert(value.ptr()));
    bits = _PyLong_NumBits(inverted.ptr()) + 1;
  } else {
    bits = _PyLong_NumBits(value.ptr()) + (kind.tag == typed_kind::kSint ? 1 : 0);
  }
  if ((negative && kind.tag == typed_kind::kUint) || bits > static_cast<std::size_t>(kind.width)) {
    wrong_result(shape, result, "does not fit");
  }
  // Whole bytes, least significant first, signed for kSint; the bit check above has already ruled
  // out overflow.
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
  // The word handed back is the buffer id.
  return new_buffer(bytes.data(), bytes.size());
}

// The items of a list or tuple, or of what an array-like's tolist() answers
// when that is one (a numpy array), as a snapshot; nothing for any other
// object. The same for each list kind.
std::optional<py::tuple> items_of(PyObject* result) {
  if (PyList_Check(result) || PyTuple_Check(result)) return container_snapshot::items(result);
  if (PyObject_HasAttrString(result, "tolist")) {
    // Any exception raised by tolist propagates out of the call.
    const py::object listed = steal(PyObject_CallMethod(result, "tolist", nullptr));
    if (PyList_Check(listed.ptr()) || PyTuple_Check(listed.ptr())) return container_snapshot::items(listed);
  }
  return std::nullopt;
}

// An "ints" result: a numpy integer array as one block, any other sequence
// element by element.
std::optional<std::string> int64_block_of(PyObject* result) {
  // The object is tried as one block first. A plain list or tuple is not retried through items_of;
  // an array-like that fails as a whole is tried again through its items.
  std::optional<pb::ParamWrapper> block = int64_block::encode(py::handle(result));
  if (!block && !PyList_Check(result) && !PyTuple_Check(result)) {
    if (const std::optional<py::tuple> items = items_of(result)) block = int64_block::encode(*items);
  }
  pb::ObjectParam ints;
  // The raw payload is the ObjectParam's param_value. Any failure to encode or parse gives
  // nothing, which the caller refuses.
  if (!block || !ints.ParseFromString(block->payload())) return std::nullopt;
  return std::move(*ints.mutable_param_value());
}

std::uint64_t to_word(const typed_shape& shape, PyObject* result) {
  const typed_kind& kind = shape.signature.result;
  switch (kind.tag) {
    case typed_kind::kNone:
      // Any result is dropped, and the word is 0.
      return 0;
    case typed_kind::kUint:
    case typed_kind::kSint:
      return integer_word(shape, result);
    case typed_kind::kBool:
      // Accepts True or False, or an int of exactly 0 or 1. PyErr_Clear drops the OverflowError of
      // a huge int, so 2 and 2^70 are both refused.
      if (PyBool_Check(result)) return result == Py_True ? 1 : 0;
      if (PyLong_Check(result)) {
        const long value = PyLong_AsLong(result);
        if (value == 0 || value == 1) return static_cast<std::uint64_t>(value);
        PyErr_Clear();
      }
      wrong_result(shape, result, "is no");
    case typed_kind::kReal: {
      // Accepts a float, an int, or anything with __float__.
      if (!PyFloat_Check(result) && !PyLong_Check(result) && !PyObject_HasAttrString(result, "__float__")) {
        wrong_result(shape, result, "is no");
      }
      const double d = PyFloat_AsDouble(result);
      // -1.0 is a legitimate value, so it is an error only when one is set.
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      std::uint64_t w;
      std::memcpy(&w, &d, sizeof w);
      return w;
    }
    case typed_kind::kStr: {
      if (!PyUnicode_Check(result)) wrong_result(shape, result, "is no");
      Py_ssize_t size = 0;
      // A str that cannot be encoded as UTF-8 raises here instead of being refused.
      const char* text = PyUnicode_AsUTF8AndSize(result, &size);
      if (text == nullptr) throw py::error_already_set();
      return new_buffer(text, static_cast<std::size_t>(size));
    }
    case typed_kind::kBytes: {
      // Only bytes and bytearray are accepted.
      if (PyBytes_Check(result)) return new_buffer(PyBytes_AS_STRING(result), PyBytes_GET_SIZE(result));
      if (PyByteArray_Check(result)) {
        return new_buffer(PyByteArray_AS_STRING(result), PyByteArray_GET_SIZE(result));
      }
      wrong_result(shape, result, "is no");
    }
    case typed_kind::kInts: {
      const std::optional<std::string> block = int64_block_of(result);
      if (!block) wrong_result(shape, result, "is no list of 64-bit integers for");
      return new_buffer(block->data(), block->size());
    }
    case typed_kind::kReals:
    case typed_kind::kStrs: {
      const std::optional<py::tuple> items = items_of(result);
      if (!items) wrong_result(shape, result, "is no list for");
      std::string bytes;
      for (const py::handle item : *items) {
        if (kind.tag == typed_kind::kReals) {
          // bool items are refused here although bool is an int. Each accepted item becomes 8
          // bytes of its double.
          if (PyBool_Check(item.ptr()) || !(PyFloat_Check(item.ptr()) || PyLong_Check(item.ptr()) ||
                                            PyObject_HasAttrString(item.ptr(), "__float__"))) {
            wrong_result(shape, result, "holds " + value_forms::brief(item) + ", which is no float, for");
          }
          const double d = PyFloat_AsDouble(item.ptr());
          if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
          bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
        } else {
          if (!PyUnicode_Check(item.ptr())) {
            wrong_result(shape, result, "holds " + value_forms::brief(item) + ", which is no str, for");
          }
          Py_ssize_t size = 0;
          const char* text = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
          if (text == nullptr) throw py::error_already_set();
          // NUL is the separator that from_buffer splits on, so "a\0b" would come back as two
          // strings.
          if (std::memchr(text, 0, static_cast<std::size_t>(size)) != nullptr) {
            wrong_result(shape, result, "holds a str with a NUL, which no SystemVerilog string holds, for");
          }
          bytes.append(text, static_cast<std::size_t>(size));
          // Each string ends in a NUL, the form that from_buffer's kStrs reads.
          bytes.push_back('\0');
        }
      }
      return new_buffer(bytes.data(), bytes.size());
    }
    case typed_kind::kObj: {
      // The serialized ParamWrapper is the form that from_buffer's kObj parses back.
      const pb::ParamWrapper wrapper = py_entry::encoder.encode(py::reinterpret_borrow<py::object>(result));
      const std::string bytes = wrapper.SerializeAsString();
      return new_buffer(bytes.data(), bytes.size());
    }
  }
  // Reached only for a tag that the switch lacks.
  return 0;
}

// ---- the two forms ----

py_entry::FuncCallDescriptor set_up_shape(const py_entry::FuncCallDescriptor& request) {
  const unsigned long target = py_entry::existing_context_id(request);
  auto shape = std::make_unique<typed_shape>();
  // The kinds are parsed once, here, not on each call.
  shape->signature = typed_kinds::parse(request.typed_kinds());
  shape->attr = request.attr_name();
  shape->caller = "typed call '" + shape->attr + "'";
  // A set-up is refused if it carries any argument words.
  if (request.typed_words_size() != 0) {
    refuse(*shape, "a set-up (with kinds) carries no argument words, and this one has " +
                       std::to_string(request.typed_words_size()) + ".");
  }
  const py::object object = py_entry::get_context(target);
  // The whole name, as an attribute request reads it: a NUL in it is part of
  // the name, not its end.
  shape->callable =
      shape->attr.empty() ? object : py::getattr(object, py_entry::attr_name_strings.get(shape->attr));
  if (!PyCallable_Check(shape->callable.ptr())) {
    refuse(*shape, "attribute of object " + std::to_string(target) + " is " +
                       Py_TYPE(shape->callable.ptr())->tp_name + ", which cannot be called.");
  }
  // The unique_ptr is released only after the capsule exists, so a failure to create it still
  // frees the shape. From then on, destroy_shape deletes it.
  PyObject* capsule = PyCapsule_New(shape.get(), kShapeCapsule, destroy_shape);
  if (capsule == nullptr) throw py::error_already_set();
  shape.release();
  const py::object held = py::reinterpret_steal<py::object>(capsule);
  // The new id is sent both as the registered result and as a typed word; later calls pass it back
  // as their shape id.
  const unsigned long id = py_entry::common_elements_p->get_unique_id();
  py_entry::common_elements_p->add_py_object(id, held);
  py_entry::FuncCallDescriptor response = py_entry::create_response(id, pb::STATUS_CODE_SUCCESS, "", true);
  response.add_typed_words(id);
  return response;
}

// The arguments' buffers that a failed call did not get to are still
// removed: every argument buffer is the engine's once the call is sent.
void drop_buffers(const typed_shape& shape, const std::uint64_t* words, std::size_t from, std::size_t given) {
  // Clamped to the signature's size, so words beyond the kinds are never treated as buffer ids.
  const std::size_t count = std::min(given, shape.signature.args.size());
  for (std::size_t i = from; i < count; ++i) {
    if (shape.signature.args[i].in_buffer()) {
      py_entry::buf_manager.remove_payload(kCallBuffer, static_cast<std::uint32_t>(words[i]));
    }
  }
}

std::uint64_t call_shape(std::uint64_t id, const std::uint64_t* words, std::size_t given) {
  // The object must be a capsule made under kShapeCapsule; any other registered object is refused.
  const py::object held = py_entry::get_context(py_entry::existing_context_id(id));
  auto* shape = static_cast<typed_shape*>(PyCapsule_IsValid(held.ptr(), kShapeCapsule)
                                              ? PyCapsule_GetPointer(held.ptr(), kShapeCapsule)
                                              : nullptr);
  if (shape == nullptr) {
    throw std::invalid_argument("Object " + std::to_string(id) + " is no typed call shape.");
  }
  const std::size_t count = shape->signature.args.size();
  if (given != count) {
    // With a wrong count, every buffer argument given is dropped, starting at 0.
    drop_buffers(*shape, words, 0, given);
    refuse(*shape, "takes " + std::to_string(count) + " argument(s), " + std::to_string(given) + " given.");
  }
  // The call runs under a DPI import that is not `context`, in every mode.
  const sv_calls_refused_scope no_sv_calls(shape->caller);
  // One slot in front of the arguments, which a bound method may use for
  // its self (PY_VECTORCALL_ARGUMENTS_OFFSET) instead of copying them.
  PyObject* slots[typed_kinds::kMaxArgs + 1];
  // args keeps the converted arguments alive through the call. slots[0] stays unset for the
  // callee's use.
  py::object args[typed_kinds::kMaxArgs];
  std::size_t i = 0;
  try {
    for (; i < count; ++i) {
      args[i] = from_word(*shape, i, shape->signature.args[i], words[i]);
      slots[i + 1] = args[i].ptr();
    }
  } catch (...) {
    // from_buffer took argument i's buffer before its conversion failed, so dropping starts after
    // it.
    drop_buffers(*shape, words, i + 1, count);
    throw;
  }
  const py::object result =
      steal(PyObject_Vectorcall(shape->callable.ptr(), slots + 1, count | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr));
  // no_sv_calls lives until return, so converting the result is covered too.
  return to_word(*shape, result.ptr());
}

}  // namespace

py_entry::FuncCallDescriptor typed_calls::serve(FuncCallDescriptor& request) {
  // Non-empty kinds mark a set-up. Otherwise this is a call, whose shape id comes from attr_path.
  if (!request.typed_kinds().empty()) return set_up_shape(request);
  const std::uint64_t word = serve_words(request.attr_path().id(), request.typed_words().data(),
                                         static_cast<unsigned int>(request.typed_words_size()));
  // The response carries only the result word and a success status; failures leave as exceptions.
  FuncCallDescriptor response;
  response.add_typed_words(word);
  response.mutable_status()->set_status_code(pb::STATUS_CODE_SUCCESS);
  return response;
}

std::uint64_t typed_calls::serve_words(std::uint64_t shape, const std::uint64_t* args, unsigned int count) {
  return call_shape(shape, args, count);
}
