// By-value results, integers beyond 64 bits and bytes through the exports,
// and the requests refused for values that cannot be taken as they are.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::as_core;
using tavrik_host::as_str;
using tavrik_host::as_uint;
using tavrik_host::describe;
using tavrik_host::exec_request;
using tavrik_host::import_request;
using tavrik_host::int_param;
using tavrik_host::list_param;
using tavrik_host::ok;
using tavrik_host::request;
using tavrik_host::str_param;

// With attr_name left empty the tests read the context object itself. With a name they read that
// attribute, as the "copy" and "pi" cases below show.
pb::FuncCallDescriptor value_of(std::uint64_t context, const std::string& attr_name = "") {
  return call(request(pb::FUNC_CALL_TYPE_VALUE, context, attr_name));
}

// repr() of a parameter, taken in Python after the parameter has been
// decoded there: what the testbench sent back is what Python sees.
std::string python_repr(const pb::ParamWrapper& parameter) {
  // Static, so the Python repr function is created once, on the first call, and its id is reused
  // by every later comparison in the process.
  static const std::uint64_t repr_function = make_object("repr");
  const auto response = call(on(pb::FUNC_CALL_TYPE_ATTR, repr_function, {parameter}));
  // A failed call becomes a bracketed description rather than an assertion, so the EXPECT_EQ that
  // compares it prints why the round trip broke.
  if (!ok(response)) return "<" + describe(response) + ">";
  return as_str(response.args());
}

