// Coroutine tasks through the exports: the stand-in SV side runs async
// functions, answers the SV tasks they await in any order, and ordinary
// requests go on between the steps.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <string>

#include "sv_stand_in.h"

using namespace tavrik_host;
using sv_stand_in::Args;

namespace {

// Adds a helper that runs fixture tasks, plus a memory model that answers the fixture's bus tasks.
class TaskCallbacks : public sv_stand_in::callback_test {
 protected:
  pb::FuncCallDescriptor run(const std::string& name, const Args& args) {
    // Returns either a finished answer or an SV_TASK suspension; any function callbacks made on
    // the way have already been played by send.
    return sv.send(sv_stand_in::run_task_request(module_id, name, args));
  }

  // Plays the bus tasks of the fixture against a memory.
  pb::FuncCallDescriptor finish_bus_task(const pb::FuncCallDescriptor& suspended) {
    // Read before resume; the lambda captures it by reference, which works because fill runs
    // synchronously inside resume.
    const Args args = sv_stand_in::items(suspended.args());
    return sv.resume(suspended, [&](pb::FuncCallDescriptor& out) {
      // Any task name other than bus_write is answered as a read; operator[] yields 0 for an
      // address that was never written.
      if (suspended.attr_name() == "bus_write") {
        memory[sv_stand_in::integer(args.at(0))] = sv_stand_in::integer(args.at(1));
        *out.mutable_args() = none_param();
      } else {
        *out.mutable_args() = int_param(memory[sv_stand_in::integer(args.at(0))]);
      }
    });
  }

  // Shared by both coroutines of a test, so each one reads back only what was written at its own
  // address.
  std::map<std::int64_t, std::int64_t> memory;
};

void expect_awaits(const pb::FuncCallDescriptor& step, const std::string& task) {
  // This ASSERT returns only from this helper; the calling test goes on.
  ASSERT_EQ(step.access_type(), pb::FUNC_CALL_TYPE_SV_TASK) << describe(step);
  EXPECT_TRUE(ok(step));
  EXPECT_EQ(step.attr_name(), task);
}

TEST_F(TaskCallbacks, CoroutinesSuspendOnSvTasksAndResumeInAnyOrder) {
  // Two coroutines at once, as two SV processes under fork would run them.
  const auto a1 = run("write_then_read", {int_param(0x10), int_param(111)});
  const auto b1 = run("write_then_read", {int_param(0x20), int_param(222)});
  expect_awaits(a1, "bus_write");
  expect_awaits(b1, "bus_write");
  // Each coroutine carries its own id in attr_path, and resume uses that id to choose which one
  // continues.
  EXPECT_NE(a1.attr_path().id(), b1.attr_path().id());
  const Args write_args = sv_stand_in::items(a1.args());
  EXPECT_EQ(sv_stand_in::integer(write_args.at(0)), 0x10);
  EXPECT_EQ(sv_stand_in::integer(write_args.at(1)), 111);

  // B's task ends first; an ordinary request comes in between.
  const auto b2 = finish_bus_task(b1);
  expect_awaits(b2, "bus_read");
  // An ordinary EVAL between steps must still be served while two coroutines are suspended.
  EXPECT_EQ(sv_stand_in::integer(call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "2+2")).args()), 4);
  const auto a2 = finish_bus_task(a1);
  expect_awaits(a2, "bus_read");
  // A coroutine keeps the same id across its suspensions.
  EXPECT_EQ(a2.attr_path().id(), a1.attr_path().id());

  // Each read finds what the same coroutine wrote: 0x20 holds 222 and 0x10 holds 111, and those
  // values come back as results.
  const auto b_done = finish_bus_task(b2);
  const auto a_done = finish_bus_task(a2);
  ASSERT_TRUE(ok(a_done)) << describe(a_done);
  ASSERT_TRUE(ok(b_done)) << describe(b_done);
  EXPECT_EQ(a_done.access_type(), pb::FUNC_CALL_TYPE_FUNC);
  EXPECT_EQ(sv_stand_in::integer(a_done.args()), 111);
  EXPECT_EQ(sv_stand_in::integer(b_done.args()), 222);

  // An ended task cannot be resumed.
  const auto late = sv.resume(a2, [](pb::FuncCallDescriptor& out) { *out.mutable_args() = none_param(); });
  EXPECT_EQ(late.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  EXPECT_NE(late.status().error_message().find("no suspended task has id"), std::string::npos);
}

