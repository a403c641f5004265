#include "threadkit/ts_auto_off_switch.h"

#include <atomic>
#include <chrono>
#include <thread>

#include <gtest/gtest.h>

#include "blocking_probe.h"

namespace {

// However many sets come before it, a wait consumes them all: the next wait
// blocks until the next set.
TEST(TsAutoOffSwitch, SetsBeforeAWaitLetExactlyOneWaitThrough) {
  for (int sets : {1, 2}) {
    SCOPED_TRACE(testing::Message() << sets << " set(s) before the wait");
    ts_auto_off_switch signal;
    for (int i = 0; i < sets; ++i) signal.set(false);

    auto first = run_in_background([&] { signal.wait_till_set(); });
    ASSERT_TRUE(returns_soon(first));
    auto second = run_in_background([&] { signal.wait_till_set(); });
    EXPECT_TRUE(still_blocked(second));
    signal.set(false);
    EXPECT_TRUE(returns_soon(second));
  }
}

TEST(TsAutoOffSwitch, WakeAllStillLetsOnlyOneWaiterThrough) {
  ts_auto_off_switch signal;
  std::atomic<int> passed{0};
  auto first = run_in_background([&] {
    signal.wait_till_set();
    ++passed;
  });
  auto second = run_in_background([&] {
    signal.wait_till_set();
    ++passed;
  });
  EXPECT_TRUE(still_blocked(first));
  EXPECT_TRUE(still_blocked(second));

  signal.set(true);
  const auto deadline = std::chrono::steady_clock::now() + release_deadline;
  while (passed.load() == 0 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::yield();
  }
  ASSERT_EQ(passed.load(), 1);
  std::this_thread::sleep_for(blocked_probe);
  EXPECT_EQ(passed.load(), 1) << "a second waiter passed on the same set";

  signal.set(false);
  EXPECT_TRUE(returns_soon(first));
  EXPECT_TRUE(returns_soon(second));
  EXPECT_EQ(passed.load(), 2);
}

// The start and end hand-offs of the engine, many times over: each set must
// reach the waiter whether it comes before or after the wait begins.
TEST(TsAutoOffSwitch, PingPongLosesNoSet) {
  constexpr int rounds = 2000;
  ts_auto_off_switch there;
  ts_auto_off_switch back;
  std::thread responder([&] {
    for (int i = 0; i < rounds; ++i) {
      there.wait_till_set();
      back.set(false);
    }
  });
  int completed = 0;
  for (int i = 0; i < rounds; ++i) {
    there.set(false);
    back.wait_till_set();
    ++completed;
  }
  responder.join();
  EXPECT_EQ(completed, rounds);
}

}  // namespace
