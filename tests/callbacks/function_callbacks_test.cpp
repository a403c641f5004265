// Function callbacks through the exports: Python code calls functions that
// the stand-in SV side registered, the answers land on the right requests,
// and failures on either side reach the other.
#include <gtest/gtest.h>

#include <string>

#include "sv_stand_in.h"

using namespace tavrik_host;
using sv_stand_in::Args;

namespace {

// Registers named SV handlers on sv before each test: echo returns the first argument, identity
// all arguments as one tuple, broken reports a failure, and down sends a Python request from
// inside its own handler.
class FunctionCallbacks : public sv_stand_in::callback_test {
 protected:
  void SetUp() override {
    callback_test::SetUp();
    // Stops here when the base SetUp hit a fatal failure, leaving no handlers registered.
    if (HasFatalFailure()) return;
    // at(0) throws std::out_of_range when called with no arguments.
    sv.functions["echo"] = [](const Args& a, pb::FuncCallDescriptor& out) { *out.mutable_args() = a.at(0); };
    sv.functions["identity"] = [](const Args& a, pb::FuncCallDescriptor& out) {
      *out.mutable_args() = tuple_param(a);
    };
    sv.functions["broken"] = [](const Args&, pb::FuncCallDescriptor& out) {
      sv_stand_in::fail_with(out, "bus error at 0x10");
    };
    // Each level adds one to depth_seen and sends "down" again with the same argument while the
    // outer callback is still pending.
    sv.functions["down"] = [this](const Args& a, pb::FuncCallDescriptor& out) {
      // The handler sends a Python request of its own: one level deeper.
      ++depth_seen;
      const auto nested = sv.send(python_call("down", {a.at(0)}));
      EXPECT_TRUE(ok(nested)) << describe(nested);
      *out.mutable_args() = nested.args();
    };
  }
  // Builds an attribute-call request for the named function on module_id, with the arguments
  // packed as one tuple.
  pb::FuncCallDescriptor python_call(const std::string& name, const Args& args) {
    auto r = request(pb::FUNC_CALL_TYPE_ATTR, module_id, name);
    *r.mutable_args() = tuple_param(args);
    return r;
  }

  // Counts calls of down; gtest builds a fresh fixture per test, so it starts at zero each time.
  int depth_seen = 0;
};

// The default mode's wire protocol: a callback is the answer to the request
// that waits. Caller mode makes the same call through the package's export.
#define SKIP_UNLESS_CALLBACKS_ARE_ANSWERS()                                         \
  if (sv_stand_in::caller_mode()) {                                                 \
    GTEST_SKIP() << "caller mode: callbacks come through tavrik_answer_sv_call"; \
  }

TEST_F(FunctionCallbacks, ResultComesBackAndTheAnswerGoesToTheLatestRequest) {
  // Skipped in caller mode, where these callbacks arrive by another route.
  SKIP_UNLESS_CALLBACKS_ARE_ANSWERS();
  // The first answer is not a result but an SV_CALL for "add" with 2 and 3, which the test answers
  // by hand.
  const auto first = call(python_call("add_scaled", {int_param(2), int_param(3), int_param(10)}));
  ASSERT_EQ(first.access_type(), pb::FUNC_CALL_TYPE_SV_CALL) << describe(first);
  EXPECT_EQ(first.attr_name(), "add");
  const Args args = sv_stand_in::items(first.args());
  ASSERT_EQ(args.size(), 2u);
  EXPECT_EQ(sv_stand_in::integer(args[0]), 2);
  EXPECT_EQ(sv_stand_in::integer(args[1]), 3);

  // The pending call's id travels in attr_path().id(); the outcome request must name it.
  auto outcome = request(pb::FUNC_CALL_TYPE_SV_RETURN, first.attr_path().id());
  *outcome.mutable_args() = int_param(5);
  const auto final_answer = call(outcome);
  ASSERT_TRUE(ok(final_answer)) << describe(final_answer);
  EXPECT_EQ(final_answer.id(), outcome.id());
  // Trace: add returned 5, the scale is 10, so the final answer is 50, carrying the outcome
  // request's id.
  EXPECT_EQ(sv_stand_in::integer(final_answer.args()), 50);
}

TEST_F(FunctionCallbacks, OneRequestMakesManyCallbacks) {
  const auto r = sv.send(python_call("many", {int_param(200)}));
  ASSERT_TRUE(ok(r)) << describe(r);
  // One callback per index 0 to 199; their sum is 199 * 200 / 2 = 19900.
  EXPECT_EQ(sv_stand_in::integer(r.args()), 199 * 200 / 2);
  EXPECT_EQ(sv.callbacks_played, 200);
}

TEST_F(FunctionCallbacks, HandlersSendRequestsNestedTwelveDeep) {
  const auto r = sv.send(python_call("down", {int_param(12)}));
  ASSERT_TRUE(ok(r)) << describe(r);
  // Twelve nested levels each run the handler once, so depth_seen is 12 and the value 12 comes
  // back.
  EXPECT_EQ(sv_stand_in::integer(r.args()), 12);
  EXPECT_EQ(depth_seen, 12);
  // Still serving plainly afterwards.
  EXPECT_EQ(sv_stand_in::integer(call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "6*7")).args()), 42);
}

