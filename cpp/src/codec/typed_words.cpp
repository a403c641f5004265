// Conversions between the words of a typed call (docs/typed-api.md, "What
// the words hold") and Python objects, without a ParamWrapper for scalars:
// an argument's word to the object the callable gets, and the callable's
// result to the word the testbench reads. Kinds that do not fit in a word
// travel in type-0 buffers of the store: an argument's buffer is taken
// (consumed) here, a result's is made here.
//
// Refusals are std::invalid_argument texts that start "Typed call 'ATTR': ";
// Python's own errors are pybind11::error_already_set. Interpreter lock held.
#include "codec/typed_words.h"

#include <Python.h>

#include <cstring>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/container_snapshot.h"
#include "codec/int64_block.h"
#include "codec/value_forms.h"

namespace py = pybind11;
namespace pb = tavrik_python_func_param_pkg;

namespace {

// Each buffer this file takes or makes is of type 0 in the store.
constexpr int kCallBuffer = 0;

// The start of every refusal: "Typed call 'step'" ('' for a shape that
// calls the object itself).
std::string what_of(const std::string& attr) { return "Typed call '" + attr + "'"; }

// Every refusal here is thrown as std::invalid_argument, so a caller can tell it apart from a
// Python error, which travels as pybind11::error_already_set.
[[noreturn]] void refuse(const std::string& attr, const std::string& text) {
  throw std::invalid_argument(what_of(attr) + ": " + text);
}

// The message is built from the object's brief form, the reason and the kind's text. A result 300
// for u8 reads "Typed call 'step': the result 300 (int) does not fit u8."
[[noreturn]] void wrong_result(const std::string& attr, const typed_kind& kind, PyObject* result,
                               const std::string& why) {
  refuse(attr, "the result " + value_forms::brief(result) + " " + why + " " + kind.name() + ".");
}

// Takes ownership of a new reference from the C API. A null one means Python has already set an
// error, which is rethrown.
py::object steal(PyObject* object) {
  if (object == nullptr) throw py::error_already_set();
  return py::reinterpret_steal<py::object>(object);
}

// ---- arguments: word -> Python ----

std::vector<unsigned char> take_buffer(const typed_word_io& io, const std::string& attr, std::size_t index,
                                       std::uint64_t id) {
  // The 64-bit word is cut to the store's 32-bit id, so an id with high bits set names the buffer
  // of its low 32 bits.
  auto bytes = io.buffers.take_payload(kCallBuffer, static_cast<std::uint32_t>(id));
  if (!bytes) {
    refuse(attr, "argument " + std::to_string(index) + " names buffer " + std::to_string(id) +
                      ", which does not exist.");
  }
  return std::move(*bytes);
}

// The low `width` bits of the bytes (least significant first; missing bytes
// are zeros), zero- or sign-extended from bit width-1: the same rule as a
// word's for the narrow kinds, so that no bit beyond its kind reaches Python.
py::object int_from_bytes(std::vector<unsigned char> bytes, int width, bool is_signed) {
  // Pads with zero bytes, or drops extra ones, so that exactly ceil(width/8) bytes remain: width
  // 12 keeps 2 bytes.
  bytes.resize((static_cast<std::size_t>(width) + 7) / 8, 0);
  const int top_bits = width % 8;
  if (top_bits != 0) {
    unsigned char& top = bytes.back();
    const auto kept = static_cast<unsigned char>((1u << top_bits) - 1);
    // Only a width that is no multiple of 8 needs its top byte fixed. For width 12 and bytes FF
    // FF, top_bits is 4 and kept is 0x0F. Signed, bit 3 is set, so the top byte stays FF and the
    // value is -1. Unsigned, it becomes 0F and the value is 4095.
    const bool negative = is_signed && (top >> (top_bits - 1)) & 1;
    top = negative ? static_cast<unsigned char>(top | ~kept) : static_cast<unsigned char>(top & kept);
  }
  // The little-endian, signed read relies on the sign-extended top byte above to yield a negative
  // value.
  return steal(_PyLong_FromByteArray(bytes.data(), bytes.size(), 1, is_signed ? 1 : 0));
}

// Assembles eight bytes least significant first, whatever the host's byte order: 01 00 00 00 00 00
// 00 00 gives 1.
std::uint64_t word_at(const unsigned char* p) {
  std::uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = (w << 8) | p[k];
  return w;
}

py::object from_buffer(const typed_word_io& io, const std::string& attr, std::size_t index,
                       const typed_kind& kind, std::uint64_t id) {
  // The buffer is taken before the kind is examined, so even an argument refused below has
  // consumed it.
  std::vector<unsigned char> bytes = take_buffer(io, attr, index, id);
  const char* data = reinterpret_cast<const char*>(bytes.data());
  const auto size = static_cast<Py_ssize_t>(bytes.size());
  switch (kind.tag) {
    case typed_kind::kUint:
    case typed_kind::kSint:
      return int_from_bytes(std::move(bytes), kind.width, kind.tag == typed_kind::kSint);
    case typed_kind::kStr:
      // Strict UTF-8: invalid bytes raise a Python UnicodeDecodeError here.
      return steal(PyUnicode_DecodeUTF8(data, size, nullptr));
    case typed_kind::kBytes:
      return steal(PyBytes_FromStringAndSize(data, size));
    case typed_kind::kInts:
    case typed_kind::kReals: {
      // Each element is one 8-byte word, so a length that is no multiple of 8 is refused; an empty
      // block gives an empty list.
      if (bytes.size() % 8 != 0) {
        refuse(attr, "argument " + std::to_string(index) + " is a block of " +
                          std::to_string(bytes.size()) + " bytes, not of 8-byte elements.");
      }
      py::object list = steal(PyList_New(size / 8));
      for (Py_ssize_t i = 0; i < size / 8; ++i) {
        const std::uint64_t w = word_at(bytes.data() + 8 * i);
        PyObject* item;
        if (kind.tag == typed_kind::kInts) {
          // ints elements are signed 64-bit: a word of all ones gives -1.
          item = PyLong_FromLongLong(static_cast<long long>(w));
        } else {
          double d;
          std::memcpy(&d, &w, sizeof d);
          item = PyFloat_FromDouble(d);
        }
        if (item == nullptr) throw py::error_already_set();
        // PyList_SET_ITEM steals the new item, so no reference is dropped here.
        PyList_SET_ITEM(list.ptr(), i, item);
      }
      return list;
    }
    case typed_kind::kStrs: {
      py::list list;
      std::size_t at = 0;
      // Each string runs up to the next NUL, or to the end when none is left. A trailing NUL ends
      // the list without adding an empty string: "ab\0c\0" gives ['ab', 'c'], "ab\0\0" gives
      // ['ab', ''], and an empty buffer gives [].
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
      // The buffer holds a serialized ParamWrapper, turned into an object by the decoder the
      // caller supplied.
      if (!wrapper.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) {
        refuse(attr, "argument " + std::to_string(index) + " is no ParamWrapper.");
      }
      return io.decoder.parse_param_wrapper(wrapper);
    }
    default:
      refuse(attr, "argument " + std::to_string(index) + " has kind " + kind.name() + ".");
  }
}

}  // namespace