TEST_F(TaskCallbacks, FunctionCallbacksWorkInsideATaskStep) {
  const auto step = run("waits_then_calls", {int_param(3)});
  expect_awaits(step, "wait_cycles");
  // The wait is answered with 3, and the step that follows makes exactly one function callback,
  // which send plays inside resume.
  const auto done = sv.resume(step, [](pb::FuncCallDescriptor& out) { *out.mutable_args() = int_param(3); });
  ASSERT_TRUE(ok(done)) << describe(done);
  EXPECT_EQ(sv_stand_in::integer(done.args()), 4);
  EXPECT_EQ(sv.callbacks_played, 1);
}

TEST_F(TaskCallbacks, SvTaskFailuresAreRaisedInsideTheCoroutine) {
  const auto caught = run("checked_read", {int_param(4)});
  const auto caught_done = sv.resume(caught, [](pb::FuncCallDescriptor& out) {
    // The resume outcome carries an ERROR status instead of args; the fixture catches it and
    // returns its own text.
    sv_stand_in::fail_with(out, "slave error");
  });
  ASSERT_TRUE(ok(caught_done)) << describe(caught_done);
  EXPECT_EQ(as_str(caught_done.args()), "caught: slave error");

  const auto uncaught = run("read_uncaught", {int_param(4)});
  const auto uncaught_done = sv.resume(uncaught, [](pb::FuncCallDescriptor& out) {
    sv_stand_in::fail_with(out, "slave error");
  });
  EXPECT_EQ(uncaught_done.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  const std::string& text = uncaught_done.status().error_message();
  // rfind with position 0 is a prefix test: the message must begin with the SvError text.
  EXPECT_EQ(text.rfind("SvError: slave error", 0), 0u) << text;
  EXPECT_NE(text.find("read_uncaught"), std::string::npos) << "traceback names the coroutine: " << text;
}

TEST_F(TaskCallbacks, WhatCannotRunAsATaskIsRefusedWithAClearText) {
  const struct {
    const char* function;
    const char* text;
  } cases[] = {
      {"awaits_foreign", "can await only tavrik.sv.task(...)"},
      {"not_async", "needs an async function: not_async returned int"},
      {"no_such_function", "no_such_function"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.function);
    // Called with no args; each of these is refused before any SV task is awaited.
    const auto r = run(c.function, {});
    EXPECT_EQ(r.status().status_code(), pb::STATUS_CODE_EXCEPTION);
    EXPECT_NE(r.status().error_message().find(c.text), std::string::npos) << r.status().error_message();
  }
}

TEST_F(TaskCallbacks, StopClosesPendingCoroutinesAndTheirIdsDieWithTheRun) {
  const std::string marker = testing::TempDir() + "tavrik_task_closed";
  // Removed first so that a file left by an earlier run cannot make the check pass.
  std::remove(marker.c_str());
  const auto pending = run("records_close", {str_param(marker)});
  expect_awaits(pending, "wait_cycles");
  // Stopping the engine closes the suspended coroutine, whose finally block writes the marker.
  stop();
  std::ifstream closed(marker);
  std::string text;
  // Reads the first whitespace-separated word; if the file is missing, text stays empty and the
  // check fails.
  closed >> text;
  EXPECT_EQ(text, "closed") << "the coroutine's finally block ran at the stop";

  // A fresh run: the id held in pending belongs to the run that was stopped.
  start();
  const auto late = sv.resume(pending, [](pb::FuncCallDescriptor& out) { *out.mutable_args() = none_param(); });
  EXPECT_EQ(late.status().status_code(), pb::STATUS_CODE_EXCEPTION);
  EXPECT_NE(late.status().error_message().find("no suspended task has id"), std::string::npos);
}

}  // namespace
