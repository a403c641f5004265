/*
 * Reads protocol-buffer wire bytes by hand. A cursor walks varints and length-delimited fields
 * over a borrowed byte range. fixed64 and boolean accept only the exact bytes of a single field 2,
 * and tuple splits a repeated field 2 into element views whose payload pointers point into the
 * caller's string, which must therefore outlive the vector. A truncated field, an unknown tag or a
 * varint over ten bytes gives false, never an exception.
 */
#include "codec/payload_reader.h"

namespace payload_reader {

namespace {

constexpr unsigned char kFixed64Field2 = 0x11;  // field 2, wire type 1
constexpr unsigned char kVarintField2 = 0x10;   // field 2, wire type 0
constexpr unsigned char kLenField2 = 0x12;      // field 2, wire type 2

class cursor {
 public:
  cursor(const char* data, std::size_t size) : at_(reinterpret_cast<const unsigned char*>(data)), end_(at_ + size) {}

  bool done() const { return at_ == end_; }

  bool varint(std::uint64_t* value) {
    std::uint64_t result = 0;
    // Shifts 0 to 63 in steps of 7 allow at most ten bytes.
    for (int shift = 0; shift < 70; shift += 7) {
      if (at_ == end_) return false;
      const unsigned char byte = *at_++;
      // At shift 63 only the byte's lowest bit still fits in 64 bits; the clamp avoids a shift of
      // 64 or more, and the higher bits are dropped.
      result |= static_cast<std::uint64_t>(byte & 0x7f) << (shift < 64 ? shift : 63);
      if ((byte & 0x80) == 0) {
        *value = result;
        return true;
      }
    }
    return false;  // longer than ten bytes
  }

  // A length-delimited field's contents.
  bool bytes(const char** data, std::size_t* size) {
    std::uint64_t length = 0;
    // The length is compared with the bytes left before the cursor moves, so an oversized length
    // cannot carry at_ past end_.
    if (!varint(&length) || length > static_cast<std::uint64_t>(end_ - at_)) return false;
    *data = reinterpret_cast<const char*>(at_);
    *size = static_cast<std::size_t>(length);
    at_ += length;
    return true;
  }

 private:
  const unsigned char* at_;
  const unsigned char* end_;
};

// A ParamWrapper's payload (2) and parameter_type (3); param_idx (1),
// repeated (4) and id (5) are read past. The last of a repeated field
// counts, as in a parse.
bool wrapper(const char* data, std::size_t size, element* out) {
  cursor in(data, size);
  // With no field 2 the element reports an empty payload starting at the wrapper's first byte.
  out->payload = data;
  out->size = 0;
  out->type = 0;
  while (!in.done()) {
    std::uint64_t tag = 0;
    std::uint64_t value = 0;
    if (!in.varint(&tag)) return false;
    // 0x12 is field 2 length-delimited, 0x18 field 3 varint, and 0x08, 0x20, 0x28 fields 1, 4, 5
    // as varints; any other tag, even a known field in another wire type, fails.
    switch (tag) {
      case 0x12:
        if (!in.bytes(&out->payload, &out->size)) return false;
        break;
      case 0x18:
        if (!in.varint(&value)) return false;
        out->type = static_cast<int>(static_cast<std::uint32_t>(value));
        break;
      case 0x08:
      case 0x20:
      case 0x28:
        if (!in.varint(&value)) return false;
        break;
      default:
        return false;
    }
  }
  return true;
}

}  // namespace

bool fixed64(const std::string& payload, std::uint64_t* bits) {
  if (payload.empty()) {
    *bits = 0;
    return true;
  }
  if (payload.size() != 9 || static_cast<unsigned char>(payload[0]) != kFixed64Field2) return false;
  std::uint64_t value = 0;
  // Little-endian: payload[8] is the most significant byte, so tag 0x11 followed by 01 and seven
  // zero bytes gives 1.
  for (int i = 8; i >= 1; --i) value = (value << 8) | static_cast<unsigned char>(payload[i]);
  *bits = value;
  return true;
}

bool boolean(const std::string& payload, bool* value) {
  if (payload.empty()) {
    *value = false;
    return true;
  }
  // A set top bit would start a longer varint, which is left to the full parse.
  if (payload.size() != 2 || static_cast<unsigned char>(payload[0]) != kVarintField2 ||
      (static_cast<unsigned char>(payload[1]) & 0x80) != 0) {
    return false;
  }
  *value = payload[1] != 0;
  return true;
}

bool tuple(const std::string& payload, std::vector<element>& elements) {
  elements.clear();
  cursor in(payload.data(), payload.size());
  while (!in.done()) {
    std::uint64_t tag = 0;
    const char* data = nullptr;
    std::size_t size = 0;
    // Every element must be field 2 length-delimited; anything else between them fails the whole
    // tuple.
    if (!in.varint(&tag) || tag != kLenField2 || !in.bytes(&data, &size)) return false;
    element e{};
    if (!wrapper(data, size, &e)) return false;
    elements.push_back(e);
  }
  return true;
}

}  // namespace payload_reader
