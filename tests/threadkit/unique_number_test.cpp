/*
 * Tests for unique_number. get_id returns 1 first for a default-built counter, or the seed plus
 * one when a seed is given. Past 4294967295 it wraps to 0 in 32-bit unsigned arithmetic.
 * Concurrent callers each get a distinct number.
 */
#include "threadkit/unique_number.h"

#include <algorithm>
#include <cstdint>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(UniqueNumber, CountsUpFromOne) {
  unique_number counter;
  EXPECT_EQ(counter.get_id(), 1u);
  EXPECT_EQ(counter.get_id(), 2u);
}

TEST(UniqueNumber, WrapsToZeroAfterTheLargestNumber) {
  // Seeded at 4294967294, the next id is 4294967295. Unsigned wraparound then gives 0, then 1.
  unique_number counter(4294967294u);
  EXPECT_EQ(counter.get_id(), 4294967295u);
  EXPECT_EQ(counter.get_id(), 0u);
  EXPECT_EQ(counter.get_id(), 1u);
}

TEST(UniqueNumber, ConcurrentCallersGetEveryNumberOnce) {
  constexpr int threads = 4;
  constexpr int per_thread = 10000;
  unique_number counter;
  std::vector<std::vector<std::uint32_t>> drawn(threads);
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (int i = 0; i < per_thread; ++i) drawn[t].push_back(counter.get_id());
    });
  }
  for (auto& worker : workers) worker.join();

  std::vector<std::uint32_t> all;
  for (const auto& part : drawn) {
    // Each thread's draws must rise in the order it made them.
    EXPECT_TRUE(std::is_sorted(part.begin(), part.end()));
    all.insert(all.end(), part.begin(), part.end());
  }
  std::sort(all.begin(), all.end());
  ASSERT_EQ(all.size(), static_cast<std::size_t>(threads * per_thread));
  // After sorting, the 40000 draws must be exactly 1 to 40000. Any gap or repeat pushes some
  // all[i] away from i + 1.
  for (std::size_t i = 0; i < all.size(); ++i) ASSERT_EQ(all[i], i + 1);
}

}  // namespace