// The numpy rows are added only when an EXEC of "import numpy" succeeds, so the suite still runs
// where numpy is not installed.
bool numpy_available() {
  return ok(call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import numpy")));
}

TEST(ValueRequest, AnswersTheContextNestedAndComesBackIntact) {
  struct Case {
    const char* expression;
    const char* expected_repr;
  };
  // An expected_repr of nullptr means "compare with repr() of the original object". It serves the
  // 4096-bit integers, whose decimal text is too long to write out.
  std::vector<Case> cases = {
      {"[1, -2, 2**64, -2**63 - 1, 'x', 2.5, None, True, b'a\\x00b', (1, (2,))]",
       "[1, -2, 18446744073709551616, -9223372036854775809, 'x', 2.5, None, True, b'a\\x00b', "
       "(1, (2,))]"},
      {"{'k': [1, {3: b''}], (1, 2): ()}", "{'k': [1, {3: b''}], (1, 2): ()}"},
      {"b'\\x00\\xff'", "b'\\x00\\xff'"},
      {"[2**4096 - 1, -2**4095]", nullptr},
  };
  if (numpy_available()) {
    // A two-dimensional int16 array comes back as nested Python lists, not as an array, so its
    // repr has no array wrapper or dtype.
    cases.push_back({"__import__('numpy').array([[-32768, 32767]], dtype='int16')",
                     "[[-32768, 32767]]"});
    cases.push_back({"[__import__('numpy').int64(-5), __import__('numpy').float32(0.5)]",
                     "[-5, 0.5]"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // The expression is evaluated as the only element of a one-element list and taken out again
    // with [0], so the context is the expression's own value.
    const std::uint64_t id = make_object("[" + std::string(c.expression) + "][0]");
    const auto response = value_of(id);
    ASSERT_TRUE(ok(response)) << describe(response);
    // The expected text is the literal when one is given. Otherwise it is repr() of the source
    // object, taken before its value is compared.
    const std::string expected = c.expected_repr != nullptr ? c.expected_repr : repr_of(id);
    EXPECT_EQ(python_repr(response.args()), expected);
  }
}

TEST(ValueRequest, NameArgumentsAndChildrenActAsInAReferenceRequest) {
  const std::uint64_t list = make_object("[3, 1, 2]");
  // A VALUE request with an attribute name and arguments calls that attribute: list.__add__([4])
  // gives [3, 1, 2, 4], returned by value rather than as a reference.
  auto added = request(pb::FUNC_CALL_TYPE_VALUE, list, "__add__");
  *added.mutable_args() = tavrik_host::tuple_param({list_param({int_param(4)})});
  const auto response = call(added);
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(python_repr(response.args()), "[3, 1, 2, 4]");

  // Without arguments the attribute is read, not called.
  expect_failure(value_of(list, "copy"), pb::STATUS_CODE_ERROR,
                 "Cannot convert object of type 'builtin_function_or_method' to a value.");

  // After an import, the child runs against the module.
  auto imported = import_request("math");
  *imported.mutable_child() = request(pb::FUNC_CALL_TYPE_VALUE, 0, "pi");
  // The child's context 0 is resolved against the imported module, so "pi" is read from math.
  const auto pi = call(imported);
  ASSERT_TRUE(ok(pi)) << describe(pi);
  // The expected text is the full float repr, so the float must survive the round trip without
  // losing precision.
  EXPECT_EQ(python_repr(pi.args()), "3.141592653589793");
}

TEST(ValueRequest, RefusalsNameTheTypeAndWhereItSits) {
  const struct {
    const char* expression;
    const char* message;
  } cases[] = {
      {"{1}", "Cannot convert object of type 'set' to a value."},
      {"[0, 1, {'k': {2}}]", "Cannot convert object of type 'set' at [2]['k'] to a value."},
      {"[object()]", "Cannot convert object of type 'object' at [0] to a value."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    expect_failure(value_of(make_object(c.expression)), pb::STATUS_CODE_ERROR, c.message);
  }
  // This id is never created by the test, so the request fails before any conversion starts.
  expect_failure(value_of(987654321), pb::STATUS_CODE_ERROR,
                 "Context with id 987654321 does not exist.");
}

// Builds the "int64_list" object parameter whose payload is raw bytes. It lets a test send a block
// into Python without going through a VALUE_INT64S response.
pb::ParamWrapper int64_block(const std::string& bytes) {
  pb::ObjectParam block;
  block.set_type_name("int64_list");
  block.set_param_value(bytes);
  pb::ParamWrapper wrapper;
  wrapper.set_parameter_type(pb::PARAM_TYPE_OBJECT);
  wrapper.set_payload(block.SerializeAsString());
  return wrapper;
}

// True only when the wrapper is an object parameter, its payload parses as an ObjectParam, and the
// type name is "int64_list". Any other by-value result gives false.
bool is_int64_block(const pb::ParamWrapper& wrapper) {
  pb::ObjectParam object;
  return wrapper.parameter_type() == pb::PARAM_TYPE_OBJECT && object.ParseFromString(wrapper.payload()) &&
         object.type_name() == "int64_list";
}

// A result of 64-bit integers comes as one block, which goes back to Python
// as the same list; anything a block cannot hold comes as FUNC_CALL_TYPE_VALUE
// answers it.
TEST(ValueInt64s, IntegerListsComeAsOneBlockOthersAsByValue) {
  struct Case {
    const char* expression;
    bool block;
    const char* expected_repr;
  };
  // 2**63 is one past the int64 maximum, so [1, 2**63] cannot be a block. True and 2.0 also force
  // the by-value path, even though True equals 1.
  std::vector<Case> cases = {
      {"[0, -1, 2**63 - 1, -2**63, 5]", true, "[0, -1, 9223372036854775807, -9223372036854775808, 5]"},
      {"(7, -7)", true, "[7, -7]"},
      {"[]", true, "[]"},
      {"[1, 2**63]", false, "[1, 9223372036854775808]"},
      {"[1, True]", false, "[1, True]"},
      {"[1, 2.0]", false, "[1, 2.0]"},
      {"{'a': 1}", false, "{'a': 1}"},
  };
  if (numpy_available()) {
    cases.push_back({"__import__('numpy').array([-32768, 32767], dtype='int16')", true, "[-32768, 32767]"});
    // A uint64 array holding 2**64 - 1 does not fit int64 and falls back to by-value. The same
    // dtype with small values fits and is sent as a block.
    cases.push_back({"__import__('numpy').array([1, 2**64 - 1], dtype='uint64')", false,
                     "[1, 18446744073709551615]"});
    cases.push_back({"__import__('numpy').array([3, 4], dtype='uint64')", true, "[3, 4]"});
    cases.push_back({"[__import__('numpy').int8(-3)]", true, "[-3]"});
    // A two-dimensional array is not a flat integer list, so it goes by value as nested lists.
    cases.push_back({"__import__('numpy').array([[1]])", false, "[[1]]"});
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    const std::uint64_t id = make_object("[" + std::string(c.expression) + "][0]");
    // VALUE_INT64S names no attribute here, so the context object itself is converted.
    const auto response = call(request(pb::FUNC_CALL_TYPE_VALUE_INT64S, id));
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(is_int64_block(response.args()), c.block);
    EXPECT_EQ(python_repr(response.args()), c.expected_repr);
  }
}

TEST(ValueInt64s, BlocksAreReadLittleEndianAndRefusedWhenRagged) {
  // Sixteen bytes make two 8-byte words. The expected values show each word read with its lowest
  // byte first.
  EXPECT_EQ(python_repr(int64_block(std::string("\x01\x00\x00\x00\x00\x00\x00\x80"
                                                "\xfe\xff\xff\xff\xff\xff\xff\xff",
                                                16))),
            "[-9223372036854775807, -2]");
  // An empty payload is zero words and decodes to an empty list.
  EXPECT_EQ(python_repr(int64_block("")), "[]");
  const std::uint64_t repr_function = make_object("repr");
  // Seven bytes leave a partial word, so decoding the argument fails before repr runs. The message
  // reports the actual byte count.
  expect_failure(call(on(pb::FUNC_CALL_TYPE_ATTR, repr_function, {int64_block("1234567")})),
                 pb::STATUS_CODE_ERROR, "An int64_list holds a multiple of 8 bytes, not 7.");
}

TEST(OrdinaryResults, WideIntegersTravelByValueAndBytesStayReferences) {
  // 2**64 - 1 still fits an unsigned parameter, so an ordinary EVAL returns it by value as
  // PARAM_TYPE_UINT.
  const auto uint_max = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "2**64 - 1"));
  ASSERT_TRUE(ok(uint_max)) << describe(uint_max);
  EXPECT_EQ(uint_max.args().parameter_type(), pb::PARAM_TYPE_UINT);
  EXPECT_EQ(as_uint(uint_max.args()), 18446744073709551615ull);

  // -2**100 fits neither a signed nor an unsigned 64-bit parameter. It comes back as an object
  // parameter whose repr still gives the exact number.
  const auto wide = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "-2**100"));
  ASSERT_TRUE(ok(wide)) << describe(wide);
  EXPECT_EQ(wide.args().parameter_type(), pb::PARAM_TYPE_OBJECT);
  EXPECT_EQ(python_repr(wide.args()), "-1267650600228229401496703205376");

  const auto bytes = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "b'x'"));
  ASSERT_TRUE(ok(bytes)) << describe(bytes);
  // A bytes result stays a reference whose path is "bytes"; it is not converted to a value.
  EXPECT_EQ(as_core(bytes.args()).path(), "bytes");
}

