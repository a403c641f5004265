// Start, shutdown, stop and wait as a testbench drives them. The engine is
// process-wide, so every case runs in a process of its own (ctest runs each
// discovered test separately).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <future>
#include <string>
#include <thread>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

// What py_request_dpic hands back when no request loop runs: an error
// status, at once, for the request's id, and the request is not run. A
// typed call, which needs no message where the mode can serve it in place,
// is refused the same way and leaves its result alone.
void expect_not_running_answer_at_once() {
  auto r = exec_request(pb::FUNC_CALL_TYPE_EXEC, "import builtins\nbuiltins.ran = 1");
  r.set_id(0x1234567890ull);
  const auto response = call(r);
  EXPECT_EQ(response.status().status_code(), pb::STATUS_CODE_ERROR);
  EXPECT_EQ(response.status().error_message(), "The Python engine is not running.");
  EXPECT_EQ(response.id(), r.id());
  EXPECT_FALSE(response.has_args());

  std::uint64_t args[TAVRIK_TYPED_WORDS] = {};
  std::uint64_t result = 0xDEAD;
  EXPECT_EQ(tavrik_typed_call_dpic(9, 1, args, 1, &result), pb::STATUS_CODE_ERROR);
  EXPECT_STREQ(tavrik_typed_error_dpic(), "The Python engine is not running.");
  EXPECT_EQ(result, 0xDEADu);
}

}  // namespace

TEST(Lifecycle, BeforeStartNothingBlocksAndNothingChanges) {
  EXPECT_EQ(is_python_interpreter_running_dpic(), 1);
  EXPECT_EQ(is_python_simulation_completed_dpic(), 0);
  expect_not_running_answer_at_once();  // no request thread yet: answered, not hung
  EXPECT_EQ(wait_for_python_simulation_termination_dpic(), 0);
  stop_python_simulation_dpic();
  EXPECT_EQ(is_python_simulation_completed_dpic(), 0);
  EXPECT_EQ(is_python_interpreter_running_dpic(), 1);
}

TEST(Lifecycle, ShutdownRequestEndsLoopAndWaitJoins) {
  start();
  EXPECT_EQ(is_python_simulation_completed_dpic(), 0);

  auto shutdown = request(pb::FUNC_CALL_TYPE_SHUTDOWN);
  shutdown.set_id(77);
  const auto response = call(shutdown);
  EXPECT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(response.id(), 77u);
  EXPECT_FALSE(response.has_args());

  expect_not_running_answer_at_once();  // the loop has ended: no hang
  EXPECT_EQ(wait_for_python_simulation_termination_dpic(), 0);
  EXPECT_EQ(is_python_simulation_completed_dpic(), 1);
  EXPECT_EQ(is_python_interpreter_running_dpic(), 1);
  EXPECT_EQ(wait_for_python_simulation_termination_dpic(), 0);  // second wait returns at once

  testing::internal::CaptureStderr();
  stop_python_simulation_dpic();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(Lifecycle, StopEndsRunClearsInputBuffersWithoutTraceLines) {
  ASSERT_TRUE(configure(0));
  start();
  const unsigned int kept_output = allocate_buffer_dpic(2, 0);
  for (int type : {0, 1, 3}) push_buffer_data_dpic(type, 500, 0x5A);

  testing::internal::CaptureStderr();
  stop_python_simulation_dpic();
  const std::string log = testing::internal::GetCapturedStderr();

  EXPECT_EQ(is_python_interpreter_running_dpic(), 0);
  EXPECT_EQ(is_python_simulation_completed_dpic(), 1);
  for (int type : {0, 1, 3}) EXPECT_EQ(is_buffer_exist_dpic(type, 500), 0) << "type " << type;
  EXPECT_EQ(is_buffer_exist_dpic(2, kept_output), 1);
  // At the default verbosity only the stop's own two lines.
  EXPECT_NE(log.find("Shutting down python interpreter ..."), std::string::npos) << log;
  EXPECT_NE(log.find("Python interpreter is shut down."), std::string::npos) << log;
  EXPECT_EQ(log.find("Flushed"), std::string::npos) << log;
  expect_not_running_answer_at_once();
}

TEST(Lifecycle, StopWithTracingLogsTheFlushes) {
  ASSERT_TRUE(configure(100));
  start();
  testing::internal::CaptureStderr();
  stop_python_simulation_dpic();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Shutting down python interpreter ..."), std::string::npos) << log;
  EXPECT_NE(log.find("Python interpreter is shut down."), std::string::npos) << log;
  EXPECT_NE(log.find("Flushed pending requests."), std::string::npos) << log;
  EXPECT_NE(log.find("Flushed IO buffers."), std::string::npos) << log;
  EXPECT_NE(log.find("Interpreter process handlers shout down."), std::string::npos) << log;
}

TEST(Lifecycle, StartWithTracingLogsVersionAndReturnsOnceRequestsAreServed) {
  ASSERT_TRUE(configure(100));
  testing::internal::CaptureStderr();
  start();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_NE(log.find("Running Tavrik 1.0.9."), std::string::npos) << log;
  EXPECT_NE(log.find("Starting Python interpreter..."), std::string::npos) << log;
  EXPECT_NE(log.find("Python interpreter started."), std::string::npos) << log;
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 42u);
  stop();
}