TEST_F(FunctionCallbacks, ValuesTravelBothWays) {
  // Covers a negative int, 2 to the 63 as unsigned, a real, a string, a bool, None, a list and a
  // dict.
  const auto r = sv.send(python_call(
      "round_trip", {int_param(-2), uint_param(1ull << 63), real_param(2.5), str_param("text"),
                     bool_param(true), none_param(), list_param({int_param(1), int_param(2)}),
                     dict_param({{str_param("k"), int_param(4)}})}));
  ASSERT_TRUE(ok(r)) << describe(r);
  EXPECT_TRUE(as_bool(r.args()));
}

TEST_F(FunctionCallbacks, FailuresOfEitherSideReachTheOther) {
  // Each case's text is what the Python side reports after catching the failure, prefixed with
  // "caught: ".
  const struct {
    const char* function;
    const char* expected_text;
  } cases[] = {
      {"broken", "caught: bus error at 0x10"},
      {"nobody_registered_this", "caught: no SystemVerilog function is registered under 'nobody_registered_this'"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    const auto r = sv.send(python_call("catch_failure", {str_param(c.function)}));
    ASSERT_TRUE(ok(r)) << describe(r);
    EXPECT_EQ(as_str(r.args()), c.expected_text);
  }

  // Uncaught, the SV error is the request's Python exception, with its text.
  const auto uncaught = sv.send(python_call("fail_uncaught", {}));
  EXPECT_EQ(uncaught.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  // rfind at position 0 tests that the message starts with the SV error's text.
  EXPECT_EQ(uncaught.status().error_message().rfind("SvError: bus error at 0x10", 0), 0u)
      << uncaught.status().error_message();

  // A Python failure in a request nested inside a callback reaches that
  // request only; the callback and its caller go on.
  sv.functions["nested_failure"] = [this](const Args&, pb::FuncCallDescriptor& out) {
    const auto nested = sv.send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1/0"));
    EXPECT_EQ(nested.status().status_code(), pb::STATUS_CODE_EXCEPTION);
    *out.mutable_args() = str_param(nested.status().error_message().substr(0, 17));
  };
  const auto survived = sv.send(exec_request(
      pb::FUNC_CALL_TYPE_EVAL, "__import__('tavrik').sv.call('nested_failure')"));
  // Only the nested request failed; the outer one still succeeds with the handler's string.
  ASSERT_TRUE(ok(survived)) << describe(survived);
  EXPECT_EQ(as_str(survived.args()), "ZeroDivisionError");
}

TEST_F(FunctionCallbacks, ArgumentsThatCannotTravelByValueRaiseValueError) {
  const auto r = sv.send(python_call("unconvertible", {}));
  ASSERT_TRUE(ok(r)) << describe(r);
  EXPECT_NE(as_str(r.args()).find("Cannot convert object of type 'set'"), std::string::npos)
      << as_str(r.args());
  // A Python set has no by-value form, so the call fails before any handler runs.
  EXPECT_EQ(sv.callbacks_played, 0);
}

TEST_F(FunctionCallbacks, CallsOutsideTheRequestThreadAreRefused) {
  const auto r = sv.send(python_call("call_from_thread", {}));
  ASSERT_TRUE(ok(r)) << describe(r);
  // The call came from a thread other than the one serving the request, so it is refused without a
  // callback.
  EXPECT_NE(as_str(r.args()).find("on the thread that serves it"), std::string::npos) << as_str(r.args());
  EXPECT_EQ(sv.callbacks_played, 0);
}

TEST_F(FunctionCallbacks, OutcomeWithNoCallWaitingIsAnError) {
  const auto r = call(request(pb::FUNC_CALL_TYPE_SV_RETURN, 77));
  EXPECT_EQ(r.status().status_code(), pb::STATUS_CODE_ERROR);
  // Id 77 never went out as an SV call, so its outcome is an error with this exact message.
  EXPECT_EQ(r.status().error_message(), "No Python code waits for the result of SystemVerilog call 77.");
}

TEST_F(FunctionCallbacks, OutcomeForAnotherCallIsRefusedAndTheCallStillWaits) {
  SKIP_UNLESS_CALLBACKS_ARE_ANSWERS();
  const auto first = call(python_call("add_scaled", {int_param(1), int_param(1), int_param(3)}));
  ASSERT_EQ(first.access_type(), pb::FUNC_CALL_TYPE_SV_CALL);
  // One past the pending id is refused, and the original call keeps waiting.
  const auto stray = call(request(pb::FUNC_CALL_TYPE_SV_RETURN, first.attr_path().id() + 1));
  EXPECT_EQ(stray.status().status_code(), pb::STATUS_CODE_ERROR);
  EXPECT_NE(stray.status().error_message().find("not the innermost pending call"), std::string::npos);
  auto outcome = request(pb::FUNC_CALL_TYPE_SV_RETURN, first.attr_path().id());
  *outcome.mutable_args() = int_param(2);
  // Trace: add returned 2, scaled by 3, gives 6.
  EXPECT_EQ(sv_stand_in::integer(call(outcome).args()), 6);
}

TEST_F(FunctionCallbacks, StopWhileACallbackIsPendingEndsAndTheNextRunServes) {
  SKIP_UNLESS_CALLBACKS_ARE_ANSWERS();
  const auto first = call(python_call("add_scaled", {int_param(1), int_param(1), int_param(3)}));
  ASSERT_EQ(first.access_type(), pb::FUNC_CALL_TYPE_SV_CALL);
  // stop must return even though Python still waits for this outcome.
  stop();  // the Python side waits for the callback's outcome: must not hang
  EXPECT_EQ(is_python_simulation_completed_dpic(), 1);
  start();
  // After restarting, a fresh run serves a call to add: 4 + 5 = 9.
  const auto r = sv.send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "__import__('tavrik').sv.call('add', 4, 5)"));
  ASSERT_TRUE(ok(r)) << describe(r);
  EXPECT_EQ(sv_stand_in::integer(r.args()), 9);
}

}  // namespace

namespace {

// An SV function that stops the engine while Python waits for it: the stop
// returns, the request that made the call fails, and the next run serves.
TEST_F(FunctionCallbacks, StopFromInsideAFunctionEndsTheRunAndTheNextRunServes) {
  bool stopped = false;
  // The handler stops the engine from inside the callback, then still returns 1.
  sv.functions["stopper"] = [&stopped](const Args&, pb::FuncCallDescriptor& out) {
    stop();
    stopped = true;
    *out.mutable_args() = int_param(1);
  };
  const auto r = sv.send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "__import__('tavrik').sv.call('stopper')"));
  EXPECT_TRUE(stopped);
  // The request that made the call fails, and the interpreter is no longer running.
  EXPECT_FALSE(ok(r)) << describe(r);
  EXPECT_EQ(is_python_interpreter_running_dpic(), 0);
  // A new run serves normally once started again.
  start();
  const auto again =
      sv.send(exec_request(pb::FUNC_CALL_TYPE_EVAL, "__import__('tavrik').sv.call('add', 4, 5)"));
  ASSERT_TRUE(ok(again)) << describe(again);
  EXPECT_EQ(sv_stand_in::integer(again.args()), 9);
}

}  // namespace
