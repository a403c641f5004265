// The Python strings of the attribute names that requests read, kept for the
// run of one interpreter.
//
// Why: a testbench calls the same few functions over and over. A str made
// from the request's name for every call is an allocation, and since it is
// not interned, CPython's attribute cache of the type cannot be used and
// every lookup walks the type's whole MRO. The kept strings are interned.
//
// Thread safety: none beyond the interpreter lock, which every call needs.
// Holds Python references: clear() (or destruction) must happen while the
// interpreter that made them still runs.
#pragma once

#include <pybind11/pytypes.h>

#include <array>
#include <cstddef>
#include <string>

// Hidden like every class that holds pybind11 objects (see py_objects_manager.h).
class __attribute__((visibility("hidden"))) attr_names {
 public:
  // Longer names are made afresh for each request, never kept.
  static constexpr std::size_t kLongestKeptName = 64;

  attr_names() = default;
  attr_names(const attr_names&) = delete;
  attr_names& operator=(const attr_names&) = delete;

  // A str equal to `name`. Fails as pybind11::str(name) does.
  pybind11::str get(const std::string& name);
  void clear();

 private:
  struct entry {
    std::string name;
    pybind11::object text;  // null while the entry is unused
  };
  // Few and searched in order: a testbench's hot names are few, and a
  // comparison of short strings costs less than hashing one.
  std::array<entry, 16> entries;
  std::size_t next_replaced = 0;
};
