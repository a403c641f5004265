// The input format of tavrik_field_fuzzer: a script of field-road calls
// (tavrik_field_*_dpic), one operation after another until the bytes run
// out, in any order and number. The seed generator writes scripts with
// script_writer; the fuzzer reads them with script_reader, which never
// fails: a byte past the end reads as 0, so every input is a script.
//
// Each operation is one byte (modulo op_count), followed by its operands:
//   small int  one byte, sign-extended (-128..126); 0x7F is followed by the
//              four bytes of any 32-bit value, least significant first, so
//              that INT_MIN and INT_MAX are one mutation away
//   varint     LEB128, up to ten bytes: any 64-bit value
//   text       a varint length, then that many bytes, NUL bytes included
//              (the library sees them as a C string, ending at the first
//              NUL); the length kNullText stands for a NULL pointer
//   name       a byte choosing an allow-listed name (kEmptyName: ""), then a
//              text that, when not empty, follows the name after a NUL
//   buffer     a byte choosing where the buffer comes from (buffer_source),
//              then for a new buffer a varint length and its bytes (cut at
//              kMaxBufferBytes; what the input lacks is filled with a
//              pattern), or for an unknown one a byte of its id
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace field_script {

enum op : std::uint8_t {
  begin,          // varint request id, small int access type, name
  path,           // varint object id, small int core type, name (module) byte, text
  status,         // small int code, text
  child,          // small int access type, name
  scalar,         // small int at, small int kind, varint bits
  string,         // small int at, text
  ref,            // small int at, varint object id, small int core type, text
  raw,            // small int at, small int kind, buffer
  int64s,         // small int at, small int kind, buffer
  open,           // small int at, small int kind
  close,          //
  call,           //
  answer,         //
  answer_text,    // small int which
  answer_value,   // small int slot
  answer_bytes,   // small int slot, byte: keep the buffer for a later raw/int64s (bit 0)
  null_pointers,  // byte: which reader gets NULL out-pointers
  call_scalars,   // varint request id, small int access type, name, varint object id, byte count
                  // (modulo kMaxScalarsOp + 1), byte: NULL arrays (bit 0), then per scalar
                  // small int kind, varint bits
  op_count
};

enum buffer_source : std::uint8_t {
  new_packed,     // allocate_buffer_dpic, filled with push_buffer_packed_dpic
  new_bytewise,   // allocate_buffer_dpic, filled with push_buffer_data_dpic
  kept_answer,    // the last buffer kept from answer_bytes (unknown when none)
  unknown,        // an id no buffer has
  source_count
};

// Object ids below kFixtureIds name fixtures (modulo their number); the id
// kLastReference names the last reference an answer held.
inline constexpr std::uint64_t kFixtureIds = 64;
inline constexpr std::uint64_t kLastReference = 64;
inline constexpr std::uint64_t kNullText = 127;
inline constexpr std::uint8_t kEmptyName = 0xFF;
inline constexpr std::uint8_t kWideInt = 0x7F;
inline constexpr std::size_t kMaxBufferBytes = 8192;
// Beyond the TAVRIK_FIELD_SCALARS a call of scalars takes, to reach its
// refusal.
inline constexpr unsigned int kMaxScalarsOp = 19;
// Unknown buffer ids are taken from the top of the id space, which the
// library's counters never reach within a run.
inline constexpr unsigned int kUnknownBuffers = 0xFFFFFE00u;

class script_reader {
 public:
  script_reader(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool done() const { return at_ >= size_; }
  std::uint8_t byte();
  int small_int();
  std::uint64_t varint();
  // nullopt for a NULL pointer.
  std::optional<std::string> text();
  // `count` bytes, as many as the input has, the rest from a pattern.
  std::string bytes(std::size_t count);

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

class script_writer {
 public:
  script_writer& operation(op o);
  script_writer& byte(std::uint8_t value);
  script_writer& small_int(int value);
  script_writer& varint(std::uint64_t value);
  script_writer& text(const std::string& value);
  script_writer& null_text();
  // A name byte followed by an empty tail, or by `tail` after the NUL.
  script_writer& name(std::uint8_t choice, const std::string& tail = "");
  script_writer& new_buffer(buffer_source how, const std::string& bytes);

  const std::string& bytes() const { return out_; }

 private:
  std::string out_;
};

}  // namespace field_script
