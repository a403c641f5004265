// Typed calls under hostile Python and hostile words: every result kind
// against results whose conversions empty or grow the list being converted
// (kept between calls, as a model's state is), raise, answer the wrong type,
// are huge or are int subclasses with a hostile __index__; every argument
// kind against words and buffers with bits beyond the kind or of the wrong
// shape. Each cell answers a value or a refusal with its own text, never a
// read of freed memory (the suite runs under AddressSanitizer and UBSan).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "handler_session.h"
#include "tavrik/tavrik.h"

namespace handler_test {
namespace {

struct answer {
  int status;
  // A success: the result rendered by render(). A failure: a part of its text.
  std::string text;
};

answer ok(const std::string& rendered) { return {0, rendered}; }
answer refused(const std::string& part) { return {1, part}; }
answer raised(const std::string& part) { return {2, part}; }

// Type-0 buffers as the SystemVerilog side makes and reads them.
std::uint32_t buffer_with(const std::string& bytes) { return tavrik_host::push_bytes(bytes); }
std::string take_buffer(std::uint64_t id) { return tavrik_host::read_and_release(static_cast<unsigned>(id)); }

std::string real_text(std::uint64_t bits) {
  double d;
  std::memcpy(&d, &bits, sizeof d);
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

std::uint64_t word_at(const std::string& bytes, std::size_t at) {
  std::uint64_t w = 0;
  for (int k = 7; k >= 0; --k) w = (w << 8) | static_cast<unsigned char>(bytes[at + k]);
  return w;
}

// "[1, 1, 1]" for kind ints, "[0, 0]" for reals, the bytes of a wide integer
// as hex (most significant first), the parameter type of an obj.
std::string render(const std::string& kind, std::uint64_t word) {
  if (kind == "none") return std::to_string(word);
  if (kind == "real") return real_text(word);
  if (kind == "bool" || kind == "u8" || kind == "u64") return std::to_string(word);
  if (kind == "i64") return std::to_string(static_cast<std::int64_t>(word));
  const std::string bytes = take_buffer(word);
  if (kind == "str" || kind == "bytes" || kind == "strs") return bytes;
  if (kind == "obj") {
    pb::ParamWrapper wrapper;
    if (!wrapper.ParseFromString(bytes)) return "unparsed obj";
    return pb::ParamType_Name(wrapper.parameter_type());
  }
  if (kind == "ints" || kind == "reals") {
    std::string list = "[";
    for (std::size_t at = 0; at + 8 <= bytes.size(); at += 8) {
      if (at != 0) list += ", ";
      list += kind == "ints" ? std::to_string(static_cast<std::int64_t>(word_at(bytes, at)))
                             : real_text(word_at(bytes, at));
    }
    return list + "]";
  }
  std::string hex;
  char digit[3];
  for (auto at = bytes.rbegin(); at != bytes.rend(); ++at) {
    std::snprintf(digit, sizeof digit, "%02x", static_cast<unsigned char>(*at));
    hex += digit;
  }
  return hex;
}

std::string repeated(const std::string& element, int count) {
  std::string list = "[";
  for (int i = 0; i < count; ++i) list += (i == 0 ? "" : ", ") + element;
  return list + "]";
}

answer call_shape(std::uint64_t shape, const std::string& kind, std::vector<std::uint64_t> words) {
  std::uint64_t args[TAVRIK_TYPED_WORDS] = {};
  for (std::size_t i = 0; i < words.size(); ++i) args[i] = words[i];
  std::uint64_t result = 0;
  const int status = tavrik_typed_call_dpic(7, shape, args, static_cast<unsigned>(words.size()), &result);
  if (status != 0) return {status, tavrik_typed_error_dpic()};
  return {0, render(kind, result)};
}

void expect_answer(const answer& got, const answer& want) {
  EXPECT_EQ(got.status, want.status) << got.text;
  if (want.status == 0) {
    EXPECT_EQ(got.text, want.text);
  } else {
    EXPECT_NE(got.text.find(want.text), std::string::npos) << got.text;
  }
}

std::uint64_t shape_of(std::uint64_t target, const std::string& kinds) {
  std::uint64_t shape = 0;
  EXPECT_EQ(tavrik_typed_shape_dpic(target, "", kinds.c_str(), &shape), 0) << tavrik_typed_error_dpic();
  return shape;
}

TEST(TypedCallHostile, EveryResultKindAnswersHostileResultsSoundly) {
  run_in_main("import typed_hostile");
  const std::uint64_t make = make_object("typed_hostile.make");
  const std::vector<std::string> kinds = {"u8",  "u64",  "u200", "i64",  "bool", "real", "str",
                                          "bytes", "ints", "reals", "strs", "obj",  "none"};
  std::map<std::string, std::uint64_t> shapes;
  for (const std::string& kind : kinds) shapes[kind] = shape_of(make, "str->" + kind);

  const struct {
    const char* name;
    answer otherwise;  // every kind not listed in `answers`
    std::map<std::string, answer> answers;
  } rows[] = {
      {"array_clearing", refused("the result (ArrayLike) is no"),
       {{"ints", ok(repeated("1", 50))},
        {"reals", ok(repeated("1", 50))},
        {"strs", refused("the result (ArrayLike) holds (Clearing), which is no str, for strs.")},
        {"obj", ok("PARAM_TYPE_CORE_OBJECT")},
        {"none", ok("0")}}},
      {"array_growing", refused("the result (ArrayLike) is no"),
       {{"ints", ok(repeated("0", 3))},
        {"reals", ok(repeated("0", 3))},
        {"strs", refused("which is no str, for strs.")},
        {"obj", ok("PARAM_TYPE_CORE_OBJECT")},
        {"none", ok("0")}}},
      {"list_clearing", refused("the result (list) is no"),
       {{"ints", ok(repeated("1", 50))},
        {"reals", ok(repeated("1", 50))},
        {"strs", refused("the result (list) holds (Clearing), which is no str, for strs.")},
        {"obj", ok("PARAM_TYPE_CORE_OBJECT")},
        {"none", ok("0")}}},
      {"array_raising", refused("the result (ArrayLike) is no"),
       {{"ints", refused("the result (ArrayLike) is no list of 64-bit integers for ints.")},
        {"reals", raised("ValueError: no value today")},
        {"strs", refused("which is no str, for strs.")},
        {"obj", ok("PARAM_TYPE_CORE_OBJECT")},
        {"none", ok("0")}}},
      {"array_wrong_type", refused("the result (ArrayLike) is no"),
       {{"ints", refused("is no list of 64-bit integers for ints.")},
        {"reals", raised("TypeError")},
        {"strs", refused("which is no str, for strs.")},
        {"obj", ok("PARAM_TYPE_CORE_OBJECT")},
        {"none", ok("0")}}},
      {"huge_int", refused("the result (int of 20,001 bits) "),
       {{"u8", refused("Typed call '': the result (int of 20,001 bits) does not fit u8.")},
        {"i64", refused("Typed call '': the result (int of 20,001 bits) does not fit i64.")},
        {"real", raised("OverflowError")},
        {"obj", ok("PARAM_TYPE_OBJECT")},
        {"none", ok("0")}}},
      {"hostile_int", refused("the result 5 (HostileInt) is no"),
       {{"u8", ok("5")},
        {"u64", ok("5")},
        {"u200", ok(std::string(48, '0') + "05")},
        {"i64", ok("5")},
        {"real", ok("5")},
        {"obj", ok("PARAM_TYPE_UINT")},
        {"none", ok("0")}}},
  };
  for (const auto& row : rows) {
    for (const std::string& kind : kinds) {
      SCOPED_TRACE(std::string(row.name) + " -> " + kind);
      const auto listed = row.answers.find(kind);
      expect_answer(call_shape(shapes[kind], kind, {buffer_with(row.name)}),
                    listed != row.answers.end() ? listed->second : row.otherwise);
    }
  }
}

// What reaches Python is the kind's value: bits beyond an integer's width,
// in a word or in a wide integer's buffer, are dropped, and a signed value
// takes its sign from bit N-1.
TEST(TypedCallHostile, ArgumentsReachPythonAsTheirKindsValues) {
  const std::uint64_t echo = make_object("repr");
  const struct {
    const char* kind;
    bool in_buffer;
    std::uint64_t word;
    std::string bytes;
    answer want;
  } cases[] = {
      {"u8", false, 0x1FF, "", ok("255")},
      {"u8", false, 0x100, "", ok("0")},
      {"bool", false, 2, "", ok("False")},
      {"i8", false, 0xFF, "", ok("-1")},
      {"i8", false, 0x17F, "", ok("127")},
      {"i64", false, ~std::uint64_t{0}, "", ok("-1")},
      {"u200", true, 0, std::string(26, '\xFF'), ok("1606938044258990275541962092341162602522202993782792835301375")},
      {"i130", true, 0, std::string(17, '\xFF'), ok("-1")},
      // Bit 129 clear: positive, whatever the bits above it hold.
      {"i130", true, 0, std::string(16, '\xFF') + "\xFD", ok("680564733841876926926749214863536422911")},
      {"i130", true, 0, std::string(16, '\0') + "\x02", ok("-680564733841876926926749214863536422912")},
      {"u72", true, 0, "\x01\x02", ok("513")},
      {"i72", true, 0, "", ok("0")},
      {"ints", true, 0, std::string(7, '\0'), refused("argument 0 is a block of 7 bytes, not of 8-byte elements.")},
      {"reals", true, 0, std::string(9, '\0'), refused("argument 0 is a block of 9 bytes")},
      {"str", true, 0, "\xFF", raised("UnicodeDecodeError")},
      {"strs", true, 0, std::string("a\0\xFF\0", 4), raised("UnicodeDecodeError")},
      {"obj", true, 0, "\xFF\xFF", refused("argument 0 is no ParamWrapper.")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.word) + " " + std::to_string(c.bytes.size()));
    const std::uint64_t shape = shape_of(echo, std::string(c.kind) + "->str");
    const std::uint64_t word = c.in_buffer ? buffer_with(c.bytes) : c.word;
    expect_answer(call_shape(shape, "str", {word}), c.want);
    if (c.in_buffer) {
      EXPECT_EQ(is_buffer_exist_dpic(0, static_cast<unsigned>(word)), 0) << "the argument's buffer is consumed";
    }
  }
}

}  // namespace
}  // namespace handler_test
