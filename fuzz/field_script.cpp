/*
 * Encodes and decodes the operands of a fuzz script: single bytes, sign-extended small ints with a
 * wide escape, LEB128 varints, length-prefixed texts and pattern-padded byte runs. script_reader
 * walks one input from the front and never fails: a byte past the end reads as 0, and texts and
 * byte runs are clamped to what remains. script_writer appends to one string and returns itself so
 * calls chain. Each writer encoding is the inverse of the reader's, so a seed reads back as
 * written.
 */
#include "field_script.h"

#include <algorithm>
#include <stdexcept>

namespace field_script {

std::uint8_t script_reader::byte() { return at_ < size_ ? data_[at_++] : 0; }

int script_reader::small_int() {
  const std::uint8_t first = byte();
  // Any byte but kWideInt is sign-extended, so 0xFB reads as -5. After kWideInt the next four
  // bytes are read least significant first.
  if (first != kWideInt) return static_cast<std::int8_t>(first);
  std::uint32_t value = 0;
  for (int i = 0; i < 4; ++i) value |= std::uint32_t{byte()} << (8 * i);
  return static_cast<std::int32_t>(value);
}

std::uint64_t script_reader::varint() {
  std::uint64_t value = 0;
  // Up to ten bytes are read. The tenth lands at shift 63, so only its lowest bit survives. A
  // missing byte reads as 0, which ends the loop.
  for (int shift = 0; shift < 64; shift += 7) {
    const std::uint8_t b = byte();
    value |= std::uint64_t{b & 0x7Fu} << shift;
    if ((b & 0x80) == 0) break;
  }
  return value;
}

std::optional<std::string> script_reader::text() {
  const std::uint64_t length = varint();
  if (length == kNullText) return std::nullopt;
  // The length is clamped to the bytes left: a length of 10 with 4 bytes remaining yields a 4-byte
  // string and leaves the reader at the end.
  const std::size_t count = static_cast<std::size_t>(std::min<std::uint64_t>(length, size_ - std::min(at_, size_)));
  std::string value(reinterpret_cast<const char*>(data_) + at_, count);
  at_ += count;
  return value;
}

std::string script_reader::bytes(std::size_t count) {
  const std::size_t taken = std::min(count, size_ - std::min(at_, size_));
  std::string value(reinterpret_cast<const char*>(data_) + at_, taken);
  at_ += taken;
  // A long buffer from a short input: bytes that vary, NUL among them.
  for (std::size_t i = taken; i < count; ++i) value.push_back(static_cast<char>((i * 37) & 0xFF));
  return value;
}

script_writer& script_writer::operation(op o) { return byte(o); }

script_writer& script_writer::byte(std::uint8_t value) {
  out_.push_back(static_cast<char>(value));
  return *this;
}

script_writer& script_writer::small_int(int value) {
  // 127 itself takes the wide form, because a single 0x7F byte would read as the escape: 127 is
  // written as 7F 7F 00 00 00.
  if (value >= -128 && value < kWideInt) return byte(static_cast<std::uint8_t>(value));
  byte(kWideInt);
  const auto bits = static_cast<std::uint32_t>(value);
  for (int i = 0; i < 4; ++i) byte(static_cast<std::uint8_t>(bits >> (8 * i)));
  return *this;
}

script_writer& script_writer::varint(std::uint64_t value) {
  // For example, 300 is written as 0xAC 0x02: the low seven bits with the continuation bit set,
  // then the rest.
  while (value > 127) {
    byte(static_cast<std::uint8_t>(0x80 | (value & 0x7F)));
    value >>= 7;
  }
  return byte(static_cast<std::uint8_t>(value));
}

script_writer& script_writer::text(const std::string& value) {
  // A text of exactly kNullText bytes would read back as a NULL pointer, so it is refused.
  if (value.size() == kNullText) throw std::invalid_argument("a text's length names the NULL pointer");
  varint(value.size());
  out_ += value;
  return *this;
}

script_writer& script_writer::null_text() { return varint(kNullText); }

script_writer& script_writer::name(std::uint8_t choice, const std::string& tail) {
  byte(choice);
  return text(tail);
}

script_writer& script_writer::new_buffer(buffer_source how, const std::string& bytes) {
  byte(how);
  varint(bytes.size());
  out_ += bytes;
  return *this;
}

}  // namespace field_script
