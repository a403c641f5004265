/*
 * Sets up the engine session that every handler test binary shares, and the helpers that send
 * requests and read answers. A global test environment configures and starts the engine once per
 * binary, puts the fixture directory on sys.path and imports handler_fixtures, then stops the
 * engine after the last test. The helpers build requests, send them through call and turn answers
 * into registry ids or strings. A failed request throws a runtime_error carrying the answer's
 * description, so a broken set-up stops the test with the engine's own text. expect_failure and
 * expect_exception check error answers instead of throwing.
 */
#include "handler_session.h"

#include <gtest/gtest.h>

#include <stdexcept>

namespace handler_test {

namespace {

// HANDLER_ENGINE_VERBOSITY is set per test binary: the trace tests need the
// trace flags on, which the engine reads only when it starts.
class EngineRun : public testing::Environment {
 public:
  void SetUp() override {
    // configure must succeed before start; on failure ASSERT_TRUE returns from SetUp, so start is
    // skipped.
    ASSERT_TRUE(tavrik_host::configure(HANDLER_ENGINE_VERBOSITY));
    tavrik_host::start();
    // The raw string r'...' keeps backslashes in the directory path literal; run_in_main throws if
    // the import fails.
    run_in_main(std::string("import sys\nsys.path.insert(0, r'") + HANDLER_FIXTURES_DIR + "')\n" +
                "import handler_fixtures\n");
  }
  void TearDown() override { tavrik_host::stop(); }
};

// Registered during static initialisation, so gtest owns the environment and calls its SetUp
// before the first test runs.
testing::Environment* const engine_run = testing::AddGlobalTestEnvironment(new EngineRun);

std::runtime_error unexpected(const std::string& what, const pb::FuncCallDescriptor& response) {
  return std::runtime_error(what + ": " + tavrik_host::describe(response));
}

}  // namespace

pb::FuncCallDescriptor with_args(pb::FuncCallDescriptor request,
                                 std::vector<pb::ParamWrapper> items) {
  *request.mutable_args() = tavrik_host::tuple_param(std::move(items));
  return request;
}

pb::FuncCallDescriptor on(pb::AccessType type, std::uint64_t context,
                          std::vector<pb::ParamWrapper> items) {
  return with_args(tavrik_host::request(type, context), std::move(items));
}

std::uint64_t ref_id(const pb::FuncCallDescriptor& response) {
  if (!tavrik_host::ok(response)) throw unexpected("request failed", response);
  return tavrik_host::as_core(response.args()).id();
}

std::uint64_t make_object(const std::string& expression) {
  return ref_id(call(tavrik_host::exec_request(pb::FUNC_CALL_TYPE_EVAL, expression)));
}

std::uint64_t import_module(const std::string& module) {
  const auto response = call(tavrik_host::import_request(module));
  if (!tavrik_host::ok(response)) throw unexpected("import failed", response);
  return response.attr_path().id();
}

std::string repr_of(std::uint64_t id) {
  // The kwargs dict binds the name obj to the registered object for this evaluation, so repr runs
  // on that object in Python.
  auto request = tavrik_host::exec_request(pb::FUNC_CALL_TYPE_EVAL, "repr(obj)");
  *request.mutable_kwargs() =
      tavrik_host::dict_param({{tavrik_host::str_param("obj"), tavrik_host::core_param(id)}});
  const auto response = call(request);
  if (!tavrik_host::ok(response)) throw unexpected("repr failed", response);
  return tavrik_host::as_str(response.args());
}

void run_in_main(const std::string& statements) {
  // The GLOBALS answer is a reference to __main__'s dict; passing it as both globals (kwargs) and
  // locals makes every name the statements bind land in __main__.
  const std::uint64_t main_dict = ref_id(call(tavrik_host::request(pb::FUNC_CALL_TYPE_GLOBALS)));
  auto request = tavrik_host::exec_request(pb::FUNC_CALL_TYPE_EXEC, statements);
  *request.mutable_kwargs() = tavrik_host::core_param(main_dict);
  *request.mutable_locals() = tavrik_host::core_param(main_dict);
  const auto response = call(request);
  if (!tavrik_host::ok(response)) throw unexpected("statements failed", response);
}

void expect_failure(const pb::FuncCallDescriptor& response, pb::StatusCode code,
                    const std::string& message) {
  EXPECT_EQ(response.status().status_code(), code) << tavrik_host::describe(response);
  // Exception texts are checked by prefix: rfind(message, 0) returns 0 only when message starts
  // the text.
  if (code == pb::STATUS_CODE_EXCEPTION) {
    EXPECT_EQ(response.status().error_message().rfind(message, 0), 0u)
        << "message does not begin with: " << message << "\n"
        << tavrik_host::describe(response);
  } else {
    EXPECT_EQ(response.status().error_message(), message);
  }
  EXPECT_FALSE(response.has_args());
}

void expect_exception(const pb::FuncCallDescriptor& response, const std::string& type_name) {
  // The prefix is the type name followed by ': ', so IndexError does not match a message for
  // IndexErrorX.
  expect_failure(response, pb::STATUS_CODE_EXCEPTION, type_name + ": ");
}

}  // namespace handler_test