py::object typed_words::from_word(const typed_word_io& io, const std::string& attr, std::size_t index,
                                  const typed_kind& kind, std::uint64_t word) {
  // For a kind that travels in a buffer, the word is the buffer's id.
  if (kind.in_buffer()) return from_buffer(io, attr, index, kind, word);
  switch (kind.tag) {
    case typed_kind::kUint:
      // Keeps the low width bits: u8 with word 0x1FF gives 255. Width 64 is skipped because a
      // shift by 64 is undefined.
      if (kind.width < 64) word &= (std::uint64_t{1} << kind.width) - 1;
      return steal(PyLong_FromUnsignedLongLong(word));
    case typed_kind::kSint: {
      // Moves the kind's sign bit to bit 63 and shifts back arithmetically to sign-extend. For i8,
      // word 0xFF gives -1 and word 0x17F gives 127.
      const int shift = 64 - kind.width;
      const auto value = static_cast<long long>(static_cast<std::int64_t>(word << shift) >> shift);
      return steal(PyLong_FromLongLong(value));
    }
    case typed_kind::kBool:
      // Only bit 0 counts: word 2 gives False.
      return py::reinterpret_borrow<py::object>((word & 1) ? Py_True : Py_False);
    default: {
      // Any other kind reaching here is read as the word's bits taken as a double.
      double d;
      std::memcpy(&d, &word, sizeof d);
      return steal(PyFloat_FromDouble(d));
    }
  }
}

