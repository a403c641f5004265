// Integers beyond 64 bits, bytes, payloads of the wrong kind, and the
// by-value conversion of nested results.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <pybind11/eval.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "codec/argument_decoder.h"
#include "codec/argument_encoder.h"
#include "codec/value_encoder.h"
#include "param_builders.h"
#include "python_test_support.h"
#include "registry/qv_common_elements.h"

namespace py = pybind11;
namespace pkg = tavrik_python_func_param_pkg;
using namespace param_builders;

namespace {

// Encoder and decoder share one registry, so tests can use object_count to see whether a
// conversion registered anything.
class ValueFormsTest : public testing::Test {
 protected:
  // The registry pointer must be set before any encode or decode. SetUp runs after the members are
  // built and before each test body.
  void SetUp() override {
    encoder.set_common_elements(&registry);
    decoder.set_common_elements(&registry);
  }

  py::object eval(const std::string& expression) { return py::eval(expression, scope); }
  static std::string repr(const py::handle& value) { return py::repr(value).cast<std::string>(); }

  // Python's own definition of the wire form of an int beyond 64 bits.
  std::string python_int_bytes(const std::string& expression) {
    // The byte count (bit_length + 8) // 8 leaves room for the sign bit. 2**64 has bit_length 65,
    // giving 9 bytes with a zero top byte, while -1 has bit_length 1 and becomes the single byte
    // 0xff.
    return eval("(lambda x: x.to_bytes((x.bit_length() + 8) // 8, 'little', signed=True))(" +
                expression + ")")
        .cast<std::string>();
  }

  // The message is compared in full, not as a substring.
  void expect_refusal(const pkg::ParamWrapper& wrapper, const std::string& message) {
    try {
      decoder.parse_param_wrapper(wrapper);
      ADD_FAILURE() << "expected std::invalid_argument: " << message;
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), message);
    }
  }

  py::dict scope = fresh_namespace();
  qv_common_elements registry;
  ArgumentEncoder encoder;
  ArgumentDecoder decoder;
};

TEST_F(ValueFormsTest, IntegersTakeTheNarrowestFormAndComeBackUnchanged) {
  struct Case {
    const char* expression;
    pkg::ParamType type;
  };
  // Non-negative values up to 2**64 - 1 expect UINT even where they fit int64, such as 2**63 - 1.
  // Negative values down to -2**63 expect INT. Everything past both ranges expects an OBJECT
  // payload with type name int.
  const std::vector<Case> cases = {
      {"-2**63", pkg::PARAM_TYPE_INT},
      {"-1", pkg::PARAM_TYPE_INT},
      {"2**63 - 1", pkg::PARAM_TYPE_UINT},
      {"2**63", pkg::PARAM_TYPE_UINT},
      {"2**64 - 1", pkg::PARAM_TYPE_UINT},
      {"2**64", pkg::PARAM_TYPE_OBJECT},
      {"-2**63 - 1", pkg::PARAM_TYPE_OBJECT},
      {"2**127", pkg::PARAM_TYPE_OBJECT},
      {"-2**127", pkg::PARAM_TYPE_OBJECT},
      {"2**128 - 1", pkg::PARAM_TYPE_OBJECT},
      {"-(2**4095) + 12345", pkg::PARAM_TYPE_OBJECT},
      {"2**4096 - 1", pkg::PARAM_TYPE_OBJECT},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const py::object value = eval(c.expression);
    // Both the member encoder and the static ValueEncoder::encode must pick the same form for each
    // value.
    for (const pkg::ParamWrapper& wrapper : {encoder.encode(value), ValueEncoder::encode(value)}) {
      ASSERT_EQ(wrapper.parameter_type(), c.type);
      if (c.type == pkg::PARAM_TYPE_OBJECT) {
        pkg::ObjectParam object;
        ASSERT_TRUE(object.ParseFromString(wrapper.payload()));
        EXPECT_EQ(object.type_name(), "int");
        EXPECT_EQ(object.param_value(), python_int_bytes(c.expression));
      }
      // Comparing reprs checks the Python type as well as the value, so an int that came back as a
      // float would fail.
      EXPECT_EQ(repr(decoder.parse_param_wrapper(wrapper)), repr(value));
    }
  }
  // None of these integers, however wide, goes through the registry.
  EXPECT_EQ(registry.object_count(), 0u);
}

