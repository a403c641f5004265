// Reads the payloads that every writer of this project produces (the
// package's protocol-buffer writer and the library's field road write the
// same canonical bytes) without a protocol-buffer message: a scalar's one
// field, a tuple's elements. Each reader answers false for anything else,
// and the decoder then parses the payload as a message, with its checks and
// its errors: these readers only take the common case's short way to the
// same result.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace payload_reader {

// IntParam, UintParam, RealParam: empty (0) or field 2 as fixed64.
bool fixed64(const std::string& payload, std::uint64_t* bits);

// BoolParam: empty (false) or field 2 as a one-byte varint.
bool boolean(const std::string& payload, bool* value);

// One element of a TupleParam: its ParamWrapper's payload and type.
struct element {
  const char* payload;
  std::size_t size;
  int type;
};

// TupleParam: field 2 repeated, each a ParamWrapper of fields 1 to 5 whose
// varints are at most ten bytes. Fills `elements` (cleared first).
bool tuple(const std::string& payload, std::vector<element>& elements);

}  // namespace payload_reader