namespace {

// ---- result: Python -> word ----

std::uint64_t new_buffer(const typed_word_io& io, const void* data, std::size_t size) {
  // A buffer is made even for an empty payload, so an empty str or bytes result still yields an
  // id.
  const std::uint32_t id = io.buffers.allocate(kCallBuffer, 0);
  if (size != 0) {
    io.buffers.push_payload_block(kCallBuffer, id, static_cast<const unsigned char*>(data), size);
  }
  return id;
}

// Up to 64 bits, read without a byte array: the common case of every call.
std::uint64_t narrow_integer_word(const std::string& attr, const typed_kind& kind, PyObject* value) {
  int overflow = 0;
  // Beyond the long long range, overflow becomes +1 or -1 and no error is raised. A -1 with an
  // error pending means the conversion itself failed.
  const long long signed_value = PyLong_AsLongLongAndOverflow(value, &overflow);
  if (signed_value == -1 && PyErr_Occurred()) throw py::error_already_set();
  if (kind.tag == typed_kind::kSint) {
    // A signed width w takes [-2^(w-1), 2^(w-1)): i8 takes -128..127, so 128 is refused. For i64
    // the overflow flag alone decides.
    const long long limit = kind.width == 64 ? 0 : (1LL << (kind.width - 1));
    if (overflow != 0 || (kind.width < 64 && (signed_value < -limit || signed_value >= limit))) {
      wrong_result(attr, kind, value, "does not fit");
    }
    return static_cast<std::uint64_t>(signed_value);
  }
  // For an unsigned kind, a negative value never fits, however small or huge.
  if (overflow < 0 || (overflow == 0 && signed_value < 0)) wrong_result(attr, kind, value, "does not fit");
  if (overflow == 0) {
    // For u8, 256 >> 8 is 1, so 256 is refused; 255 passes.
    if (kind.width < 64 && static_cast<std::uint64_t>(signed_value) >> kind.width != 0) {
      wrong_result(attr, kind, value, "does not fit");
    }
    return static_cast<std::uint64_t>(signed_value);
  }
  // A positive overflow lies above 2^63-1, so only u64 can hold it, up to 2^64-1. A larger value
  // raises OverflowError, which is cleared and turned into a refusal.
  const unsigned long long unsigned_value = PyLong_AsUnsignedLongLong(value);
  if (unsigned_value == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
    PyErr_Clear();
    wrong_result(attr, kind, value, "does not fit");
  }
  if (kind.width < 64) wrong_result(attr, kind, value, "does not fit");
  return unsigned_value;
}

std::uint64_t integer_word(const typed_word_io& io, const std::string& attr, const typed_kind& kind,
                           PyObject* result) {
  // A float is refused even if it defines __index__. An exact int is used as it is; anything else
  // with __index__, numpy integers included, goes through PyNumber_Index.
  if (PyFloat_Check(result) || !PyIndex_Check(result)) wrong_result(attr, kind, result, "is no integer for");
  const py::object value = PyLong_CheckExact(result) ? py::reinterpret_borrow<py::object>(result)
                                                      : steal(PyNumber_Index(result));
  if (kind.width <= 64) {
    try {
      // Widths up to 64 go in the word itself. The refusal is made again with result rather than
      // its index value, so the message names what the callable returned.
      return narrow_integer_word(attr, kind, value.ptr());
    } catch (const std::invalid_argument&) {
      wrong_result(attr, kind, result, "does not fit");
    }
  }
  // Not Py_SIZE: from CPython 3.12 on an int keeps its sign elsewhere.
  const py::object zero = steal(PyLong_FromLong(0));
  const int below_zero = PyObject_RichCompareBool(value.ptr(), zero.ptr(), Py_LT);
  if (below_zero < 0) throw py::error_already_set();
  const bool negative = below_zero == 1;
  // Bits needed: of the value, or for a negative one of ~value plus the sign.
  std::size_t bits;
  // For i128 and -2^127, ~value is 2^127-1, which needs 127 bits; with the sign that is 128, so it
  // fits. 2^127 needs 128+1 bits and is refused. An unsigned kind counts no sign bit, so u128
  // takes 2^128-1.
  if (negative) {
    const py::object inverted = steal(PyNumber_Invert(value.ptr()));
    bits = _PyLong_NumBits(inverted.ptr()) + 1;
  } else {
    bits = _PyLong_NumBits(value.ptr()) + (kind.tag == typed_kind::kSint ? 1 : 0);
  }
  if ((negative && kind.tag == typed_kind::kUint) || bits > static_cast<std::size_t>(kind.width)) {
    wrong_result(attr, kind, result, "does not fit");
  }
  // Holds ceil(width/8) bytes, 13 for width 100. The bit check above keeps the value within them.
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
  return new_buffer(io, bytes.data(), bytes.size());
}

// The items of a list or tuple, or of what an array-like's tolist() answers
// when that is one (a numpy array), as a snapshot; nothing for any other
// object. The same for each list kind.
std::optional<py::tuple> items_of(PyObject* result) {
  // Subclasses of list and tuple are snapshotted too. A tolist() that raises propagates as a
  // Python error, and one that answers anything else gives nothing.
  if (PyList_Check(result) || PyTuple_Check(result)) return container_snapshot::items(result);
  if (PyObject_HasAttrString(result, "tolist")) {
    const py::object listed = steal(PyObject_CallMethod(result, "tolist", nullptr));
    if (PyList_Check(listed.ptr()) || PyTuple_Check(listed.ptr())) return container_snapshot::items(listed);
  }
  return std::nullopt;
}

// An "ints" result: a numpy integer array as one block, any other sequence
// element by element.
std::optional<std::string> int64_block_of(PyObject* result) {
  // The object itself is tried first. Only when that fails and it is no list or tuple is its items
  // snapshot tried.
  std::optional<pb::ParamWrapper> block = int64_block::encode(py::handle(result));
  if (!block && !PyList_Check(result) && !PyTuple_Check(result)) {
    if (const std::optional<py::tuple> items = items_of(result)) block = int64_block::encode(*items);
  }
  pb::ObjectParam ints;
  // The block arrives as an ObjectParam inside the wrapper; only its value bytes, without the type
  // name, go into the buffer.
  if (!block || !ints.ParseFromString(block->payload())) return std::nullopt;
  return std::move(*ints.mutable_param_value());
}

}  // namespace

