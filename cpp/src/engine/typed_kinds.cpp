// Parsing of a typed call's kinds ("u8,i64,str->bool").
#include "engine/typed_kinds.h"

#include <stdexcept>

namespace {

// Pairs each fixed kind word with its tag; the integer kinds are absent because their width is
// part of the text.
struct named_kind {
  const char* name;
  typed_kind::tag_t tag;
};

// Searched in order by exact, case-sensitive comparison before any integer parse.
constexpr named_kind kNamed[] = {
    {"bool", typed_kind::kBool}, {"real", typed_kind::kReal},   {"str", typed_kind::kStr},
    {"bytes", typed_kind::kBytes}, {"ints", typed_kind::kInts}, {"reals", typed_kind::kReals},
    {"strs", typed_kind::kStrs}, {"obj", typed_kind::kObj},     {"none", typed_kind::kNone},
};

typed_kind parse_one(const std::string& text, const std::string& whole) {
  typed_kind kind;
  for (const named_kind& named : kNamed) {
    if (text == named.name) {
      kind.tag = named.tag;
      return kind;
    }
  }
  // Accepts 'u' or 'i' followed only by digits, with at most four digits, so std::stoi cannot
  // overflow; "u" alone, "u-8" and "i12345" all fall through to the throw.
  const bool integer = text.size() >= 2 && (text[0] == 'u' || text[0] == 'i') &&
                       text.find_first_not_of("0123456789", 1) == std::string::npos &&
                       text.size() <= 5;
  if (integer) {
    // Leading zeros are accepted: "u008" gives width 8. "u0" and "u5000" fail the range check and
    // are reported as unknown.
    kind.width = std::stoi(text.substr(1));
    if (kind.width >= 1 && kind.width <= typed_kinds::kMaxWidth) {
      kind.tag = text[0] == 'u' ? typed_kind::kUint : typed_kind::kSint;
      return kind;
    }
  }
  throw std::invalid_argument("Typed call kinds '" + whole + "': unknown kind '" + text + "'.");
}

}  // namespace

// "u64" fits in a word and gives false, while "u65" gives true; the default branch answers true
// for str, bytes, ints, reals, strs and obj.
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
  switch (tag) {
    case kUint: return "u" + std::to_string(width);
    case kSint: return "i" + std::to_string(width);
    case kBool: return "bool";
    case kReal: return "real";
    case kStr: return "str";
    case kBytes: return "bytes";
    case kInts: return "ints";
    case kReals: return "reals";
    case kStrs: return "strs";
    case kObj: return "obj";
    case kNone: return "none";
  }
  // Reached only when the tag holds a value outside the enum.
  return "?";
}

typed_signature typed_kinds::parse(const std::string& text) {
  const std::size_t arrow = text.find("->");
  if (arrow == std::string::npos) {
    throw std::invalid_argument("Typed call kinds '" + text + "': no '->' before the result's kind.");
  }
  typed_signature signature;
  const std::string args = text.substr(0, arrow);
  std::size_t at = 0;
  // Splits on every comma; an empty argument part ("->bool") gives no arguments, while an empty
  // piece ("u8,,u8" or a trailing comma) reaches parse_one as "" and throws. The loop ends once
  // `at` passes the end.
  while (!args.empty() && at <= args.size()) {
    std::size_t comma = args.find(',', at);
    if (comma == std::string::npos) comma = args.size();
    typed_kind kind = parse_one(args.substr(at, comma - at), text);
    if (kind.tag == typed_kind::kNone) {
      throw std::invalid_argument("Typed call kinds '" + text + "': 'none' is a result's kind only.");
    }
    signature.args.push_back(kind);
    at = comma + 1;
  }
  // Checked only after every piece has parsed, so an unknown kind is reported before a count of
  // 17.
  if (signature.args.size() > kMaxArgs) {
    throw std::invalid_argument("Typed call kinds '" + text + "': more than " +
                                std::to_string(kMaxArgs) + " arguments.");
  }
  // The arrow is the first "->", so "u8->u8->u8" leaves "u8->u8" here and throws.
  signature.result = parse_one(text.substr(arrow + 2), text);
  return signature;
}
