/*
 * Checks ArgumentDecoder, which turns ParamWrapper messages into Python objects. The fixture
 * attaches a qv_common_elements registry, so CORE_OBJECT references resolve to objects registered
 * in it. Wrappers are built with the param_builders helpers, and results are compared by repr. The
 * tests cover scalars and containers, Python dict semantics, reentrant decoding from inside a
 * key's __hash__, the distinct entry points decode, decode_as_dict, decode_kwargs and
 * decode_locals, and refusals. Refusals are expected either as std::invalid_argument with an exact
 * text or as Python errors. The last group covers the kMaxNestingDepth bound, including a
 * hand-built wire form of 100000 nested tuples.
 */
#include "codec/argument_decoder.h"

#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "param_builders.h"
#include "python_test_support.h"
#include "registry/qv_common_elements.h"

namespace py = pybind11;
namespace pkg = tavrik_python_func_param_pkg;
using namespace param_builders;

namespace {

class ArgumentDecoderTest : public testing::Test {
 protected:
  // The registry must be attached before any CORE_OBJECT is decoded; the test at the end shows a
  // decoder without one throws std::runtime_error.
  void SetUp() override { decoder.set_common_elements(&registry); }

  static std::string repr(const py::handle& value) { return py::repr(value).cast<std::string>(); }

  // Only args is set, so the kwargs and locals fields keep their defaults.
  static pkg::FuncCallDescriptor request_with_args(const pkg::ParamWrapper& args) {
    pkg::FuncCallDescriptor request;
    *request.mutable_args() = args;
    return request;
  }

