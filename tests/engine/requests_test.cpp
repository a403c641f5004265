// One request through the exports: buffers, parsing, output ids, statuses,
// exception mapping and trace output. Each case runs in its own process.
#include <gtest/gtest.h>

#include <string>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

// Each test of this fixture starts the engine before its body and stops it after.
class Requests : public testing::Test {
 protected:
  void SetUp() override { start(); }
  void TearDown() override { stop(); }
};

}  // namespace

TEST_F(Requests, OutputIdsCountFromOneAndResponsesKeepTheRequestId) {
  // Three evals in one run must get output buffer ids 1, 2 and 3; the request id carries bits
  // above 32 so the echo shows its full 64 bits are kept.
  for (unsigned int expected_out = 1; expected_out <= 3; ++expected_out) {
    auto r = exec_request(pb::FUNC_CALL_TYPE_EVAL, "1");
    r.set_id(0xABCD00000000ull + expected_out);
    unsigned int out = 0;
    const auto response = call(r, &out, nullptr);
    EXPECT_EQ(out, expected_out);
    EXPECT_EQ(response.id(), r.id());
  }
}

TEST_F(Requests, MissingBufferFailsAndLeavesOutParameter) {
  unsigned int out = 12345;
  // 999 names no input buffer: the call returns 1 and leaves out unwritten.
  EXPECT_EQ(py_request_dpic(999, &out), 1);
  EXPECT_EQ(out, 12345u);
}

TEST_F(Requests, UnparsableBytesFailAndConsumeTheBuffer) {
  const unsigned int in = push_bytes(std::string("\xC2\x0C\x05\xFF\xFE", 5));  // bad UTF-8 name
  unsigned int out = 12345;
  // A parse failure returns 1 like a missing buffer, but unlike that case the input buffer is gone
  // afterwards.
  EXPECT_EQ(py_request_dpic(in, &out), 1);
  EXPECT_EQ(out, 12345u);
  EXPECT_EQ(is_buffer_exist_dpic(0, in), 0);
}

TEST_F(Requests, UnsupportedAccessTypesNameTheEnumerator) {
  // Each raw access type and the message it must produce; 0 is the FUNC enumerator, and values
  // outside the enum are named UNKNOWN.
  const struct {
    int access_type;
    std::string message;
  } cases[] = {
      {0, "'FUNC_CALL_TYPE_FUNC' unsupported."},
      {999, "'UNKNOWN' unsupported."},
      {-1, "'UNKNOWN' unsupported."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.access_type);
    auto r = request(pb::FUNC_CALL_TYPE_FUNC);
    // The cast lets values that no enumerator has reach the request.
    r.set_access_type(static_cast<pb::AccessType>(c.access_type));
    const auto response = call(r);
    EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
    EXPECT_EQ(response.status().error_message(), c.message);
    EXPECT_FALSE(response.has_args());
  }
}

TEST_F(Requests, ZeroByteRequestIsTheEmptyDescriptor) {
  unsigned int out = 0;
  // No bytes parse as a default descriptor whose access type is 0, the FUNC enumerator, so the
  // answer is the same refusal as an explicit FUNC request.
  ASSERT_EQ(py_request_dpic(push_bytes(""), &out), 0);
  pb::FuncCallDescriptor response;
  ASSERT_TRUE(response.ParseFromString(read_and_release(out)));
  EXPECT_EQ(response.status().error_message(), "'FUNC_CALL_TYPE_FUNC' unsupported.");
}

TEST_F(Requests, AttributeOfUnknownContextIsAnError) {
  for (auto type : {pb::FUNC_CALL_TYPE_ATTR, pb::FUNC_CALL_TYPE_REF}) {
    // Context 4242 was never registered, so both access types answer an ERROR naming the id rather
    // than a Python exception.
    const auto response = call(request(type, 4242, "anything"));
    EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
    EXPECT_EQ(response.status().error_message(), "Context with id 4242 does not exist.");
  }
}

TEST_F(Requests, PythonExceptionCarriesTypeTextAndTraceback) {
  const auto response =
      call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "def divide():\n    return 1 / 0\ndivide()\n"));
  EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  const std::string& text = response.status().error_message();
  // rfind with position 0 compares only at the start, so this checks a prefix.
  EXPECT_EQ(text.rfind("ZeroDivisionError: division by zero", 0), 0u) << text;
  EXPECT_NE(text.find("\n\nAt:\n"), std::string::npos) << text;
  EXPECT_NE(text.find("  <string>(2): divide\n"), std::string::npos) << text;
  EXPECT_FALSE(response.has_args());
}

