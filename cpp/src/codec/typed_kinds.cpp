// Parsing of a typed call's kinds ("u8,i64,str->bool").
#include "codec/typed_kinds.h"

#include <stdexcept>

namespace {

// A row of the TAVRIK_TYPED_NAMED_KINDS table; parse rejects a kind with result_only anywhere
// before the arrow.
struct named_kind {
  const char* name;
  typed_kind::tag_t tag;
  bool result_only;
};

// The stringized name is the kind's spelling in the call's text.
#define TAVRIK_NAMED_KIND(name, tag, result_only) {#name, typed_kind::tag, result_only},
constexpr named_kind kNamed[] = {TAVRIK_TYPED_NAMED_KINDS(TAVRIK_NAMED_KIND)};
#undef TAVRIK_NAMED_KIND

// Null when the tag has no row; name() then answers "?".
const named_kind* named(typed_kind::tag_t tag) {
  for (const named_kind& kind : kNamed) {
    if (kind.tag == tag) return &kind;
  }
  return nullptr;
}

typed_kind parse_one(const std::string& text, const std::string& whole) {
  typed_kind kind;
  for (const named_kind& named : kNamed) {
    if (text == named.name) {
      kind.tag = named.tag;
      return kind;
    }
  }
  // A 'u' or 'i' followed by one to four digits, so std::stoi cannot overflow; "u8" gives width 8.
  const bool integer = text.size() >= 2 && (text[0] == 'u' || text[0] == 'i') &&
                       text.find_first_not_of("0123456789", 1) == std::string::npos &&
                       text.size() <= 5;
  if (integer) {
    kind.width = std::stoi(text.substr(1));
    // A width of 0 or above kMaxWidth falls through to the error.
    if (kind.width >= 1 && kind.width <= typed_kinds::kMaxWidth) {
      kind.tag = text[0] == 'u' ? typed_kind::kUint : typed_kind::kSint;
      return kind;
    }
  }
  throw std::invalid_argument("Typed call kinds '" + whole + "': unknown kind '" + text + "'.");
}

}  // namespace

bool typed_kind::in_buffer() const {
  switch (tag) {
    case kUint:
    case kSint:
      return width > 64;
    case kBool:
    case kReal:
    case kNone:
      return false;
    default:
      return true;
  }
}

std::string typed_kind::name() const {
  if (tag == kUint) return "u" + std::to_string(width);
  if (tag == kSint) return "i" + std::to_string(width);
  const named_kind* kind = named(tag);
  return kind != nullptr ? kind->name : "?";
}

typed_signature typed_kinds::parse(const std::string& text) {
  const std::size_t arrow = text.find("->");
  if (arrow == std::string::npos) {
    throw std::invalid_argument("Typed call kinds '" + text + "': no '->' before the result's kind.");
  }
  typed_signature signature;
  const std::string args = text.substr(0, arrow);
  std::size_t at = 0;
  // Empty arguments ("->bool") give none. Otherwise "u8,str" splits at 2, then comma becomes 6 and
  // at becomes 7, which ends the loop; a trailing comma makes at equal to the size and hands an
  // empty piece to parse_one.
  while (!args.empty() && at <= args.size()) {
    std::size_t comma = args.find(',', at);
    if (comma == std::string::npos) comma = args.size();
    typed_kind kind = parse_one(args.substr(at, comma - at), text);
    const named_kind* by_name = named(kind.tag);
    if (by_name != nullptr && by_name->result_only) {
      throw std::invalid_argument("Typed call kinds '" + text + "': '" + by_name->name +
                                  "' is a result's kind only.");
    }
    signature.args.push_back(kind);
    at = comma + 1;
  }
  // Counted only after every argument has been parsed, so an unknown kind is reported first.
  if (signature.args.size() > kMaxArgs) {
    throw std::invalid_argument("Typed call kinds '" + text + "': more than " +
                                std::to_string(kMaxArgs) + " arguments.");
  }
  // Everything after the first "->" is the result's kind, which may be result-only.
  signature.result = parse_one(text.substr(arrow + 2), text);
  return signature;
}
