// The kinds of a typed call's arguments and result (FUNC_CALL_TYPE_TYPED):
// parsed once, when a shape is set up, from "K,K,...->R".
#pragma once

#include <cstddef>
#include <string>
#include <vector>

struct typed_kind {
  enum tag_t { kUint, kSint, kBool, kReal, kStr, kBytes, kInts, kReals, kStrs, kObj, kNone };
  tag_t tag = kNone;
  int width = 0;  // kUint and kSint only

  // An integer too wide for one word, or a kind whose value is bytes:
  // it travels as a buffer id.
  bool in_buffer() const;
  // "u8", "i64", "bool", ...: the text it was parsed from.
  std::string name() const;
};

struct typed_signature {
  std::vector<typed_kind> args;
  typed_kind result;
};

namespace typed_kinds {

// The most arguments a typed call takes (TAVRIK_TYPED_WORDS of tavrik.h).
constexpr std::size_t kMaxArgs = 16;
constexpr int kMaxWidth = 4096;

// Throws std::invalid_argument naming the text and the part it cannot read.
typed_signature parse(const std::string& text);

}  // namespace typed_kinds