TEST_F(Requests, BasicResultsTravelByValue) {
  const auto value = [](const std::string& expression) {
    const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, expression));
    EXPECT_TRUE(ok(response)) << expression << ": " << describe(response);
    return response.args();
  };
  // 2**63 - 1 is the largest signed 64-bit value and travels as UINT; -2**63 travels as a signed
  // int.
  EXPECT_EQ(as_uint(value("2**63 - 1")), 9223372036854775807ull);
  EXPECT_EQ(as_int(value("-2**63")), INT64_MIN);
  EXPECT_EQ(value("0").parameter_type(), pb::PARAM_TYPE_UINT);
  // Zero, like False below, travels with an empty payload, so the type field alone tells them
  // apart.
  EXPECT_EQ(value("0").payload(), "");
  EXPECT_EQ(as_int(value("-1")), -1);
  EXPECT_TRUE(as_bool(value("True")));
  EXPECT_EQ(value("False").payload(), "");
  // The escaped é comes back as its two UTF-8 bytes.
  EXPECT_EQ(as_str(value("'h\\u00e9'")), "h\xC3\xA9");
  EXPECT_EQ(as_real(value("2.5")), 2.5);
  EXPECT_EQ(value("None").parameter_type(), pb::PARAM_TYPE_NONE);
  const auto list = as_core(value("[1, 2]"));
  EXPECT_EQ(list.type(), pb::LIST);
  EXPECT_EQ(list.path(), "list");
}

// Integers beyond signed 64 bits travel now (UINT up to 2**64-1, an "int"
// ObjectParam beyond); what still cannot travel names its Python type and
// value rather than a C++ type.
TEST_F(Requests, ValueThatCannotTravelNamesItsPythonTypeAndValue) {
  // 2**63 is one above the signed maximum yet fits UINT; -2**63 - 1 is below INT64_MIN and becomes
  // an object parameter.
  EXPECT_EQ(call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "2**63")).args().parameter_type(),
            pb::PARAM_TYPE_UINT);
  EXPECT_EQ(call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "-2**63 - 1")).args().parameter_type(),
            pb::PARAM_TYPE_OBJECT);
  // A lone surrogate has no UTF-8 form, so this value cannot travel and the message names str and
  // the value.
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "'\\ud800'"));
  EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
  EXPECT_EQ(response.status().error_message(),
            "Unable to cast Python instance of type 'str' with value '\\ud800' to UTF-8 text");
}

// Serialised ParamWrapper of `depth` tuples nested in each other around the
// integer 0. Built outside in, in one pass: wrapping level by level would
// re-serialise the whole inner value each time.
std::string nested_tuples(int depth) {
  // Base-128 varint, low seven bits first with the high bit set on all but the last byte: 300
  // gives 0xAC then 0x02, and 0 gives a single zero byte.
  const auto varint = [](std::size_t v) {
    std::string out;
    do {
      out.push_back(static_cast<char>((v & 0x7F) | (v > 0x7F ? 0x80 : 0)));
      v >>= 7;
    } while (v);
    return out;
  };
  const std::string innermost;  // ParamWrapper of INT 0: no bytes at all
  const std::string type_tuple = "\x18\x06";
  // wrapper_size[level] is the byte length of the wrapper with level tuples around the integer;
  // index 0 is the innermost, empty, one.
  std::vector<std::size_t> wrapper_size(depth + 1);
  wrapper_size[0] = innermost.size();
  for (int level = 1; level <= depth; ++level) {
    // Each length-delimited field costs one marker byte, its varint length and its body: for depth
    // 1, tuple = 1 + 1 + 0 = 2 and wrapper_size[1] = 1 + 1 + 2 + 2 = 6.
    const std::size_t tuple = 1 + varint(wrapper_size[level - 1]).size() + wrapper_size[level - 1];
    wrapper_size[level] = 1 + varint(tuple).size() + tuple + type_tuple.size();
  }
  std::string prefix, suffix;
  for (int level = depth; level >= 1; --level) {
    const std::size_t tuple = 1 + varint(wrapper_size[level - 1]).size() + wrapper_size[level - 1];
    // Outermost first, each level writes two headers, each a marker byte and a varint length: one
    // sized for the tuple, one for the wrapper a level down; depth 1 gives four bytes, which with
    // the two suffix bytes makes the 6 computed above.
    prefix += "\x12" + varint(tuple) + "\x12" + varint(wrapper_size[level - 1]);
  }
  // Every level appends the same two bytes, so their order in the suffix needs no care.
  for (int level = 1; level <= depth; ++level) suffix += type_tuple;
  return prefix + innermost + suffix;
}