TEST(Lifecycle, SecondStartWhileRunningLeavesTheRunAlone) {
  start();
  ASSERT_TRUE(ok(call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import builtins\nbuiltins.marker = 5"))));
  start();  // must neither terminate the process nor replace the interpreter
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "marker"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 5u);
  stop();
}

TEST(Lifecycle, StartAfterShutdownRequestWithoutWaitRunsAFreshInterpreter) {
  start();
  ASSERT_TRUE(ok(call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "import builtins\nbuiltins.marker = 5"))));
  ASSERT_TRUE(ok(call(request(pb::FUNC_CALL_TYPE_SHUTDOWN))));
  start();  // joins the finished run first
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "'marker' in dir(__builtins__)"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_FALSE(as_bool(response.args()));
  stop();
}

TEST(Lifecycle, RestartAfterStopGetsANewRegistry) {
  start();
  const auto first = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "[1]"));
  ASSERT_TRUE(ok(first));
  stop();
  start();  // a start after a stop turns the activity flag on again
  EXPECT_EQ(is_python_interpreter_running_dpic(), 1);
  EXPECT_EQ(is_python_simulation_completed_dpic(), 0);
  const auto second = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "[1]"));
  ASSERT_TRUE(ok(second)) << describe(second);
  EXPECT_EQ(as_core(second.args()).id(), as_core(first.args()).id());  // ids start over
  stop();
}

// A stop gives up on a request still running after its grace time: the
// request's submitter is released, and the stop's own shutdown request is
// left unserved when the loop ends on the activity flag. A later run must
// start with none of that: it serves its requests.
TEST(Lifecycle, RestartAfterStopDuringALongRequestServesRequests) {
  start();
  const auto slow_request = exec_request(pb::FUNC_CALL_TYPE_EXEC, "import time\ntime.sleep(1.5)");
  auto slow = std::async(std::launch::async, [&] { return call(slow_request); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  stop();
  const auto released = slow.get();  // answered, if only to say it was not served
  EXPECT_TRUE(released.has_status()) << describe(released);

  start();
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6 * 7"));
  ASSERT_TRUE(ok(response)) << describe(response);
  EXPECT_EQ(as_uint(response.args()), 42u);
  stop();
}

// A restart finalises the interpreter and starts another in the same
// process; an extension module that can be initialised once per process
// (numpy) then fails to import, and the user reads Python's own exception
// with its traceback: numpy from 1.25 on raises "ImportError: cannot load
// module more than once per process", Debian 12's 1.24 a SystemError.
TEST(Lifecycle, ARestartLeavesExtensionsThatLoadOncePerProcessUnimportable) {
  start();
  const auto first = call(import_request("numpy"));
  if (!ok(first)) GTEST_SKIP() << "numpy is not installed: " << describe(first);
  stop();
  start();
  const auto again = call(import_request("numpy"));
  EXPECT_EQ(again.status().status_code(), pb::STATUS_CODE_EXCEPTION) << describe(again);
  const std::string& text = again.status().error_message();
  EXPECT_TRUE(text.rfind("ImportError: ", 0) == 0 || text.rfind("SystemError: ", 0) == 0) << text;
  EXPECT_NE(text.find("numpy/"), std::string::npos) << "the traceback shows numpy's own code: " << text;
  stop();
}
