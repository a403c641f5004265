// The payload forms shared by the argument encoder, the value encoder and the
// decoder for the values that no scalar payload holds: integers beyond 64
// bits, bytes and blocks of 64-bit integers, all carried by an ObjectParam.
//
// Call with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

#include <string>

#include "tavrik_python_func_param.pb.h"

namespace value_forms {

using tavrik_python_func_param_pkg::ParamType;
using tavrik_python_func_param_pkg::ParamWrapper;

inline constexpr const char* kIntTypeName = "int";
inline constexpr const char* kBytesTypeName = "bytes";
inline constexpr const char* kInt64ListTypeName = "int64_list";

// PARAM_TYPE_INT for a negative int that fits signed 64 bits, PARAM_TYPE_UINT
// for 0 .. 2**64-1, PARAM_TYPE_OBJECT beyond both. `integer` must be an int.
ParamType int_param_type(const pybind11::handle& integer);

// The wrapper of an int in the form int_param_type names.
ParamWrapper encode_int(const pybind11::handle& integer);
ParamWrapper encode_bytes(const std::string& bytes);
ParamWrapper encode_int64_list(std::string block);

// An "int" or "bytes" ObjectParam payload as a Python object ("int64_list"
// is int64_block::decode's); any other type_name throws std::invalid_argument "Unsupported parameter
// type".
pybind11::object decode_object(const tavrik_python_func_param_pkg::ObjectParam& object);

// "type 'int' with value 5": how error texts name a Python value. Long
// reprs are cut short, and a repr that fails itself is left out.
std::string describe(const pybind11::handle& object);

// How a refusal names a value: never fails and runs none of the value's own
// code. An int (subclasses too) of up to 128 bits, a float, a str or bytes
// (cut short) or None by its built-in repr and type: "300 (int)",
// "'ab' (str)"; a wider int by its size: "(int of 66,440 bits)"; anything
// else by its type alone: "(Foo)". Always ASCII.
std::string brief(const pybind11::handle& object);

// The unqualified name of the object's type: "list", or a class's own name.
std::string type_name(const pybind11::handle& object);

}  // namespace value_forms
