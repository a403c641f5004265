// Conversions between the words of a typed call and Python objects
// (typed_words.cpp).
#pragma once

#include <Python.h>
#include <pybind11/pybind11.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "buffer/buffer_manager.h"
#include "codec/argument_decoder.h"
#include "codec/argument_encoder.h"
#include "codec/typed_kinds.h"

// Where the conversions find the buffer store and the codec of `obj` values.
struct typed_word_io {
  buffer_manager& buffers;
  ArgumentEncoder& encoder;
  ArgumentDecoder& decoder;
};

namespace typed_words {

// Argument `index` of a call of attribute `attr` (named in refusals): the
// object of `kind` that `word` holds, or that the buffer it names holds; the
// buffer is consumed. An integer keeps only the bits of its width.
pybind11::object from_word(const typed_word_io& io, const std::string& attr, std::size_t index,
                           const typed_kind& kind, std::uint64_t word);

// The word of `result` as a `kind`, or the id of a new buffer holding it;
// refused when it is no `kind` or does not fit.
std::uint64_t to_word(const typed_word_io& io, const std::string& attr, const typed_kind& kind,
                      PyObject* result);

}  // namespace typed_words
