// Serving modes: how a run chooses where its requests are served, and what
// caller mode promises beyond the default's behaviour (which the rest of the
// engine suites check in both modes). Each case runs in a process of its own.
#include <gtest/gtest.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace {

std::uint64_t eval_uint(const std::string& expression) {
  const auto r = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, expression));
  EXPECT_TRUE(ok(r)) << describe(r);
  return as_uint(r.args());
}

// Runs `statements` with the names of `globals` in __main__: a request's
// statements run with a fresh namespace of locals.
bool exec(const std::string& globals, const std::string& statements) {
  const auto r = call(exec_request(pb::FUNC_CALL_TYPE_EXEC, "global " + globals + "\n" + statements));
  EXPECT_TRUE(ok(r)) << describe(r);
  return ok(r);
}

std::uint64_t this_thread_id() { return static_cast<std::uint64_t>(syscall(SYS_gettid)); }

}  // namespace

TEST(ServeMode, AnUnknownNameRefusesTheStartAndLeavesNothingStarted) {
  const struct {
    const char* variable;  // TAVRIK_SERVE, or null
    const char* asked;     // set_serve_mode_dpic, or null
    const char* named;
  } cases[] = {
      {"fast", nullptr, "'fast' (from TAVRIK_SERVE)"},
      {nullptr, "Caller", "'Caller' (asked for by the testbench)"},
      {"caller", "threads", "'threads' (asked for by the testbench)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named);
    if (c.variable) setenv("TAVRIK_SERVE", c.variable, 1);
    else unsetenv("TAVRIK_SERVE");
    set_serve_mode_dpic(c.asked);
    EXPECT_EQ(start_python_simulation_dpic(), 1);
    const std::string error = get_start_error_dpic();
    EXPECT_NE(error.find(c.named), std::string::npos) << error;
    EXPECT_NE(error.find("accepted values: caller, thread"), std::string::npos) << error;
    EXPECT_EQ(is_python_simulation_completed_dpic(), 0);
    const auto r = call(exec_request(pb::FUNC_CALL_TYPE_EVAL, "1"));
    EXPECT_EQ(r.status().error_message(), "The Python engine is not running.");
  }
  // Nothing was left half started: a valid choice starts at once.
  unsetenv("TAVRIK_SERVE");
  set_serve_mode_dpic("");
  EXPECT_EQ(start_python_simulation_dpic(), 0);
  EXPECT_STREQ(get_start_error_dpic(), "");
  EXPECT_EQ(eval_uint("6 * 7"), 42u);
  stop();
}

// Which thread Python runs on is what the mode is about: the caller's own in
// caller mode, the engine's request thread otherwise.
TEST(ServeMode, RequestsRunOnTheThreadTheModeNames) {
  for (const std::string mode : {"thread", "caller"}) {
    SCOPED_TRACE(mode);
    set_serve_mode_dpic(mode.c_str());
    ASSERT_EQ(start_python_simulation_dpic(), 0) << get_start_error_dpic();
    EXPECT_EQ(get_serve_mode_dpic(), mode);
    const std::uint64_t python_thread = eval_uint("__import__('threading').get_native_id()");
    EXPECT_EQ(python_thread == this_thread_id(), mode == "caller");
    stop();
  }
}

TEST(ServeMode, TheTestbenchsChoiceComesBeforeTheEnvironmentsAndLastsForLaterRuns) {
  setenv("TAVRIK_SERVE", "thread", 1);
  set_serve_mode_dpic("caller");
  for (int run = 0; run < 2; ++run) {
    start();
    EXPECT_STREQ(get_serve_mode_dpic(), "caller");
    EXPECT_EQ(eval_uint("__import__('threading').get_native_id()"), this_thread_id());
    stop();
  }
  set_serve_mode_dpic(nullptr);
  start();
  EXPECT_STREQ(get_serve_mode_dpic(), "thread");
  stop();
}

// One Python thread state per submitting thread for the whole run: state
// kept per thread by Python (threading.local, an event loop) survives from
// one request to the next.
TEST(CallerMode, ThreadLocalPythonStateLastsFromRequestToRequest) {
  set_serve_mode_dpic("caller");
  start();
  ASSERT_TRUE(exec("asyncio, kept, loop",
                   "import threading, asyncio\nkept = threading.local()\nkept.value = 41\n"
                   "loop = asyncio.new_event_loop()\nasyncio.set_event_loop(loop)"));
  EXPECT_EQ(eval_uint("kept.value + 1"), 42u);
  EXPECT_EQ(eval_uint("int(asyncio.get_event_loop() is loop)"), 1u);
  EXPECT_EQ(eval_uint("loop.run_until_complete(asyncio.sleep(0, result=7))"), 7u);
  stop();
}

// Several simulator threads at once: the interpreter lock serialises them,
// none waits for ever, and every request is served exactly once.
TEST(CallerMode, SeveralSubmittingThreadsAreAllServed) {
  set_serve_mode_dpic("caller");
  start();
  ASSERT_TRUE(exec("served, threading, threads_seen",
                   "served = []\nimport threading\nthreads_seen = set()"));
  constexpr int kThreads = 4;
  constexpr int kRequests = 150;
  std::vector<std::thread> submitters;
  std::vector<int> failures(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    submitters.emplace_back([t, &failures] {
      for (int i = 0; i < kRequests; ++i) {
        const auto r = call(exec_request(
            pb::FUNC_CALL_TYPE_EXEC, "served.append(" + std::to_string(t * 1000 + i) +
                                         ")\nthreads_seen.add(threading.get_native_id())"));
        if (!ok(r)) ++failures[t];
      }
    });
  }
  for (auto& s : submitters) s.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(failures[t], 0) << "thread " << t;
  EXPECT_EQ(eval_uint("len(served)"), static_cast<std::uint64_t>(kThreads * kRequests));
  EXPECT_EQ(eval_uint("len(set(served))"), static_cast<std::uint64_t>(kThreads * kRequests));
  EXPECT_EQ(eval_uint("len(threads_seen)"), static_cast<std::uint64_t>(kThreads));
  stop();
}

// Between requests the interpreter lock is free: a Python thread that user
// code started makes progress while the simulator thread does other work.
TEST(CallerMode, PythonThreadsRunBetweenRequests) {
  set_serve_mode_dpic("caller");
  start();
  ASSERT_TRUE(exec("time, ticks, stop_ticking, ticker",
                   "import threading, time\nticks = 0\nstop_ticking = False\n"
                   "def tick():\n    global ticks\n    while not stop_ticking:\n"
                   "        ticks += 1\n        time.sleep(0.001)\n"
                   "ticker = threading.Thread(target=tick)\nticker.start()"));
  const std::uint64_t before = eval_uint("ticks");
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_GT(eval_uint("ticks"), before + 10);
  ASSERT_TRUE(exec("stop_ticking", "stop_ticking = True\nticker.join()"));
  stop();
}
