#include "threadkit/qv_event_coordinator.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "blocking_probe.h"

namespace {

TEST(QvEventCoordinator, ConcurrentFirstUsesOfAnIdShareOneEvent) {
  // Every id starts a round that the threads enter together, so that they race
  // for its first use: one thread per CPU of a small machine, spinning at the
  // start line (yielding once it has spun for long, in case the other thread
  // lost its CPU).
  constexpr std::uint32_t threads = 2;
  constexpr std::uint32_t ids = 2000;
  qv_event_coordinator coordinator;
  std::vector<std::vector<std::shared_ptr<qv_event>>> got(threads);
  std::atomic<std::uint32_t> arrived{0};
  std::vector<std::thread> workers;
  for (std::uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t id = 0; id < ids; ++id) {
        ++arrived;
        for (int spins = 0; arrived.load() < (id + 1) * threads; ++spins) {
          if (spins > 1000) std::this_thread::yield();
        }
        got[t].push_back(coordinator.get(id));
      }
    });
  }
  for (auto& worker : workers) worker.join();

  EXPECT_EQ(coordinator.size(), ids);
  for (std::uint32_t id = 0; id < ids; ++id) {
    for (std::uint32_t t = 1; t < threads; ++t) ASSERT_EQ(got[t][id], got[0][id]) << "id " << id;
    ASSERT_EQ(coordinator.get(id), got[0][id]) << "id " << id;
  }
}

TEST(QvEventCoordinator, TriggerBeforeWaitLetsWaitsPassUntilCleared) {
  qv_event_coordinator coordinator;
  coordinator.trigger(7);
  EXPECT_TRUE(coordinator.has_item(7));
  auto waits = run_in_background([&] {
    coordinator.wait(7);
    coordinator.wait(7);
  });
  ASSERT_TRUE(returns_soon(waits));

  coordinator.clear(7);
  EXPECT_TRUE(coordinator.has_item(7)) << "clearing resets an event, it does not drop it";
  auto after_clear = run_in_background([&] { coordinator.wait(7); });
  EXPECT_TRUE(still_blocked(after_clear));
  coordinator.trigger(7);
  EXPECT_TRUE(returns_soon(after_clear));
  EXPECT_EQ(coordinator.size(), 1u);
}

TEST(QvEventCoordinator, ClearOfAnUnusedIdRegistersNothing) {
  qv_event_coordinator coordinator;
  coordinator.clear(7);
  EXPECT_FALSE(coordinator.has_item(7));
  EXPECT_EQ(coordinator.size(), 0u);

  auto waiter = run_in_background([&] { coordinator.wait(7); });
  EXPECT_TRUE(still_blocked(waiter));
  coordinator.trigger(7);
  EXPECT_TRUE(returns_soon(waiter));
}

TEST(QvEventCoordinator, TriggerAllSetsEveryRegisteredEvent) {
  qv_event_coordinator coordinator;
  coordinator.trigger_all();
  EXPECT_EQ(coordinator.size(), 0u);

  const std::uint32_t ids[] = {1, 2, 3};
  for (auto id : ids) coordinator.get(id);
  coordinator.trigger_all();
  EXPECT_EQ(coordinator.size(), 3u);
  for (auto id : ids) EXPECT_TRUE(coordinator.get(id)->is_triggered()) << "id " << id;
}

TEST(QvEventCoordinator, TriggerAllReleasesAWaiter) {
  qv_event_coordinator coordinator;
  auto waiter = run_in_background([&] { coordinator.wait(5); });
  EXPECT_TRUE(still_blocked(waiter));
  coordinator.trigger_all();
  EXPECT_TRUE(returns_soon(waiter));
}

// remove and clear() only unregister: whoever holds the event keeps a working
// one, and the next use of the id starts afresh.
TEST(QvEventCoordinator, UnregisteredEventStaysUsableByItsHolder) {
  struct unregister_case {
    const char* name;
    void (*unregister)(qv_event_coordinator&, std::uint32_t id);
  };
  const unregister_case cases[] = {
      {"remove", [](qv_event_coordinator& c, std::uint32_t id) { c.remove(id); }},
      {"clear", [](qv_event_coordinator& c, std::uint32_t) { c.clear(); }},
  };
  for (const auto& each : cases) {
    SCOPED_TRACE(each.name);
    qv_event_coordinator coordinator;
    const auto held = coordinator.get(3);
    coordinator.get(4);
    each.unregister(coordinator, 3);
    EXPECT_FALSE(coordinator.has_item(3));

    held->trigger();
    held->wait();
    EXPECT_TRUE(held->is_triggered());
    const auto fresh = coordinator.get(3);
    EXPECT_NE(fresh, held);
    EXPECT_FALSE(fresh->is_triggered());
  }
}

// The shutdown order: release every waiter, then drop every event, while the
// released threads may still be inside the event. Many rounds, so that the
// drop lands at every point of a waiter's way out.
TEST(QvEventCoordinator, ClearRightAfterTriggerAllFreesNoEventUnderAWaiter) {
  constexpr std::uint32_t rounds = 300;
  qv_event_coordinator coordinator;
  for (std::uint32_t id = 0; id < rounds; ++id) {
    std::thread waiter([&, id] { coordinator.wait(id); });
    while (!coordinator.has_item(id)) std::this_thread::yield();
    coordinator.trigger_all();
    coordinator.clear();
    waiter.join();
  }
  EXPECT_EQ(coordinator.size(), 0u);
}

// A trigger_all that re-took the shared lock per event would deadlock against
// a writer queued in between (the writer waits for the first shared hold, the
// second waits for the writer). A hang here fails the test by its time limit.
TEST(QvEventCoordinator, TriggerAllRacingRegistrationsDoesNotDeadlock) {
  constexpr int writers = 2;
  constexpr std::uint32_t registrations = 5000;
  qv_event_coordinator coordinator;
  for (std::uint32_t id = 1000000; id < 1000050; ++id) coordinator.get(id);

  std::atomic<int> writers_done{0};
  std::vector<std::thread> threads;
  for (int w = 0; w < writers; ++w) {
    threads.emplace_back([&, w] {
      for (std::uint32_t i = 0; i < registrations; ++i) {
        const std::uint32_t id = i * writers + w;
        coordinator.add(id);
        coordinator.remove(id);
      }
      ++writers_done;
    });
  }
  do {
    coordinator.trigger_all();
  } while (writers_done.load() < writers);
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(coordinator.size(), 50u);
}

}  // namespace
