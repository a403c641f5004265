/*
 * Plays the SystemVerilog side of callbacks for tests that drive the engine through the exports.
 * The fixture starts the engine, puts the fixtures directory on sys.path, imports sv_calls and
 * registers an "add" handler. simulator::send forwards a request and, while each answer is an
 * SV_CALL, plays that call through play and sends the outcome back until an answer of another kind
 * arrives. resume builds a TASK_RESUME request and then goes through the same loop. The file-scope
 * pointer `active`, set in SetUp, is how the exported tavrik_answer_sv_call reaches the current
 * test's simulator in caller mode.
 */
#include "sv_stand_in.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

namespace sv_stand_in {

namespace {
// The simulator of the running test, which the exported function plays.
simulator* active = nullptr;
}  // namespace

bool caller_mode() {
  // The variable is read on every call, so a test sees the current environment; an unset variable
  // or any value other than "caller" means the default mode.
  const char* mode = std::getenv("TAVRIK_SERVE");
  return mode != nullptr && std::strcmp(mode, "caller") == 0;
}

void callback_test::SetUp() {
  using namespace tavrik_host;
  // Set before start() so that a callback arriving through the export, even during setup, already
  // has a simulator to play it.
  active = &sv;
  start();
  // CALLBACK_FIXTURES_DIR is a string literal joined to the code at compile time; putting it first
  // on sys.path lets the import below find the fixture module.
  ASSERT_TRUE(ok(call(exec_request(pb::FUNC_CALL_TYPE_EXEC,
                                   "import sys\nsys.path.insert(0, '" CALLBACK_FIXTURES_DIR "')\n"))));
  const auto imported = call(import_request("sv_calls"));
  ASSERT_TRUE(ok(imported)) << describe(imported);
  // Kept for run_task_request, which names tasks as attributes of this module object.
  module_id = imported.attr_path().id();
  // a.at throws std::out_of_range when fewer than two arguments arrive; a sum such as 3 + 1 is
  // answered as an INT parameter.
  sv.functions["add"] = [](const Args& a, pb::FuncCallDescriptor& out) {
    *out.mutable_args() = int_param(integer(a.at(0)) + integer(a.at(1)));
  };
}

pb::FuncCallDescriptor simulator::send(const pb::FuncCallDescriptor& request) {
  pb::FuncCallDescriptor response = tavrik_host::call(request);
  // EXPECT rather than ASSERT, so a mismatch is recorded but the loop still runs and returns an
  // answer.
  EXPECT_EQ(response.id(), request.id()) << "answer to the wrong request";
  // Each SV_CALL answer is Python calling an SV function while it serves; its outcome is sent back
  // and the reply may be another SV_CALL. Two calls to add in one request take two turns of this
  // loop.
  while (response.access_type() == pb::FUNC_CALL_TYPE_SV_CALL) {
    EXPECT_FALSE(caller_mode()) << "a function callback came back as an answer in caller mode";
    const pb::FuncCallDescriptor outcome = play(response);
    const pb::FuncCallDescriptor next = tavrik_host::call(outcome);
    // The reply is matched against the outcome it answers, not against the original request.
    EXPECT_EQ(next.id(), outcome.id()) << "answer to the wrong request";
    response = next;
  }
  return response;
}

pb::FuncCallDescriptor simulator::play(const pb::FuncCallDescriptor& call) {
  // Counts callbacks from both paths, the send loop and the exported function.
  ++callbacks_played;
  pb::FuncCallDescriptor outcome =
      tavrik_host::request(pb::FUNC_CALL_TYPE_SV_RETURN, call.attr_path().id());
  const auto handler = functions.find(call.attr_name());
  // An unknown name does not throw; the outcome goes back with an ERROR status, so the failure
  // reaches the Python side.
  if (handler == functions.end()) {
    fail_with(outcome, "no SystemVerilog function is registered under '" + call.attr_name() + "'");
  } else {
    // items throws std::runtime_error when the call's args are not a parseable tuple.
    handler->second(items(call.args()), outcome);
  }
  return outcome;
}

pb::FuncCallDescriptor simulator::resume(const pb::FuncCallDescriptor& suspended,
                                         const std::function<void(pb::FuncCallDescriptor&)>& fill) {
  pb::FuncCallDescriptor outcome =
      tavrik_host::request(pb::FUNC_CALL_TYPE_TASK_RESUME, suspended.attr_path().id());
  // fill sets either result args or a failure status before the outcome is sent.
  fill(outcome);
  // Goes through send so that function callbacks made while the resumed step runs are also played.
  return send(outcome);
}

std::int64_t integer(const pb::ParamWrapper& value) {
  // Non-negative values arrive as UINT and are cast; every other type goes through as_int.
  if (value.parameter_type() == pb::PARAM_TYPE_UINT) return static_cast<std::int64_t>(tavrik_host::as_uint(value));
  return tavrik_host::as_int(value);
}

Args items(const pb::ParamWrapper& sequence) {
  pb::TupleParam tuple;
  // parameter_type is not checked: any payload that parses as a TupleParam is accepted.
  if (!tuple.ParseFromString(sequence.payload())) throw std::runtime_error("not a sequence");
  return Args(tuple.param_value().begin(), tuple.param_value().end());
}

void fail_with(pb::FuncCallDescriptor& outcome, const std::string& text) {
  outcome.mutable_status()->set_status_code(pb::STATUS_CODE_ERROR);
  outcome.mutable_status()->set_error_message(text);
}

pb::FuncCallDescriptor run_task_request(std::uint64_t module_id, const std::string& name,
                                        const Args& args) {
  pb::FuncCallDescriptor r = tavrik_host::request(pb::FUNC_CALL_TYPE_RUN_TASK, module_id, name);
  *r.mutable_args() = tavrik_host::tuple_param(args);
  return r;
}

}  // namespace sv_stand_in

// What tavrik_pkg exports: the library calls it, in caller mode, for each
// function that Python calls.
extern "C" int tavrik_answer_sv_call(unsigned int call_buffer, unsigned int* outcome_buffer) {
  namespace pb = tavrik_python_func_param_pkg;
  pb::FuncCallDescriptor call;
  // Short-circuit order: the call buffer is read only when a simulator is active; either failure
  // returns 1 with outcome_buffer left untouched.
  if (sv_stand_in::active == nullptr ||
      !call.ParseFromString(tavrik_host::read_and_release(call_buffer))) {
    return 1;
  }
  EXPECT_EQ(call.access_type(), pb::FUNC_CALL_TYPE_SV_CALL);
  *outcome_buffer = tavrik_host::push_message(sv_stand_in::active->play(call));
  return 0;
}
