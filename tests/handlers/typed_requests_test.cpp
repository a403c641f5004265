// Typed calls through their exports (tavrik_typed_shape_dpic,
// tavrik_typed_call_dpic): words both ways for every scalar kind, values in
// buffers, the range checks of results, and what set-up and calls refuse.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "handler_session.h"
#include "tavrik/tavrik.h"

namespace handler_test {
namespace {

// Holds what one typed call left behind. Status 0 is a success, 1 a refusal by the exports and 2 a
// Python exception: ZeroDivisionError and AttributeError come back as 2.
struct outcome {
  int status;
  std::uint64_t word;
  std::string error;
};

// Builds the callable from its source text and registers a shape whose attribute is "", so the
// object itself is what gets called. A failed set-up is recorded as a test failure but still
// returns 0, so the case goes on and fails at the call.
std::uint64_t shape_of(const std::string& callable, const std::string& kinds) {
  std::uint64_t shape = 0;
  const int status = tavrik_typed_shape_dpic(make_object(callable), "", kinds.c_str(), &shape);
  EXPECT_EQ(status, 0) << tavrik_typed_error_dpic();
  return shape;
}

// Unused slots of the fixed array stay zero, and the real count is passed on, so the export sees
// only the words the case gave. The error text is read after every call, successful ones included,
// so a caller can check that a success leaves it empty.
outcome call_shape(std::uint64_t shape, std::vector<std::uint64_t> words) {
  std::uint64_t args[TAVRIK_TYPED_WORDS] = {};
  for (std::size_t i = 0; i < words.size(); ++i) args[i] = words[i];
  // 0xDEAD marks a result word the call left unwritten.
  std::uint64_t result = 0xDEAD;
  const int status = tavrik_typed_call_dpic(7, shape, args, static_cast<unsigned>(words.size()), &result);
  return {status, result, tavrik_typed_error_dpic()};
}

// Real words carry the raw IEEE-754 bit pattern of a double; memcpy copies those bits without
// conversion.
std::uint64_t bits_of(double d) {
  std::uint64_t w;
  std::memcpy(&w, &d, sizeof w);
  return w;
}

// Type-0 buffers as the SystemVerilog side makes and reads them.
std::uint32_t buffer_with(const std::string& bytes) { return tavrik_host::push_bytes(bytes); }
// Reading releases the buffer, so each result buffer can be taken only once.
std::string take_buffer(std::uint64_t id) { return tavrik_host::read_and_release(static_cast<unsigned>(id)); }

// Words go in and out bare. An argument keeps only its kind's width, so 0x1FF as u8 arrives as 255
// and comes back as 0xFF. A signed result is sign-extended into the word: 0x80 as i8 is -128, and
// an i8 result of -1 is all ones. A result out of range is refused with status 1; for example,
// (2^64 - 1) + 1 = 18446744073709551616 does not fit u64.
TEST(TypedCall, ScalarWordsBothWays) {
  const struct {
    const char* callable;
    const char* kinds;
    std::vector<std::uint64_t> args;
    int status;
    std::uint64_t word;   // when it succeeds
    const char* error;    // a part of the text when it fails
  } cases[] = {
      {"lambda x: x", "u8->u8", {0x1FF}, 0, 0xFF, ""},
      {"lambda x: x", "i8->i64", {0x80}, 0, static_cast<std::uint64_t>(-128), ""},
      {"lambda x: x", "i8->i8", {0xFF}, 0, ~std::uint64_t{0}, ""},
      {"lambda x: x", "u64->u64", {~std::uint64_t{0}}, 0, ~std::uint64_t{0}, ""},
      {"lambda x, y: x + y", "i64,i64->i64", {5, static_cast<std::uint64_t>(-7)}, 0,
       static_cast<std::uint64_t>(-2), ""},
      {"lambda x: x * 2", "real->real", {bits_of(1.25)}, 0, bits_of(2.5), ""},
      {"lambda x: not x", "bool->bool", {0}, 0, 1, ""},
      {"lambda: None", "->none", {}, 0, 0, ""},
      {"lambda x: x + 1", "u64->u64", {~std::uint64_t{0}}, 1, 0,
       "Typed call '': the result 18446744073709551616 (int) does not fit u64."},
      {"lambda x: -x", "i64->i64", {std::uint64_t{1} << 63}, 1, 0, "does not fit i64."},
      {"lambda: -1", "->u8", {}, 1, 0, "the result -1 (int) does not fit u8."},
      {"lambda: 128", "->i8", {}, 1, 0, "does not fit i8."},
      {"lambda: 1.5", "->i64", {}, 1, 0, "the result 1.5 (float) is no integer for i64."},
      {"lambda: 2", "->bool", {}, 1, 0, "the result 2 (int) is no bool."},
      {"lambda: 'x'", "->real", {}, 1, 0, "is no real."},
      {"lambda: 1 // 0", "->i64", {}, 2, 0, "ZeroDivisionError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.callable) + " " + c.kinds);
    const outcome got = call_shape(shape_of(c.callable, c.kinds), c.args);
    EXPECT_EQ(got.status, c.status) << got.error;
    // A success must clear the error text, not only return 0.
    if (c.status == 0) {
      EXPECT_EQ(got.word, c.word);
      EXPECT_EQ(got.error, "");
    } else {
      EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
    }
  }
}

// Here both the argument word and the result word are buffer ids. Wide integers are stored least
// significant byte first. For u72, eight 0xFF bytes and a 0x00 byte are 2^64 - 1; adding 1 gives
// 2^64, which is all zero bytes and then 0x01 in byte 8. A list of ints is made of 8-byte
// little-endian elements, so 1 and -1 become 2 and -2 (0x02..., then 0xFE FF...). A list of strs
// is NUL-terminated strings placed one after another.
TEST(TypedCall, BuffersCarryTextWideIntegersAndLists) {
  const struct {
    const char* callable;
    const char* kinds;
    std::string arg;
    std::string result;
  } cases[] = {
      {"lambda s: s.upper()", "str->str", "abc", "ABC"},
      {"lambda b: b[::-1]", "bytes->bytes", std::string("\x00\x01\x02", 3), std::string("\x02\x01\x00", 3)},
      {"lambda x: x + 1", "u72->u72", std::string("\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF\x00", 9),
       std::string("\x00\x00\x00\x00\x00\x00\x00\x00\x01", 9)},
      {"lambda x: x", "i72->i72", std::string(9, '\xFF'), std::string(9, '\xFF')},
      // The least i72: its sign is read from the value, not from the int's layout.
      {"lambda x: -(1 << 71)", "i72->i72", std::string(9, '\0'), std::string(8, '\0') + "\x80"},
      {"lambda v: [x * 2 for x in v]", "ints->ints", std::string("\x01\0\0\0\0\0\0\0\xFF\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16),
       std::string("\x02\0\0\0\0\0\0\0\xFE\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 16)},
      {"lambda v: v + ['z']", "strs->strs", std::string("a\0bc\0", 5), std::string("a\0bc\0z\0", 7)},
      {"lambda v: []", "reals->reals", "", ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.callable) + " " + c.kinds);
    const std::uint32_t arg = buffer_with(c.arg);
    const outcome got = call_shape(shape_of(c.callable, c.kinds), {arg});
    ASSERT_EQ(got.status, 0) << got.error;
    // The call owns its argument buffer: once it has run, the buffer id no longer exists.
    EXPECT_EQ(is_buffer_exist_dpic(0, arg), 0) << "the argument's buffer is consumed";
    EXPECT_EQ(take_buffer(got.word), c.result);
  }
}

// The Python code runs without error, so each of these is a refusal (status 1) of the returned
// value. 1 << 72 needs 73 bits; -(1 << 71) - 1 lies below the least i72; 1 << 63 is beyond a
// signed 64-bit element.
TEST(TypedCall, ResultsThatDoNotFitTheirBufferKindAreRefused) {
  const struct {
    const char* callable;
    const char* kinds;
    const char* error;
  } cases[] = {
      {"lambda: 1 << 72", "->u72", "does not fit u72."},
      {"lambda: -(1 << 71) - 1", "->i72", "does not fit i72."},
      {"lambda: -1", "->u72", "does not fit u72."},
      {"lambda: [1, 2.5]", "->ints", "is no list of 64-bit integers for ints."},
      {"lambda: [1 << 63]", "->ints", "is no list of 64-bit integers for ints."},
      {"lambda: ['a', 1]", "->strs", "holds 1 (int), which is no str, for strs."},
      {"lambda: ['a\\0b']", "->strs", "holds a str with a NUL"},
      {"lambda: b'x'", "->str", "is no str."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.callable);
    const outcome got = call_shape(shape_of(c.callable, c.kinds), {});
    EXPECT_EQ(got.status, 1);
    EXPECT_NE(got.error.find(c.error), std::string::npos) << got.error;
  }
}

// Argument 0 names no buffer, so the call fails on it. The buffer named by argument 1 must still
// be consumed, or every failed call would leave the buffers after it behind.
TEST(TypedCall, AFailedArgumentStillConsumesTheBuffersAfterIt) {
  const std::uint64_t shape = shape_of("lambda a, b: None", "bytes,bytes->none");
  const std::uint32_t later = buffer_with("kept?");
  const outcome got = call_shape(shape, {999999, later});
  EXPECT_EQ(got.status, 1);
  EXPECT_NE(got.error.find("argument 0 names buffer 999999, which does not exist."), std::string::npos)
      << got.error;
  EXPECT_EQ(is_buffer_exist_dpic(0, later), 0);
}

// Covers the different kinds of set-up refusal. An unknown kind, kinds with no '->', an attribute
// that cannot be called and a context id that names nothing are refused with 1. A missing
// attribute raises in Python and answers 2.
TEST(TypedCall, SetUpAndCallRefuseWhatTheyCannotServe) {
  std::uint64_t shape = 0;
  const std::uint64_t number_holder = make_object("type('H', (), {'n': 3})()");
  const std::uint64_t function = make_object("lambda x: x");
  EXPECT_EQ(tavrik_typed_shape_dpic(function, "", "i64,q->i64", &shape), 1);
  EXPECT_STREQ(tavrik_typed_error_dpic(), "Typed call kinds 'i64,q->i64': unknown kind 'q'.");
  EXPECT_EQ(tavrik_typed_shape_dpic(function, "", "i64", &shape), 1);
  EXPECT_EQ(tavrik_typed_shape_dpic(number_holder, "n", "->i64", &shape), 1);
  EXPECT_EQ(std::string(tavrik_typed_error_dpic()),
            "Typed call 'n': attribute of object " + std::to_string(number_holder) +
                " is int, which cannot be called.");
  EXPECT_EQ(tavrik_typed_shape_dpic(number_holder, "missing", "->i64", &shape), 2);
  EXPECT_NE(std::string(tavrik_typed_error_dpic()).find("AttributeError"), std::string::npos);
  EXPECT_EQ(tavrik_typed_shape_dpic(987654321, "f", "->i64", &shape), 1);
  EXPECT_STREQ(tavrik_typed_error_dpic(), "Context with id 987654321 does not exist.");

  // A plain object id is no shape: the call checks that the id was registered as a shape before it
  // reads any words.
  const outcome not_a_shape = call_shape(function, {1});
  EXPECT_EQ(not_a_shape.status, 1);
  EXPECT_EQ(not_a_shape.error, "Object " + std::to_string(function) + " is no typed call shape.");

  const std::uint64_t one_arg = shape_of("lambda x: x", "i64->i64");
  const outcome too_many = call_shape(one_arg, {1, 2});
  EXPECT_EQ(too_many.error, "Typed call '': takes 1 argument(s), 2 given.");
  // A shape is a registered context like any other: a DEL request removes it, and after that its
  // id is refused like an unknown one.
  ASSERT_TRUE(tavrik_host::ok(call(tavrik_host::request(pb::FUNC_CALL_TYPE_DEL, one_arg))));
  const outcome released = call_shape(one_arg, {1});
  EXPECT_EQ(released.error, "Context with id " + std::to_string(one_arg) + " does not exist.");

}

// Each refusal, the exports' own included, leaves its own text: a refusal
// that kept the previous call's text would report someone else's failure.
TEST(TypedCall, EveryRefusalSetsItsOwnText) {
  const std::uint64_t function = make_object("lambda x: x");
  std::uint64_t shape = 0;
  std::uint64_t args[TAVRIK_TYPED_WORDS] = {};
  std::uint64_t result = 0;
  const struct {
    const char* what;
    // Each case gets all four pointers, so that it can pass NULL or a bad value in exactly one
    // place while the rest stay valid.
    int (*refused)(std::uint64_t function, std::uint64_t* shape, std::uint64_t* args, std::uint64_t* result);
    const char* text;
  } cases[] = {
      {"empty kinds", [](std::uint64_t f, std::uint64_t* s, std::uint64_t*, std::uint64_t*) {
         return tavrik_typed_shape_dpic(f, "", "", s);
       }, "Typed call kinds '': no '->' before the result's kind."},
      {"NULL attr", [](std::uint64_t f, std::uint64_t* s, std::uint64_t*, std::uint64_t*) {
         return tavrik_typed_shape_dpic(f, nullptr, "->none", s);
       }, "tavrik_typed_shape_dpic: attr is NULL."},
      {"NULL kinds", [](std::uint64_t f, std::uint64_t* s, std::uint64_t*, std::uint64_t*) {
         return tavrik_typed_shape_dpic(f, "", nullptr, s);
       }, "tavrik_typed_shape_dpic: kinds is NULL."},
      {"NULL shape", [](std::uint64_t f, std::uint64_t*, std::uint64_t*, std::uint64_t*) {
         return tavrik_typed_shape_dpic(f, "", "->none", nullptr);
       }, "tavrik_typed_shape_dpic: shape is NULL."},
      {"17 words", [](std::uint64_t, std::uint64_t* s, std::uint64_t* a, std::uint64_t* r) {
         // One word more than TAVRIK_TYPED_WORDS, which the expected text gives as 16, must be
         // refused before the array is read.
         return tavrik_typed_call_dpic(1, *s, a, TAVRIK_TYPED_WORDS + 1, r);
       }, "tavrik_typed_call_dpic: 17 argument words, more than the 16 a typed call takes."},
      {"NULL args", [](std::uint64_t, std::uint64_t* s, std::uint64_t*, std::uint64_t* r) {
         return tavrik_typed_call_dpic(1, *s, nullptr, 0, r);
       }, "tavrik_typed_call_dpic: args is NULL."},
      {"NULL result", [](std::uint64_t, std::uint64_t* s, std::uint64_t* a, std::uint64_t*) {
         return tavrik_typed_call_dpic(1, *s, a, 1, nullptr);
       }, "tavrik_typed_call_dpic: result is NULL."},
  };
  shape = shape_of("lambda x: x", "i64->i64");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case starts with a stale failure text in place, so a refusal that forgot to write its
    // own text would show up as a mismatch. The output pointer is &result, which leaves the i64
    // shape from above untouched.
    ASSERT_EQ(tavrik_typed_shape_dpic(function, "", "q->none", &result), 1);  // an earlier failure's text
    EXPECT_EQ(c.refused(function, &shape, args, &result), 1);
    EXPECT_STREQ(tavrik_typed_error_dpic(), c.text);
  }
}

// A set-up by message reads its attribute as an attribute request does, and
// carries kinds and no words. Kinds, words and a name with a NUL byte come
// only on the byte road.
TEST(TypedCall, SetUpByMessageIsValidatedAsOtherRequests) {
  using tavrik_host::call_by_bytes;
  const std::uint64_t holder = make_object("type('H', (), {'zero': lambda self: 0})()");
  // The embedded NUL makes this a 9-byte name, which only the message path can carry; a C string
  // would stop at "zero".
  const std::string nul_name("zero\0junk", 9);

  pb::FuncCallDescriptor attr = tavrik_host::request(pb::FUNC_CALL_TYPE_ATTR, holder, nul_name);
  const pb::FuncCallDescriptor attr_answer = call_by_bytes(attr);
  pb::FuncCallDescriptor set_up = tavrik_host::request(pb::FUNC_CALL_TYPE_TYPED, holder, nul_name);
  set_up.set_typed_kinds("->i64");
  const pb::FuncCallDescriptor set_up_answer = call_by_bytes(set_up);
  EXPECT_EQ(attr_answer.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  EXPECT_EQ(set_up_answer.status().status_code(), attr_answer.status().status_code());
  // The set-up must fail exactly as the plain attribute request does: the same status code and the
  // same first 40 characters of the message.
  EXPECT_EQ(set_up_answer.status().error_message().substr(0, 40), attr_answer.status().error_message().substr(0, 40));

  // A set-up message carries kinds only; argument words belong to later calls and are refused
  // here.
  pb::FuncCallDescriptor with_words = tavrik_host::request(pb::FUNC_CALL_TYPE_TYPED, holder, "zero");
  with_words.set_typed_kinds("->i64");
  with_words.add_typed_words(5);
  expect_failure(call_by_bytes(with_words), pb::STATUS_CODE_ERROR,
                 "Typed call 'zero': a set-up (with kinds) carries no argument words, and this one has 1.");
}

// The words name buffers only through the shape's kinds; those it can name
// are consumed when the count is wrong, as after any other refusal.
TEST(TypedCall, ACallRefusedForItsWordCountConsumesItsBuffers) {
  // With too few words, the single buffer that a bytes kind names is still consumed.
  const std::uint64_t shape = shape_of("lambda a, b: None", "bytes,bytes->none");
  const std::uint32_t only = buffer_with("a");
  EXPECT_EQ(call_shape(shape, {only}).error, "Typed call '': takes 2 argument(s), 1 given.");
  EXPECT_EQ(is_buffer_exist_dpic(0, only), 0);

  const std::uint32_t first = buffer_with("a");
  const std::uint32_t second = buffer_with("b");
  const std::uint32_t beyond = buffer_with("c");
  // With too many words, only the first two are read as buffers, because the kinds name only two.
  // The third is left alone and is released by hand so that later tests see no stray buffer.
  EXPECT_EQ(call_shape(shape, {first, second, beyond}).status, 1);
  EXPECT_EQ(is_buffer_exist_dpic(0, first), 0);
  EXPECT_EQ(is_buffer_exist_dpic(0, second), 0);
  EXPECT_EQ(is_buffer_exist_dpic(0, beyond), 1) << "a word beyond the kinds is no buffer of the call";
  release_buffer_dpic(0, beyond);
}

// A typed call runs under a DPI import that is not `context`: in every
// serving mode, its Python code gets SvError from tavrik.sv.call.
TEST(TypedCall, PythonCodeOfATypedCallCannotCallSystemVerilog) {
  // Both functions live in __main__ and are reached as its attributes. notes_refusal catches
  // SvError and returns its text, so the call succeeds with a str result. calls_sv lets the error
  // escape, so its call answers status 2 with the SvError in the text.
  run_in_main(
      "import tavrik\n"
      "def calls_sv():\n"
      "    return tavrik.sv.call('sv_twice', 21)\n"
      "def notes_refusal():\n"
      "    try:\n"
      "        tavrik.sv.call('sv_twice', 21)\n"
      "    except tavrik.sv.SvError as e:\n"
      "        return str(e)\n");
  // The refusal text names both the SystemVerilog function and the typed call it was made from, so
  // the text differs between the two functions.
  const std::string refusal =
      "SystemVerilog function 'sv_twice' cannot be called from typed call 'notes_refusal'; "
      "call this Python function through py_value.call";
  const std::uint64_t main_module = import_module("__main__");
  std::uint64_t noted = 0;
  ASSERT_EQ(tavrik_typed_shape_dpic(main_module, "notes_refusal", "->str", &noted), 0) << tavrik_typed_error_dpic();
  const outcome caught = call_shape(noted, {});
  ASSERT_EQ(caught.status, 0) << caught.error;
  EXPECT_EQ(take_buffer(caught.word), refusal);

  std::uint64_t calls = 0;
  ASSERT_EQ(tavrik_typed_shape_dpic(main_module, "calls_sv", "->i64", &calls), 0) << tavrik_typed_error_dpic();
  const outcome failed = call_shape(calls, {});
  EXPECT_EQ(failed.status, 2);
  EXPECT_NE(failed.error.find("SvError: SystemVerilog function 'sv_twice' cannot be called from typed call "
                              "'calls_sv'"),
            std::string::npos)
      << failed.error;
}

}  // namespace
}  // namespace handler_test
