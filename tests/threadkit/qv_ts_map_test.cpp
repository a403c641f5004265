/*
 * Tests for qv_ts_map<std::string>. An id that was never added reads back as an empty string and
 * leaves the size unchanged. A second add under the same id replaces the first value. get leaves
 * the entry in place, while take returns it and removes it. Four threads working on disjoint ids
 * read back only their own values.
 */
#include "threadkit/pc_ts_queue.h"

#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

TEST(QvTsMap, AbsentIdYieldsEmptyValueAndChangesNothing) {
  qv_ts_map<std::string> map;
  map.add(1, "one");
  EXPECT_EQ(map.get(7), "");
  EXPECT_EQ(map.size(), 1u);
  // take and remove of an absent id must neither insert nor drop an entry, as the size check after
  // them shows.
  EXPECT_EQ(map.take(7), "");
  map.remove(7);
  EXPECT_EQ(map.size(), 1u);
  EXPECT_EQ(map.get(1), "one");
}

TEST(QvTsMap, AddUnderTheSameIdKeepsTheSecondValue) {
  qv_ts_map<std::string> map;
  map.add(3, "first");
  map.add(3, "second");
  EXPECT_EQ(map.get(3), "second");
  EXPECT_EQ(map.size(), 1u);
}

TEST(QvTsMap, GetLeavesTheValueAndTakeRemovesIt) {
  qv_ts_map<std::string> map;
  map.add(4, "four");
  EXPECT_EQ(map.get(4), "four");
  EXPECT_EQ(map.get(4), "four");
  EXPECT_EQ(map.take(4), "four");
  EXPECT_EQ(map.size(), 0u);
  EXPECT_EQ(map.get(4), "");
}

// Each thread works on ids of its own while the others change the same map:
// a value read back is always the one written under that id.
TEST(QvTsMap, ConcurrentWritersAndReadersSeeTheirOwnValues) {
  constexpr std::uint32_t threads = 4;
  constexpr std::uint32_t ids_per_thread = 2000;
  qv_ts_map<std::string> map;
  std::vector<std::thread> workers;
  std::vector<int> mismatches(threads, 0);
  for (std::uint32_t t = 0; t < threads; ++t) {
    workers.emplace_back([&, t] {
      for (std::uint32_t i = 0; i < ids_per_thread; ++i) {
        // With four threads, id = i * threads + t gives each thread its own residue modulo 4:
        // thread 1 uses 1, 5, 9, and so on, so no two threads touch the same id.
        const std::uint32_t id = i * threads + t;
        const std::string value = "value " + std::to_string(id);
        map.add(id, value);
        if (map.get(id) != value) ++mismatches[t];
        // Even rounds drop the entry with remove and odd rounds with take, so both removal paths
        // run under contention and the map must end empty.
        if (i % 2 == 0) {
          map.remove(id);
        } else if (map.take(id) != value) {
          ++mismatches[t];
        }
      }
    });
  }
  for (auto& worker : workers) worker.join();
  for (std::uint32_t t = 0; t < threads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
  EXPECT_EQ(map.size(), 0u);
}

}  // namespace