std::uint64_t typed_words::to_word(const typed_word_io& io, const std::string& attr, const typed_kind& kind,
                                   PyObject* result) {
  switch (kind.tag) {
    case typed_kind::kNone:
      // A none result ignores whatever the callable returned.
      return 0;
    case typed_kind::kUint:
    case typed_kind::kSint:
      return integer_word(io, attr, kind, result);
    case typed_kind::kBool:
      if (PyBool_Check(result)) return result == Py_True ? 1 : 0;
      if (PyLong_Check(result)) {
        const long value = PyLong_AsLong(result);
        // An int counts only when it is exactly 0 or 1. PyLong_AsLong's overflow error for a huge
        // int is cleared so that the refusal below is what surfaces.
        if (value == 0 || value == 1) return static_cast<std::uint64_t>(value);
        PyErr_Clear();
      }
      // wrong_result never returns, so this case cannot fall into the real case.
      wrong_result(attr, kind, result, "is no");
    case typed_kind::kReal: {
      // An int, bool included, becomes its float value. An object with __float__ is accepted, and
      // a failure inside it raises a Python error.
      if (!PyFloat_Check(result) && !PyLong_Check(result) && !PyObject_HasAttrString(result, "__float__")) {
        wrong_result(attr, kind, result, "is no");
      }
      const double d = PyFloat_AsDouble(result);
      if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
      std::uint64_t w;
      std::memcpy(&w, &d, sizeof w);
      return w;
    }
    case typed_kind::kStr: {
      if (!PyUnicode_Check(result)) wrong_result(attr, kind, result, "is no");
      Py_ssize_t size = 0;
      // A str with a lone surrogate has no UTF-8 form and raises a Python error here.
      const char* text = PyUnicode_AsUTF8AndSize(result, &size);
      if (text == nullptr) throw py::error_already_set();
      return new_buffer(io, text, static_cast<std::size_t>(size));
    }
    case typed_kind::kBytes: {
      if (PyBytes_Check(result)) return new_buffer(io, PyBytes_AS_STRING(result), PyBytes_GET_SIZE(result));
      if (PyByteArray_Check(result)) {
        return new_buffer(io, PyByteArray_AS_STRING(result), PyByteArray_GET_SIZE(result));
      }
      wrong_result(attr, kind, result, "is no");
    }
    case typed_kind::kInts: {
      const std::optional<std::string> block = int64_block_of(result);
      if (!block) wrong_result(attr, kind, result, "is no list of 64-bit integers for");
      return new_buffer(io, block->data(), block->size());
    }
    case typed_kind::kReals:
    case typed_kind::kStrs: {
      const std::optional<py::tuple> items = items_of(result);
      if (!items) wrong_result(attr, kind, result, "is no list for");
      std::string bytes;
      for (const py::handle item : *items) {
        if (kind.tag == typed_kind::kReals) {
          // bool items are refused even though bool is an int subclass; ints and __float__ objects
          // become doubles.
          if (PyBool_Check(item.ptr()) || !(PyFloat_Check(item.ptr()) || PyLong_Check(item.ptr()) ||
                                            PyObject_HasAttrString(item.ptr(), "__float__"))) {
            wrong_result(attr, kind, result, "holds " + value_forms::brief(item) + ", which is no float, for");
          }
          const double d = PyFloat_AsDouble(item.ptr());
          if (d == -1.0 && PyErr_Occurred()) throw py::error_already_set();
          bytes.append(reinterpret_cast<const char*>(&d), sizeof d);
        } else {
          if (!PyUnicode_Check(item.ptr())) {
            wrong_result(attr, kind, result, "holds " + value_forms::brief(item) + ", which is no str, for");
          }
          Py_ssize_t size = 0;
          const char* text = PyUnicode_AsUTF8AndSize(item.ptr(), &size);
          if (text == nullptr) throw py::error_already_set();
          // NUL separates the strings in the buffer, so a str holding one could not be read back
          // as one string.
          if (std::memchr(text, 0, static_cast<std::size_t>(size)) != nullptr) {
            wrong_result(attr, kind, result, "holds a str with a NUL, which no SystemVerilog string holds, for");
          }
          bytes.append(text, static_cast<std::size_t>(size));
          // Every string, the last included, is followed by a NUL, the form from_buffer splits.
          bytes.push_back('\0');
        }
      }
      return new_buffer(io, bytes.data(), bytes.size());
    }
    case typed_kind::kObj: {
      // obj results travel as a serialized ParamWrapper, the form from_buffer parses for obj
      // arguments.
      const pb::ParamWrapper wrapper = io.encoder.encode(py::reinterpret_borrow<py::object>(result));
      const std::string bytes = wrapper.SerializeAsString();
      return new_buffer(io, bytes.data(), bytes.size());
    }
  }
  // Reached only by a tag the switch has no case for; it gives word 0.
  return 0;
}

