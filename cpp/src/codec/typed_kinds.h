// The kinds of a typed call's arguments and result (FUNC_CALL_TYPE_TYPED):
// parsed once, when a shape is set up, from "K,K,...->R". The named kinds
// and the limits come from the one table of typed kinds (typed_table.h,
// written by the build from python/tavrik/_typed_table.py).
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "typed_table.h"

struct typed_kind {
#define TAVRIK_TYPED_TAG(name, tag, result_only) tag,
  enum tag_t { kUint, kSint, TAVRIK_TYPED_NAMED_KINDS(TAVRIK_TYPED_TAG) };
#undef TAVRIK_TYPED_TAG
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

// The table's limits (python/tavrik/_typed_table.py).
constexpr std::size_t kMaxArgs = typed_table::kMaxArgs;
constexpr int kMaxWidth = typed_table::kMaxWidth;

// Throws std::invalid_argument naming the text and the part it cannot read.
typed_signature parse(const std::string& text);

}  // namespace typed_kinds