  // Expects std::invalid_argument with exactly `message`.
  static void expect_refusal(const std::function<void()>& action, const std::string& message) {
    // Only std::invalid_argument is caught; any other exception leaves this helper and fails the
    // test as an error. Returning normally is reported by ADD_FAILURE.
    try {
      action();
      ADD_FAILURE() << "expected std::invalid_argument: " << message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }

  qv_common_elements registry;
  ArgumentDecoder decoder;
};

std::vector<pkg::ParamWrapper> mixed_elements() {
  // One of each scalar kind, chosen so that sign and type both show in repr.
  return {int_param(-5),   uint_param(7),    string_param("a"),
          real_param(1.5), bool_param(true), none_param()};
}

// repr tells apart values that compare equal across types (True == 1 == 1.0).
TEST_F(ArgumentDecoderTest, ScalarsInsideSequencesKeepTheirTypes) {
  EXPECT_EQ(repr(decoder.parse_param_wrapper(tuple_param(mixed_elements()))),
            "(-5, 7, 'a', 1.5, True, None)");
  // TUPLE_AUX decodes to a tuple just as TUPLE does.
  EXPECT_EQ(repr(decoder.parse_param_wrapper(
                sequence_param(pkg::PARAM_TYPE_TUPLE_AUX, mixed_elements()))),
            "(-5, 7, 'a', 1.5, True, None)");

  const py::object list =
      decoder.parse_param_wrapper(sequence_param(pkg::PARAM_TYPE_LIST, mixed_elements()));
  EXPECT_EQ(repr(list), "[-5, 7, 'a', 1.5, True, None]");
  // Through decode, a LIST given as args still becomes a tuple.
  EXPECT_EQ(repr(decoder.decode(
                request_with_args(sequence_param(pkg::PARAM_TYPE_LIST, mixed_elements())))),
            "(-5, 7, 'a', 1.5, True, None)");
}

TEST_F(ArgumentDecoderTest, ScalarPayloadsDecodeToTheirValues) {
  struct Case {
    const char* name;
    pkg::ParamWrapper wrapper;
    const char* expected_repr;
  };
  // Empty INT, BOOL and REAL payloads decode to proto3 defaults. The std::string(ptr, 5)
  // constructor is needed because the literal holds a NUL that a plain char pointer would cut off.
  const std::vector<Case> cases = {
      {"uint max stays positive", uint_param(std::numeric_limits<std::uint64_t>::max()),
       "18446744073709551615"},
      {"int min", int_param(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808"},
      {"empty INT payload", wrap(pkg::PARAM_TYPE_INT, ""), "0"},
      {"empty BOOL payload", wrap(pkg::PARAM_TYPE_BOOL, ""), "False"},
      {"empty REAL payload", wrap(pkg::PARAM_TYPE_REAL, ""), "0.0"},
      {"NONE ignores its payload", wrap(pkg::PARAM_TYPE_NONE, "\xff\x01junk"), "None"},
      {"string keeps NUL and decodes UTF-8", string_param(std::string("h\xc3\xa9\0!", 5)),
       "'hé\\x00!'"},
      {"string escapes are not interpreted", string_param("a\\nb"), "'a\\\\nb'"},
      {"empty tuple", tuple_param({}), "()"},
      {"empty dict", dict_param({}), "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repr(decoder.parse_param_wrapper(c.wrapper)), c.expected_repr);
  }
}

TEST_F(ArgumentDecoderTest, DictionaryKeepsTheLastValueOfARepeatedKey) {
  // As with a Python dict, the later pair overwrites the value but the key keeps its first
  // position, so 'k' comes before 'other' and holds 3.
  const py::object dict = decoder.parse_param_wrapper(dict_param({
      {string_param("k"), int_param(-1)},
      {string_param("other"), uint_param(2)},
      {string_param("k"), uint_param(3)},
  }));
  EXPECT_EQ(repr(dict), "{'k': 3, 'other': 2}");
}

TEST_F(ArgumentDecoderTest, DictionaryKeyMustBeHashable) {
  const pkg::ParamWrapper tuple_key =
      dict_param({{tuple_param({uint_param(1), string_param("x")}), none_param()}});
  EXPECT_EQ(repr(decoder.parse_param_wrapper(tuple_key)), "{(1, 'x'): None}");

  const pkg::ParamWrapper list_key =
      dict_param({{sequence_param(pkg::PARAM_TYPE_LIST, {uint_param(1)}), none_param()}});
  // A list cannot be hashed, so using it as a dict key raises Python's TypeError.
  EXPECT_PYTHON_ERROR(decoder.parse_param_wrapper(list_key), TypeError);
}

TEST_F(ArgumentDecoderTest, InvalidUtf8IsAUnicodeDecodeError) {
  for (const std::string bytes : {"\xff", "a\xc3", "\xed\xa0\x80"}) {
    SCOPED_TRACE(testing::PrintToString(bytes));
    // StringParam.param_value written by hand: protobuf complains when asked
    // to serialise invalid UTF-8, but a testbench may send it anyway.
    const std::string payload = "\x12" + std::string(1, static_cast<char>(bytes.size())) + bytes;
    EXPECT_PYTHON_ERROR(decoder.parse_param_wrapper(wrap(pkg::PARAM_TYPE_STRING, payload)),
                        UnicodeDecodeError);
  }
}

TEST_F(ArgumentDecoderTest, CoreObjectReferenceYieldsTheRegisteredObjectItself) {
  const py::list registered;
  const unsigned long id = registry.add_py_object(registered, "");
  const py::object decoded =
      decoder.parse_param_wrapper(tuple_param({core_object_param(id)}))[py::int_(0)];
  // An identity check: the decoded element is the registered object itself, not a copy of it.
  EXPECT_TRUE(decoded.is(registered));
}

TEST_F(ArgumentDecoderTest, ReferenceToAnUnregisteredIdIsRefused) {
  // Registering and then removing an object gives an id that is known to be absent.
  const unsigned long id = registry.add_py_object(py::list(), "");
  registry.remove_py_object(id);
  expect_refusal([&] { decoder.parse_param_wrapper(core_object_param(id)); },
                 "Python Core object with id " + std::to_string(id) + " does not exist.");
  expect_refusal(
      [&] {
        // The largest uint64 appears in decimal in the message, so the id is not truncated or read
        // as signed.
        decoder.parse_param_wrapper(core_object_param(std::numeric_limits<std::uint64_t>::max()));
      },
      "Python Core object with id 18446744073709551615 does not exist.");
}

TEST_F(ArgumentDecoderTest, ArgsBecomeATuple) {
  const py::tuple registered_tuple = py::make_tuple(1, 2);
  const unsigned long tuple_id = registry.add_py_object(registered_tuple, "");
  // Args that reference a registered tuple yield that same tuple object.
  EXPECT_TRUE(decoder.decode(request_with_args(core_object_param(tuple_id))).is(registered_tuple));

  struct Case {
    const char* name;
    pkg::ParamWrapper args;
    const char* expected_repr;
  };
  // Other iterables become a tuple by iteration, as Python's tuple() does: a string gives its
  // characters and a dict gives its keys.
  const std::vector<Case> cases = {
      {"tuple", tuple_param({uint_param(1)}), "(1,)"},
      {"string gives its characters", string_param("ab"), "('a', 'b')"},
      {"dict gives its keys", dict_param({{string_param("k"), uint_param(1)}}), "('k',)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repr(decoder.decode(request_with_args(c.args))), c.expected_repr);
  }
}

// Containers are parsed into messages kept from earlier payloads: a payload
// decoded after a longer one, or inside one of the same kind, must hold
// exactly its own elements.
TEST_F(ArgumentDecoderTest, ContainersDecodedOneAfterAnotherHoldOnlyTheirOwnElements) {
  // Cases are ordered so that each container follows a longer one of its kind, or sits inside one.
  // The 5000-character case has a null expected value and builds its repr at run time.
  const struct {
    pkg::ParamWrapper param;
    const char* expected;
  } cases[] = {
      {tuple_param({int_param(1), int_param(2), int_param(3), int_param(4)}), "(1, 2, 3, 4)"},
      {tuple_param({int_param(-9)}), "(-9,)"},
      {tuple_param({}), "()"},
      {tuple_param({tuple_param({int_param(1), int_param(2)}), tuple_param({string_param("x")})}),
       "((1, 2), ('x',))"},
      {dict_param({{string_param("a"), int_param(1)}, {string_param("b"), int_param(2)}}),
       "{'a': 1, 'b': 2}"},
      {dict_param({{string_param("k"), dict_param({{int_param(1), tuple_param({})}})}}),
       "{'k': {1: ()}}"},
      {dict_param({}), "{}"},
      {tuple_param({string_param(std::string(5000, 'z'))}), nullptr},
      {tuple_param({uint_param(5)}), "(5,)"},
  };
  // A second pass decodes the first case right after the last, so every case also runs after state
  // left by a different case.
  for (int pass = 0; pass < 2; ++pass) {
    for (const auto& c : cases) {
      const py::object decoded = decoder.parse_param_wrapper(c.param);
      if (c.expected == nullptr) {
        EXPECT_EQ(repr(decoded), "('" + std::string(5000, 'z') + "',)");
      } else {
        EXPECT_EQ(repr(decoded), c.expected);
      }
    }
  }
}

// Filling a dictionary runs the keys' own Python code, which may decode
// another request on the same thread (a callback serves nested requests):
// the inner decoding must leave the outer dictionary's pairs alone.
TEST_F(ArgumentDecoderTest, DecodingInsideAKeysHashLeavesTheOuterDictionaryIntact) {
  std::vector<std::string> inner_results;
  // Called from Python's __hash__, this runs a complete decode while the outer dictionary is still
  // being filled.
  const py::cpp_function decode_inner([&] {
    inner_results.push_back(repr(decoder.parse_param_wrapper(dict_param(
        {{string_param("i1"), tuple_param({int_param(10)})}, {string_param("i2"), int_param(20)},
         {string_param("i3"), int_param(30)}}))));
  });
  py::dict scope;
  scope["decode_inner"] = decode_inner;
  py::exec(R"(
class Key:
    def __hash__(self):
        decode_inner()
        return 1
    def __eq__(self, other):
        return self is other
    def __repr__(self):
        return 'Key'
key = Key()
)", scope);
  // Registered so it can be sent as a CORE_OBJECT key; inserting it calls __hash__ after 'o1' is
  // in the dict and before 'o3' is added.
  const unsigned long key_id = registry.add_py_object(scope["key"], "");

  const py::object outer = decoder.parse_param_wrapper(dict_param(
      {{string_param("o1"), tuple_param({int_param(1), int_param(2)})},
       {core_object_param(key_id), string_param("v")},
       {string_param("o3"), int_param(3)},
       {string_param("o4"), tuple_param({string_param("x")})}}));

  EXPECT_EQ(repr(outer), "{'o1': (1, 2), Key: 'v', 'o3': 3, 'o4': ('x',)}");
  // __hash__ must have run at least once; if it ran more often, every inner result must still
  // match.
  ASSERT_FALSE(inner_results.empty());
  for (const std::string& inner : inner_results) {
    EXPECT_EQ(inner, "{'i1': (10,), 'i2': 20, 'i3': 30}");
  }
}

TEST_F(ArgumentDecoderTest, ArgsThatAreNotIterableAreATypeError) {
  // Neither an int nor None can be iterated, so neither can become the args tuple.
  EXPECT_PYTHON_ERROR(decoder.decode(request_with_args(int_param(3))), TypeError);
  EXPECT_PYTHON_ERROR(decoder.decode(request_with_args(none_param())), TypeError);
  // An absent args field reads as INT 0.
  EXPECT_PYTHON_ERROR(decoder.decode(pkg::FuncCallDescriptor()), TypeError);
}

TEST_F(ArgumentDecoderTest, EveryDictEntryPointReadsItsOwnField) {
  pkg::FuncCallDescriptor request;
  *request.mutable_args() = dict_param({{string_param("from"), string_param("args")}});
  *request.mutable_kwargs() = dict_param({{string_param("from"), string_param("kwargs")}});
  *request.mutable_locals() = dict_param({{string_param("from"), string_param("locals")}});

  // Each entry point reads only its own field, although all three hold a dict with the same key.
  EXPECT_EQ(repr(decoder.decode_as_dict(request)), "{'from': 'args'}");
  EXPECT_EQ(repr(decoder.decode_kwargs(request)), "{'from': 'kwargs'}");
  EXPECT_EQ(repr(decoder.decode_locals(request)), "{'from': 'locals'}");
}

TEST_F(ArgumentDecoderTest, ReferencedNamespaceIsUsedInPlace) {
  const py::dict namespace_dict;
  const unsigned long id = registry.add_py_object(namespace_dict, "");
  pkg::FuncCallDescriptor request;
  *request.mutable_locals() = core_object_param(id);

  // The registered dict is returned itself, so names bound by exec are visible through
  // namespace_dict.
  const py::dict locals = decoder.decode_locals(request);
  py::exec("bound = 1", fresh_namespace(), locals);
  EXPECT_TRUE(locals.is(namespace_dict));
  EXPECT_TRUE(namespace_dict.contains("bound"));
}

TEST_F(ArgumentDecoderTest, DictConversionFollowsPythonsDict) {
  const pkg::ParamWrapper pairs =
      sequence_param(pkg::PARAM_TYPE_LIST,
                     {tuple_param({string_param("a"), uint_param(1)}),
                      sequence_param(pkg::PARAM_TYPE_LIST, {string_param("b"), none_param()})});
  // A sequence of two-element sequences becomes a dict, as it does with Python's dict(), whether
  // each pair is a tuple or a list.
  EXPECT_EQ(repr(decoder.decode_as_dict(request_with_args(pairs))), "{'a': 1, 'b': None}");

  EXPECT_PYTHON_ERROR(decoder.decode_as_dict(request_with_args(uint_param(1))), TypeError);
  // A three-character string is an element that is not a pair, which makes Python raise
  // ValueError.
  EXPECT_PYTHON_ERROR(decoder.decode_as_dict(request_with_args(tuple_param({string_param("abc")}))),
                      ValueError);
  // An absent kwargs field reads as INT 0, which cannot be converted to a dict.
  EXPECT_PYTHON_ERROR(decoder.decode_kwargs(pkg::FuncCallDescriptor()), TypeError);
}

TEST_F(ArgumentDecoderTest, UnsupportedTypesAreRefusedAtAnyDepth) {
  // Each listed type number must be refused at the top level, inside a tuple, inside a list of
  // tuples, as a dict value and as a dict key.
  for (const int type : {1, 4, 11, 13, 15, -1}) {
    SCOPED_TRACE("parameter_type " + std::to_string(type));
    const pkg::ParamWrapper bad = wrap(static_cast<pkg::ParamType>(type), "");
    const std::vector<pkg::ParamWrapper> placements = {
        bad,
        tuple_param({uint_param(1), bad}),
        sequence_param(pkg::PARAM_TYPE_LIST, {tuple_param({bad})}),
        dict_param({{string_param("key"), bad}}),
        dict_param({{bad, uint_param(1)}}),
    };
    for (const auto& wrapper : placements) {
      expect_refusal([&] { decoder.parse_param_wrapper(wrapper); }, "Unsupported parameter type");
    }
  }
}

// --- nesting depth ---

const std::string kTooDeep = "Parameter nesting deeper than " +
                             std::to_string(ArgumentDecoder::kMaxNestingDepth) +
                             " levels is not supported";

// kMixed is not a container of its own; it cycles through the first three kinds, one per level.
enum class ContainerKind { kTuple, kList, kDictValue, kDictKey, kMixed };

// `depth` containers of the given kind around the integer 1.
pkg::ParamWrapper nested(ContainerKind kind, std::size_t depth) {
  pkg::ParamWrapper wrapper = uint_param(1);
  for (std::size_t level = 0; level < depth; ++level) {
    ContainerKind this_level = kind;
    if (kind == ContainerKind::kMixed) {
      // Relies on the enum's order: level 0 is a tuple, level 1 a list, level 2 a dict value, and
      // level 3 a tuple again.
      this_level = static_cast<ContainerKind>(level % 3);
    }
    switch (this_level) {
      case ContainerKind::kTuple:
        wrapper = tuple_param({wrapper});
        break;
      case ContainerKind::kList:
        wrapper = sequence_param(pkg::PARAM_TYPE_LIST, {wrapper});
        break;
      case ContainerKind::kDictValue:
        wrapper = dict_param({{string_param("k"), wrapper}});
        break;
      case ContainerKind::kDictKey:
        // Each level is a dict whose only key is the level below, with None as its value.
        wrapper = dict_param({{wrapper, none_param()}});
        break;
      case ContainerKind::kMixed:
        break;
    }
  }
  return wrapper;
}

TEST_F(ArgumentDecoderTest, NestingUpToTheBoundIsDecodedAndDeeperIsRefused) {
  const std::size_t bound = ArgumentDecoder::kMaxNestingDepth;
  struct Case {
    const char* name;
    ContainerKind kind;
  };
  const std::vector<Case> cases = {{"tuples", ContainerKind::kTuple},
                                   {"lists", ContainerKind::kList},
                                   {"dict values", ContainerKind::kDictValue},
                                   {"dicts as dict keys", ContainerKind::kDictKey},
                                   {"mixed", ContainerKind::kMixed}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // From two levels up, a dict key is itself a dict and therefore unhashable, so only the
    // refusal one level past the bound is checked; the depth check must come before Python hashes
    // the key.
    if (c.kind != ContainerKind::kDictKey) {
      EXPECT_NO_THROW(decoder.parse_param_wrapper(nested(c.kind, bound)));
    }
    expect_refusal([&] { decoder.parse_param_wrapper(nested(c.kind, bound + 1)); }, kTooDeep);
  }
}

void append_varint(std::string& out, std::uint64_t value) {
  // Base-128 varint: 7 bits per byte, with the high bit set on every byte except the last. For
  // example, 300 gives 0xAC and then 0x02.
  while (value >= 0x80) {
    out.push_back(static_cast<char>((value & 0x7f) | 0x80));
    value >>= 7;
  }
  out.push_back(static_cast<char>(value));
}

// The wire bytes of `depth` one-element tuples around an empty ParamWrapper.
// Nesting messages level by level would copy every inner level again, which
// is quadratic; here each level is its two length-prefixed headers
// (ParamWrapper.payload, then TupleParam.param_value) before the inner bytes
// and its parameter_type after them.
std::string nested_tuple_wire(std::size_t depth) {
  // Built from the innermost level out: headers[0] belongs to the innermost tuple.
  std::vector<std::string> headers;
  std::size_t inner_size = 0;
  for (std::size_t level = 0; level < depth; ++level) {
    std::string element_header = "\x12";
    append_varint(element_header, inner_size);
    std::string header = "\x12";
    append_varint(header, element_header.size() + inner_size);
    header += element_header;
    // Each level adds its header and the two-byte type suffix. Level 0 around the empty wrapper
    // comes to 6 bytes, and level 1 raises the total to 12.
    inner_size += header.size() + 2;
    headers.push_back(std::move(header));
  }
  std::string wire;
  // inner_size is by now the exact length of the finished wire.
  wire.reserve(inner_size);
  // Outermost header first, so the headers are appended in reverse order of building.
  for (auto header = headers.rbegin(); header != headers.rend(); ++header) {
    wire += *header;
  }
  // Every suffix is the same, so they can all follow the innermost bytes, each closing one level.
  for (std::size_t level = 0; level < depth; ++level) {
    wire += "\x18\x06";  // parameter_type = PARAM_TYPE_TUPLE
  }
  return wire;
}

TEST_F(ArgumentDecoderTest, HundredThousandNestedTuplesAreRefusedNotOverflowed) {
  pkg::ParamWrapper three_levels = tuple_param({tuple_param({tuple_param({pkg::ParamWrapper()})})});
  // Three levels are compared with real serialization, which checks the builder before it is
  // trusted at 100000.
  ASSERT_EQ(nested_tuple_wire(3), three_levels.SerializeAsString()) << "wire builder is wrong";

  pkg::FuncCallDescriptor request;
  // Parsing succeeds because payload is an opaque bytes field: protobuf reads only the outer level
  // and never recurses into the nesting.
  ASSERT_TRUE(request.mutable_args()->ParseFromString(nested_tuple_wire(100000)));
  // The decoder must refuse at its bound instead of recursing through 100000 levels.
  expect_refusal([&] { decoder.decode(request); }, kTooDeep);
}

TEST(ArgumentDecoderWithoutRegistryTest, ReferenceFailsAsAnErrorNotACrash) {
  ArgumentDecoder decoder;
  // Without set_common_elements, resolving a reference throws std::runtime_error.
  EXPECT_THROW(decoder.parse_param_wrapper(core_object_param(0)), std::runtime_error);
}

}  // namespace
