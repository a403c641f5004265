// Identity, None and equality tests, doc strings, reference counts, print.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "handler_session.h"

namespace handler_test {
namespace {

using tavrik_host::as_bool;
using tavrik_host::as_str;
using tavrik_host::as_uint;
using tavrik_host::core_param;
using tavrik_host::describe;
using tavrik_host::int_param;
using tavrik_host::list_param;
using tavrik_host::ok;
using tavrik_host::request;
using tavrik_host::str_param;
using tavrik_host::tuple_param;

// Throws rather than failing an expectation, so a failed request ends the test with the answer's
// description instead of comparing a meaningless bool.
bool answer(const pb::FuncCallDescriptor& request) {
  const auto response = call(request);
  if (!ok(response)) throw std::runtime_error("request failed: " + describe(response));
  return as_bool(response.args());
}

TEST(IdentityAndEquality, SameObjectVersusEqualObject) {
  // Two evaluations make two separate lists that are equal in value but not the same object.
  const std::uint64_t list = make_object("[1, 2, 3]");
  const std::uint64_t twin = make_object("[1, 2, 3]");
  const auto one_two_three = list_param({int_param(1), int_param(2), int_param(3)});
  const struct {
    const char* label;
    pb::AccessType type;
    std::vector<pb::ParamWrapper> operand;
    bool expected;
  } cases[] = {
      {"is itself", pb::FUNC_CALL_TYPE_IS, {core_param(list)}, true},
      {"is its equal twin", pb::FUNC_CALL_TYPE_IS, {core_param(twin)}, false},
      {"equals its twin", pb::FUNC_CALL_TYPE_EQUAL, {core_param(twin)}, true},
      {"equals an inline list", pb::FUNC_CALL_TYPE_EQUAL, {one_two_three}, true},
      {"only the first operand counts",
       pb::FUNC_CALL_TYPE_EQUAL,
       {int_param(1), int_param(2), int_param(3)},
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Each case sends its operands as positional args on list; with three separate ints only the
    // first, 1, is compared to the list, giving false.
    EXPECT_EQ(answer(on(c.type, list, c.operand)), c.expected);
  }
}

TEST(IdentityAndEquality, MissingOrRaisingOperandIsAPythonError) {
  const std::uint64_t list = make_object("[1]");
  const std::uint64_t raising = make_object("handler_fixtures.RaisingEquality()");
  const struct {
    const char* label;
    pb::FuncCallDescriptor request;
    std::string exception;
  } cases[] = {
      {"is with no operand", on(pb::FUNC_CALL_TYPE_IS, list, {}), "IndexError"},
      {"equal with no operand", on(pb::FUNC_CALL_TYPE_EQUAL, list, {}), "IndexError"},
      {"is without args", request(pb::FUNC_CALL_TYPE_IS, list), "TypeError"},
      {"equality that raises", on(pb::FUNC_CALL_TYPE_EQUAL, raising, {int_param(1)}), "ValueError"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // An empty args tuple gives IndexError, while a request with no args field at all gives
    // TypeError; RaisingEquality's comparison raises ValueError.
    expect_exception(call(c.request), c.exception);
  }
}

TEST(IsNoneRequest, RegisteredObjectsAreNotNoneAndNeedNoArgs) {
  for (const char* expression : {"[]", "{}", "handler_fixtures", "handler_fixtures.add"}) {
    SCOPED_TRACE(expression);
    // IS_NONE is sent with no args field and still succeeds, unlike IS, DOC and REF_COUNT.
    EXPECT_FALSE(answer(request(pb::FUNC_CALL_TYPE_IS_NONE, make_object(expression))));
  }
}

TEST(DocRequest, AnswersTheDocStringOrNone) {
  const struct {
    std::string expression;
    std::string doc;
  } cases[] = {{"handler_fixtures.add", "Return a + b."},
               {"handler_fixtures.Undocumented()", "None"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.expression);
    // An object without a doc string answers the text None rather than an empty answer.
    const auto response = call(on(pb::FUNC_CALL_TYPE_DOC, make_object(c.expression), {}));
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(as_str(response.args()), c.doc);
  }
  // The arguments are unused but still decoded, as in the other inspections.
  expect_exception(call(request(pb::FUNC_CALL_TYPE_DOC, make_object("handler_fixtures.add"))),
                   "TypeError");
}

TEST(RefCountRequest, CountsTheRegistryTheHandlerAndTheArguments) {
  auto create = request(pb::FUNC_CALL_TYPE_CREATE);
  // CREATE builds a list from the empty tuple in args; ref_id throws if the answer carries no
  // reference.
  create.mutable_attr_path()->set_type(pb::LIST);
  *create.mutable_args() = tuple_param({});
  const std::uint64_t list = ref_id(call(create));

  const struct {
    const char* label;
    std::vector<pb::ParamWrapper> args;
    std::uint64_t count;
  } cases[] = {{"registry and handler", {}, 2}, {"plus the argument", {core_param(list)}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    // Worked count: the registry entry and the handler's own reference give 2; passing the list as
    // an argument adds the tuple's reference, giving 3.
    const auto response = call(on(pb::FUNC_CALL_TYPE_REF_COUNT, list, c.args));
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_EQ(as_uint(response.args()), c.count);
  }
  // Without an args field the request fails with TypeError.
  expect_exception(call(request(pb::FUNC_CALL_TYPE_REF_COUNT, list)), "TypeError");
}

TEST(PrintRequest, WritesTheArgumentsAsOneLineOnStandardOutput) {
  const struct {
    const char* label;
    std::vector<pb::ParamWrapper> args;
    std::string line;
  } cases[] = {{"letter and number", {str_param("a"), int_param(1)}, "a 1\n"},
               {"nothing", {}, "\n"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    testing::internal::CaptureStdout();
    const auto response = call(with_args(request(pb::FUNC_CALL_TYPE_PRINT), c.args));
    // The flush runs before GetCapturedStdout so buffered print output is in the capture; the
    // assertions wait until capture ends so a failing ASSERT cannot return with stdout still
    // captured.
    run_in_main("import sys\nsys.stdout.flush()\n");
    const std::string out = testing::internal::GetCapturedStdout();
    ASSERT_TRUE(ok(response)) << describe(response);
    EXPECT_FALSE(response.has_args());
    // Print joins its arguments with spaces and ends with a newline: a and 1 give "a 1\n", no
    // arguments give just the newline.
    EXPECT_EQ(out, c.line);
  }
  expect_exception(call(request(pb::FUNC_CALL_TYPE_PRINT)), "TypeError");
}

}  // namespace
}  // namespace handler_test
