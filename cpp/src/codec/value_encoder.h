// Converts a Python object into a ParamWrapper by value, nested: the answer
// of a by-value request. Nothing is registered, so a failure part-way leaves
// no trace in the object registry.
//
// Integers (and anything with __index__, numpy integers included) travel as
// INT, UINT or an "int" ObjectParam; floats and float-likes (__float__,
// numpy floats) as REAL; str, bool and None as usual; bytes and bytearray as
// a "bytes" ObjectParam; tuples, lists and dicts as TUPLE, LIST and DICT
// payloads of converted elements; objects with tolist() (numpy arrays) as
// what tolist() gives. Anything else is refused with std::invalid_argument
// "Cannot convert object of type 'set' at [2]['k'] to a value.".
//
// Call with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

#include <cstddef>
#include <string>

#include "tavrik_python_func_param.pb.h"

class __attribute__((visibility("hidden"))) ValueEncoder {
 public:
  using ParamWrapper = tavrik_python_func_param_pkg::ParamWrapper;

  // Containers nested more deeply than this are refused, which also ends a
  // container that holds itself.
  static constexpr std::size_t kMaxNestingDepth = 100;

  static ParamWrapper encode(const pybind11::handle& object);

 private:
  // `place` is the chain of subscripts from the top-level object, "" for it.
  static ParamWrapper encode(const pybind11::handle& object, const std::string& place,
                             std::size_t depth);
  static ParamWrapper encode_sequence(const pybind11::handle& sequence, bool is_list,
                                      const std::string& place, std::size_t depth);
  static ParamWrapper encode_dict(const pybind11::handle& dict, const std::string& place,
                                  std::size_t depth);
};
