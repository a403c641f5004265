/*
 * Tests for qv_ts_queue. pop on an empty queue blocks until another thread pushes. Move-only
 * values pass through in push order. Several producers and consumers running together neither lose
 * nor duplicate an element, and never reorder one producer's elements.
 */
#include "threadkit/pc_ts_queue.h"

#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "blocking_probe.h"

namespace {

TEST(QvTsQueue, PopBlocksUntilAnotherThreadPushes) {
  qv_ts_queue<int> queue;
  auto popped = run_in_background([&] { return queue.pop(); });
  EXPECT_TRUE(still_blocked(popped));
  queue.push(42);
  ASSERT_TRUE(returns_soon(popped));
  EXPECT_EQ(popped.get(), 42);
}

TEST(QvTsQueue, CarriesMoveOnlyValues) {
  qv_ts_queue<std::unique_ptr<int>> queue;
  queue.push(std::make_unique<int>(1));
  queue.push(std::make_unique<int>(2));
  // unique_ptr cannot be copied, so these pops show the queue moves values out, in first-in
  // first-out order.
  EXPECT_EQ(*queue.pop(), 1);
  EXPECT_EQ(*queue.pop(), 2);
}

// Several producers and consumers at once: every element comes out exactly
// once, and the elements of one producer come out in the order it pushed them.
TEST(QvTsQueue, ConcurrentProducersAndConsumersKeepEachProducersOrder) {
  struct item {
    int producer;
    int sequence;
  };
  constexpr int producers = 3;
  constexpr int consumers = 2;
  constexpr int items_per_producer = 5000;
  // Real producers are numbered 0 to 2, so a producer field of -1 can never be mistaken for data
  // and serves as the stop marker.
  constexpr int end_of_stream = -1;
  qv_ts_queue<item> queue;

  // seen[consumer][producer]: the sequence numbers in the order popped.
  std::vector<std::vector<std::vector<int>>> seen(consumers,
                                                  std::vector<std::vector<int>>(producers));
  std::vector<std::thread> threads;
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&, c] {
      // Each consumer loops until it pops a marker, which it neither records nor pushes back.
      for (item next = queue.pop(); next.producer != end_of_stream; next = queue.pop()) {
        seen[c][next.producer].push_back(next.sequence);
      }
    });
  }
  std::vector<std::thread> pushers;
  for (int p = 0; p < producers; ++p) {
    pushers.emplace_back([&, p] {
      for (int s = 0; s < items_per_producer; ++s) queue.push({p, s});
    });
  }
  for (auto& pusher : pushers) pusher.join();
  // Markers are pushed only after every producer has joined, so every real item was queued before
  // them. One marker per consumer ends each loop exactly once.
  for (int c = 0; c < consumers; ++c) queue.push({end_of_stream, 0});
  for (auto& thread : threads) thread.join();

  for (int p = 0; p < producers; ++p) {
    SCOPED_TRACE(testing::Message() << "producer " << p);
    std::vector<int> count(items_per_producer, 0);
    for (int c = 0; c < consumers; ++c) {
      const auto& order = seen[c][p];
      // Within one consumer, a producer's sequence numbers must strictly rise. Across consumers no
      // order is checked, because the two consumers interleave freely.
      for (std::size_t i = 1; i < order.size(); ++i) ASSERT_LT(order[i - 1], order[i]);
      for (int s : order) ++count[s];
    }
    // A count of 0 means an item was lost, and 2 means it was popped twice.
    for (int s = 0; s < items_per_producer; ++s) ASSERT_EQ(count[s], 1) << "sequence " << s;
  }
}

}  // namespace
