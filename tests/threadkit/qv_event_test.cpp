#include "threadkit/qv_event.h"

#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blocking_probe.h"

namespace {

TEST(QvEvent, TriggerBeforeWaitLetsEveryWaitPassUntilCleared) {
  qv_event event;
  event.trigger();
  auto waits = run_in_background([&] {
    event.wait();
    event.wait();
  });
  ASSERT_TRUE(returns_soon(waits));
  EXPECT_TRUE(event.is_triggered());

  event.clear();
  EXPECT_FALSE(event.is_triggered());
  auto after_clear = run_in_background([&] { event.wait(); });
  EXPECT_TRUE(still_blocked(after_clear));
  event.trigger();
  EXPECT_TRUE(returns_soon(after_clear));
}

TEST(QvEvent, WaitBlocksUntilTriggered) {
  qv_event event;
  auto waiter = run_in_background([&] { event.wait(); });
  EXPECT_TRUE(still_blocked(waiter));
  event.trigger();
  EXPECT_TRUE(returns_soon(waiter));
}

// A manual-reset event that stays set must not leave a waiter parked.
TEST(QvEvent, TriggerReleasesEveryWaiter) {
  qv_event event;
  auto first = run_in_background([&] { event.wait(); });
  auto second = run_in_background([&] { event.wait(); });
  EXPECT_TRUE(still_blocked(first));
  EXPECT_TRUE(still_blocked(second));
  event.trigger();
  EXPECT_TRUE(returns_soon(first));
  EXPECT_TRUE(returns_soon(second));
}

// Two threads hand a plain (non-atomic) value back and forth through a pair of
// events, racing trigger against wait in every order. Each side reads the
// value before it touches the event again, so only the passed wait orders the
// other side's write before the read: the thread sanitizer checks that.
TEST(QvEvent, PingPongHandsOffDataInBothDirections) {
  constexpr int rounds = 10000;
  qv_event ping;
  qv_event pong;
  int shared_value = 0;
  int pinger_mismatches = 0;
  int ponger_mismatches = 0;

  std::thread ponger([&] {
    for (int i = 0; i < rounds; ++i) {
      ping.wait();
      if (shared_value != 2 * i + 1) ++ponger_mismatches;
      ping.clear();
      shared_value = 2 * i + 2;
      pong.trigger();
    }
  });
  for (int i = 0; i < rounds; ++i) {
    shared_value = 2 * i + 1;
    ping.trigger();
    pong.wait();
    if (shared_value != 2 * i + 2) ++pinger_mismatches;
    pong.clear();
  }
  ponger.join();
  EXPECT_EQ(pinger_mismatches, 0);
  EXPECT_EQ(ponger_mismatches, 0);
}

}  // namespace