// Texts with a NUL byte come only on the byte road: the field road takes
// its texts as C strings, as SystemVerilog strings, which hold no NUL.
TEST(BadValues, NulBytesInCodeAndNamesAreRefused) {
  // The length argument is needed because the literal "\0" read as a C string would be empty.
  const std::string nul("\0", 1);
  const struct {
    pb::FuncCallDescriptor request;
    const char* message;
  } cases[] = {
      {exec_request(pb::FUNC_CALL_TYPE_EXEC, "x = 1" + nul + "raise SystemExit"),
       "Code text contains a NUL byte at offset 5."},
      {exec_request(pb::FUNC_CALL_TYPE_EVAL, "1" + nul), "Code text contains a NUL byte at offset 1."},
      {exec_request(pb::FUNC_CALL_TYPE_EVAL_FILE, "/tmp" + nul + "x.py"),
       "File path contains a NUL byte at offset 4."},
      {import_request("os" + nul + "path"), "Module name contains a NUL byte at offset 2."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    expect_failure(tavrik_host::call_by_bytes(c.request), pb::STATUS_CODE_ERROR, c.message);
  }
}

TEST(BadValues, PayloadNotOfItsDeclaredTypeIsAnErrorStatus) {
  const std::uint64_t identity = make_object("lambda x: x");
  // The parameter is tagged PARAM_TYPE_INT but carries a string parameter's payload, so decoding
  // must fail with a status rather than being misread.
  const auto response =
      call(on(pb::FUNC_CALL_TYPE_ATTR, identity, {param_builders::wrap(pb::PARAM_TYPE_INT, str_param("abc").payload())}));
  expect_failure(response, pb::STATUS_CODE_ERROR,
                 "Payload of a PARAM_TYPE_INT parameter is not a valid IntParam.");
}

TEST(BadValues, InsertPositionThatCannotBeCastNamesThePythonValue) {
  const std::uint64_t list = make_object("[1]");
  // -1 is below the unsigned range a list position accepts, so the cast fails. The message quotes
  // the Python value and the allowed range.
  expect_failure(call(on(pb::FUNC_CALL_TYPE_INSERT, list, {int_param(-1), int_param(9)})),
                 pb::STATUS_CODE_ERROR,
                 "Unable to cast Python instance of type 'int' with value -1 to a list position "
                 "(an int from 0 to 4294967295)");
}

}  // namespace
}  // namespace handler_test