TEST_F(Requests, DeepNestingIsRefusedAndTheEngineKeepsServing) {
  pb::ParamWrapper nested;
  // This parse must succeed so that any refusal below comes from the engine, not from building the
  // request.
  ASSERT_TRUE(nested.ParseFromString(nested_tuples(100000)));
  pb::ParamWrapper shallow;
  ASSERT_TRUE(shallow.ParseFromString(nested_tuples(3)));
  // The three-level case checks the byte builder against the helper-built value, so the deep one
  // has the same shape.
  EXPECT_EQ(shallow.SerializeAsString(),
            tuple_param({tuple_param({tuple_param({int_param(0)})})}).SerializeAsString());

  auto r = request(pb::FUNC_CALL_TYPE_PRINT);
  *r.mutable_args() = std::move(nested);
  const auto response = call(r);
  EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
  EXPECT_FALSE(response.status().error_message().empty());

  // The refused request must leave the engine serving, shown by an ordinary eval right after.
  const auto after = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1 + 1"));
  ASSERT_TRUE(ok(after)) << describe(after);
  EXPECT_EQ(as_uint(after.args()), 2u);
}

TEST(RequestTracing, OffWithoutVerbosity) {
  // At verbosity 0 neither a raising eval nor a failing REF writes anything to either stream.
  ASSERT_TRUE(configure(0));
  start();
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1/0"));
  call(request(pb::FUNC_CALL_TYPE_REF, 0, ""));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "");
  EXPECT_EQ(err, "");
  stop();
}

TEST(RequestTracing, OnWithAnyVerbosityAboveNone) {
  // Configuration is read at start, so this must precede start.
  ASSERT_TRUE(configure(1));  // not a named level, still above UVM_NONE
  start();
  auto r = exec_request(pb::FUNC_CALL_TYPE_EVAL, "1/0");
  r.set_id(31);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  call(r);
  // Flushing Python's stdout inside the capture makes any trace Python buffered land in out.
  call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import sys; sys.stdout.flush()"));
  const std::string err = testing::internal::GetCapturedStderr();
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_NE(err.find("submit_call_py_func_request for id:31"), std::string::npos) << err;
  EXPECT_NE(err.find("processing 'eval' statement:\n1/0"), std::string::npos) << err;
  EXPECT_NE(err.find("EXCEPTION: ZeroDivisionError"), std::string::npos) << err;
  EXPECT_NE(err.find("py_request_dpic: buffer id "), std::string::npos) << err;
  EXPECT_NE(out.find(">> CMD call: FUNC_CALL_TYPE_EVAL , method name: ' 1/0 ', ID: 0"),
            std::string::npos)
      << out;
  stop();
}

TEST(Configuration, MissingBufferFailsAndStillClearsOutputBuffers) {
  // Output buffer 7 of type 2 exists before the call; configuring from missing buffer 4040 fails
  // yet still removes it.
  push_buffer_data_dpic(2, 7, 1);
  EXPECT_EQ(initialize_python_env_dpic(4040, 0), 1);
  EXPECT_EQ(is_buffer_exist_dpic(2, 7), 0);
}

TEST(Configuration, EmptyBufferIsTheDefaultConfigurationAndIsConsumed) {
  const unsigned int id = push_bytes("");
  // An empty buffer parses as the default configuration and is consumed.
  EXPECT_EQ(initialize_python_env_dpic(id, 0), 0);
  EXPECT_EQ(is_buffer_exist_dpic(0, id), 0);
}

TEST(Configuration, UnparsableConfigurationIsKept) {
  const unsigned int id = push_bytes(std::string("\x0A\x02\xFF\xFF", 4));  // bad UTF-8 string
  // Unlike an unparsable request, an unparsable configuration leaves its buffer in place.
  EXPECT_EQ(initialize_python_env_dpic(id, 0), 1);
  EXPECT_EQ(is_buffer_exist_dpic(0, id), 1);
}

TEST(Configuration, ReadOnlyAtStart) {
  ASSERT_TRUE(configure(400));
  ASSERT_TRUE(configure(0));  // the second message replaces the first
  start();
  // Given after start, verbosity 400 does not apply to this run, so the eval below traces nothing.
  ASSERT_TRUE(configure(400));  // too late for this run
  testing::internal::CaptureStderr();
  call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1"));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
  stop();
}
