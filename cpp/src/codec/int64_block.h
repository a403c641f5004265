// The block form of a list of integers that all fit 64 bits (an
// "int64_list" ObjectParam): eight bytes of two's complement per element,
// least significant first, with no tag or wrapper per element, so that a
// block of samples costs a few nanoseconds per element to code at either
// end.
//
// Call with the interpreter lock held.
#pragma once

#include <pybind11/pytypes.h>

#include <optional>
#include <string>

#include "tavrik_python_func_param.pb.h"

namespace int64_block {

// The elements of a block as a Python list of ints. A length that is not a
// multiple of 8 throws std::invalid_argument.
pybind11::list decode(const std::string& bytes);

// The "int64_list" wrapper of a list or tuple whose elements are all integers (ints or
// anything with __index__, bool excluded) within the signed 64-bit range,
// or of a numpy array of such integers; nothing for anything else.
std::optional<tavrik_python_func_param_pkg::ParamWrapper> encode(const pybind11::handle& object);

}  // namespace int64_block