TEST_F(ValueFormsTest, ObjectPayloadsDecodeIntsOfAnyLengthAndRawBytes) {
  struct Case {
    const char* name;
    pkg::ParamWrapper wrapper;
    const char* expected_repr;
  };
  // Int bytes are read as little-endian two's complement. Empty means 0, 0xff alone is -1, and 00
  // 80 is 0x8000 read as signed, -32768. Trailing zero bytes change nothing.
  const std::vector<Case> cases = {
      {"empty int is 0", object_param("int", ""), "0"},
      {"one byte 0xff is -1", object_param("int", "\xff"), "-1"},
      {"sign from the last byte", object_param("int", std::string("\x00\x80", 2)), "-32768"},
      {"longer than needed", object_param("int", std::string("\x05\x00\x00", 3)), "5"},
      {"bytes keep NUL", object_param("bytes", std::string("a\0b\xff", 4)), "b'a\\x00b\\xff'"},
      {"empty bytes", object_param("bytes", ""), "b''"},
      {"inside a tuple", tuple_param({object_param("bytes", "x"), uint_param(1)}), "(b'x', 1)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(repr(decoder.parse_param_wrapper(c.wrapper)), c.expected_repr);
  }
  // 600 bytes of 0xff then 0x7f: 2**4807 - 1, far past any fixed width.
  const std::string wide = std::string(600, '\xff') + "\x7f";
  EXPECT_TRUE(decoder.parse_param_wrapper(object_param("int", wide)).equal(eval("2**4807 - 1")));

  // Type names are matched exactly. Int differs from int only by case, and bytearray is refused
  // here although a bytearray value encodes as bytes.
  for (const char* type_name : {"", "float", "Int", "bytearray"}) {
    SCOPED_TRACE(type_name);
    expect_refusal(object_param(type_name, "x"), "Unsupported parameter type");
  }
}

TEST_F(ValueFormsTest, PayloadOfAnotherKindIsRefusedNotReadAsADefault) {
  const std::string string_payload = string_param("abc").payload();
  const std::string fixed_payload = real_param(1.5).payload();
  const std::string varint_payload = bool_param(true).payload();
  struct Case {
    pkg::ParamType type;
    std::string payload;
    const char* message;
  };
  // Each payload is a well-formed message written for another parameter type. The decoder must
  // throw instead of reading a default value out of it.
  const std::vector<Case> cases = {
      {pkg::PARAM_TYPE_INT, string_payload, "PARAM_TYPE_INT parameter is not a valid IntParam."},
      {pkg::PARAM_TYPE_UINT, varint_payload, "PARAM_TYPE_UINT parameter is not a valid UintParam."},
      {pkg::PARAM_TYPE_REAL, string_payload, "PARAM_TYPE_REAL parameter is not a valid RealParam."},
      {pkg::PARAM_TYPE_BOOL, fixed_payload, "PARAM_TYPE_BOOL parameter is not a valid BoolParam."},
      {pkg::PARAM_TYPE_STRING, fixed_payload,
       "PARAM_TYPE_STRING parameter is not a valid StringParam."},
      {pkg::PARAM_TYPE_LIST, fixed_payload, "PARAM_TYPE_LIST parameter is not a valid TupleParam."},
      {pkg::PARAM_TYPE_DICT, varint_payload, "PARAM_TYPE_DICT parameter is not a valid DictParam."},
      {pkg::PARAM_TYPE_CORE_OBJECT, string_payload,
       "PARAM_TYPE_CORE_OBJECT parameter is not a valid CoreObjectParam."},
      {pkg::PARAM_TYPE_OBJECT, fixed_payload,
       "PARAM_TYPE_OBJECT parameter is not a valid ObjectParam."},
      // Cut short: the eight bytes of the double are not all there.
      {pkg::PARAM_TYPE_REAL, fixed_payload.substr(0, 4),
       "PARAM_TYPE_REAL parameter is not a valid RealParam."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_refusal(wrap(c.type, c.payload), std::string("Payload of a ") + c.message);
    // Inside a tuple, the element's error comes back with the same message, with no position
    // added.
    expect_refusal(tuple_param({uint_param(1), wrap(c.type, c.payload)}),
                   std::string("Payload of a ") + c.message);
  }
}

TEST_F(ValueFormsTest, NestedResultsConvertByValueWithoutRegistering) {
  struct Case {
    const char* expression;
    const char* expected_repr;
  };
  // 2**64 travels as an int object inside the list, the bytes keep their NUL, nested tuples stay
  // tuples and dict keys keep their types.
  const std::vector<Case> cases = {
      {"[1, -2, 2**64, 'x', 2.5, None, True, b'a\\x00b', (1, (2,)), {'k': [1, {3: b'z'}]}]",
       "[1, -2, 18446744073709551616, 'x', 2.5, None, True, b'a\\x00b', (1, (2,)), "
       "{'k': [1, {3: b'z'}]}]"},
      {"()", "()"},
      {"{}", "{}"},
      {"('\\u00e9', [[], [[]]])", "('\u00e9', [[], [[]]])"},
      // bytearray travels as bytes.
      {"[bytearray(b'\\x00z')]", "[b'\\x00z']"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(repr(decoder.parse_param_wrapper(ValueEncoder::encode(eval(c.expression)))),
              c.expected_repr);
  }
  // Nested containers are rebuilt by value, so the registry stays empty.
  EXPECT_EQ(registry.object_count(), 0u);
}

TEST_F(ValueFormsTest, NumberLikeObjectsConvertThroughIndexFloatAndTolist) {
  // Classes defined in the test's own namespace stand for objects that are not ints, floats or
  // lists but offer __index__, __float__ or tolist.
  py::exec(R"(
import fractions
class Index:
    def __index__(self): return 2**70
class Floaty:
    def __float__(self): return 0.25
class Listy:
    def tolist(self): return [Index(), Floaty()]
)",
           scope);
  struct Case {
    const char* expression;
    const char* expected_repr;
  };
  // __index__ gives 2**70, which is 1180591620717411303424. Fraction has __float__, so it becomes
  // 0.25. The list from tolist is converted item by item.
  const std::vector<Case> cases = {
      {"Index()", "1180591620717411303424"},
      {"Floaty()", "0.25"},
      {"fractions.Fraction(1, 4)", "0.25"},
      {"Listy()", "[1180591620717411303424, 0.25]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(repr(decoder.parse_param_wrapper(ValueEncoder::encode(eval(c.expression)))),
              c.expected_repr);
  }
}

TEST_F(ValueFormsTest, NumpyScalarsAndArraysConvertToPlainValues) {
  // The test is skipped, not failed, where numpy cannot be imported.
  try {
    py::module_::import("numpy");
  } catch (const py::error_already_set&) {
    GTEST_SKIP() << "numpy is not installed";
  }
  py::exec("import numpy", scope);
  struct Case {
    const char* expression;
    const char* expected_repr;
  };
  // numpy scalars become plain Python scalars and arrays become nested lists. A zero-dimensional
  // array becomes its single scalar.
  const std::vector<Case> cases = {
      {"numpy.int16(-5)", "-5"},
      {"numpy.uint64(2**64 - 1)", "18446744073709551615"},
      {"numpy.float32(0.5)", "0.5"},
      {"numpy.float64(-1.25)", "-1.25"},
      {"numpy.bool_(True)", "True"},
      {"numpy.array([[1, -2], [3, 4]], dtype=numpy.int16)", "[[1, -2], [3, 4]]"},
      {"numpy.array([0.5, 1.5])", "[0.5, 1.5]"},
      {"numpy.array(7)", "7"},
      {"[numpy.int8(1), numpy.arange(2)]", "[1, [0, 1]]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    EXPECT_EQ(repr(decoder.parse_param_wrapper(ValueEncoder::encode(eval(c.expression)))),
              c.expected_repr);
  }
}

TEST_F(ValueFormsTest, WhatCannotBeConvertedIsNamedWithItsPlace) {
  py::exec("loop = []\nloop.append(loop)\nclass Plain: pass\n", scope);
  struct Case {
    const char* expression;
    const char* message;
  };
  // Each message names the place in the value: [i] for a sequence item, ['k'] for a dict value,
  // and "at key" with the key's repr for a dict key. A lone surrogate cannot be encoded as UTF-8.
  const std::vector<Case> cases = {
      {"{1}", "Cannot convert object of type 'set' to a value."},
      {"[0, 1, {'k': {2}}]", "Cannot convert object of type 'set' at [2]['k'] to a value."},
      {"(Plain(),)", "Cannot convert object of type 'Plain' at [0] to a value."},
      {"{frozenset(): 1}", "Cannot convert object of type 'frozenset' at key frozenset() to a value."},
      {"['\\ud800']",
       "Cannot convert object of type 'str' at [0] to a value (it is not valid UTF-8: '\\ud800')."},
      {"len", "Cannot convert object of type 'builtin_function_or_method' to a value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    try {
      ValueEncoder::encode(eval(c.expression));
      ADD_FAILURE() << "expected std::invalid_argument";
    } catch (const std::invalid_argument& error) {
      EXPECT_EQ(error.what(), std::string(c.message));
    }
  }
  // The list that holds itself has no end, so conversion stops on depth. Only the start and end of
  // the message are checked, because the repeated path between them depends on the depth limit.
  try {
    ValueEncoder::encode(eval("loop"));
    ADD_FAILURE() << "a list that holds itself must be refused";
  } catch (const std::invalid_argument& error) {
    EXPECT_THAT(error.what(), testing::StartsWith("Cannot convert object of type 'list' at [0][0]"));
    EXPECT_THAT(error.what(), testing::EndsWith("to a value (nested too deeply)."));
  }
}

}  // namespace
