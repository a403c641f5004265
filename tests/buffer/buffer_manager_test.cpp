/*
 * Checks buffer_manager, a store of byte buffers keyed by an int type and a 32-bit id, through its
 * public calls only. Every test starts from an empty store and drives it with push_text or the
 * whole-buffer calls, then reads the result back through the string, vector, byte and size
 * accessors. The expectations fix these rules: allocate counts per type from zero and skips ids
 * already stored, and clear and release_all keep that counter. Reads and pushes on an absent id
 * create an empty buffer, and reads past the end give zero. add_payload replaces while
 * add_payload_if_absent never does, and per-byte calls must see any change made between them, even
 * from another thread.
 */
#include "buffer/buffer_manager.h"

#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace {

using bytes = std::vector<unsigned char>;

// Builds a 256-character string holding every byte value 0 to 255 in order, embedded NULs
// included, so comparisons of it must go by length.
std::string all_byte_values() {
  std::string text;
  // Values 128 to 255 turn negative where char is signed; the later cast to unsigned char brings
  // them back.
  for (int b = 0; b < 256; ++b) text.push_back(static_cast<char>(b));
  return text;
}

// Appends the text one byte at a time through the per-byte path, never add_payload, so the id need
// not have been allocated first.
void push_text(buffer_manager& store, int type, std::uint32_t id, const std::string& text) {
  for (char c : text) store.push_payload_data(type, id, static_cast<unsigned char>(c));
}

// Five hints, five allocations: ids 0 to 4 come back in order, so the second argument never moves
// the id.
TEST(BufferManager, AllocateCountsFromZeroWhateverHint) {
  buffer_manager store;
  const unsigned int hints[] = {0, 1, 100, 0x7fffffffu, UINT_MAX};
  std::uint32_t expected = 0;
  for (unsigned int hint : hints) {
    SCOPED_TRACE("hint " + std::to_string(hint));
    EXPECT_EQ(store.allocate(0, hint), expected);
    // allocate stores an empty buffer under the id rather than only reserving the number.
    EXPECT_TRUE(store.has_payload_item(0, expected));
    EXPECT_EQ(store.get_payload_size(0, expected), 0u);
    ++expected;
  }
  EXPECT_EQ(store.size(0), 5u);
}

// Type 1 hands out ids 0 and 1 before the clear, so the next allocate must return 2 even though 0
// and 1 are free again.
TEST(BufferManager, ClearKeepsCounterAndOtherTypes) {
  buffer_manager store;
  store.allocate(1, 0);
  store.allocate(1, 0);
  // allocate's result serves directly as the id, here 0 of type 2, which must survive clearing
  // type 1.
  push_text(store, 2, store.allocate(2, 0), "keep");

  store.clear(1);

  EXPECT_EQ(store.size(1), 0u);
  EXPECT_FALSE(store.has_payload_item(1, 0));
  EXPECT_EQ(store.allocate(1, 0), 2u);
  EXPECT_EQ(store.get_payload_str(2, 0), "keep");
}

TEST(BufferManager, ReleaseAllEmptiesEveryTypeAndKeepsCounters) {
  buffer_manager store;
  // Each type allocates id 0 and gets one byte.
  for (int type : {0, 3, 77}) push_text(store, type, store.allocate(type, 0), "x");

  store.release_all();

  for (int type : {0, 3, 77}) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(store.size(type), 0u);
    // Every type had already handed out id 0, so after release_all each must continue at 1.
    EXPECT_EQ(store.allocate(type, 0), 1u);
  }
}

// Each of the four readers, run on absent id 9, must leave an empty buffer stored there without
// advancing allocate.
TEST(BufferManager, ReadingUnknownIdLeavesEmptyBuffer) {
  const std::vector<std::pair<const char*, std::function<void(buffer_manager&)>>> reads = {
      {"get_payload_size", [](buffer_manager& s) { EXPECT_EQ(s.get_payload_size(0, 9), 0u); }},
      {"get_payload_data", [](buffer_manager& s) { EXPECT_EQ(s.get_payload_data(0, 9, 0), 0); }},
      {"get_payload", [](buffer_manager& s) { EXPECT_TRUE(s.get_payload(0, 9).empty()); }},
      {"get_payload_str", [](buffer_manager& s) { EXPECT_EQ(s.get_payload_str(0, 9), ""); }},
  };
  for (const auto& read : reads) {
    SCOPED_TRACE(read.first);
    // A fresh store per reader keeps one reader's side effect from satisfying another's check.
    buffer_manager store;
    EXPECT_FALSE(store.has_payload_item(0, 9));
    // The second call shows whether the first one created the buffer.
    EXPECT_FALSE(store.has_payload_item(0, 9)) << "has_payload_item must not create";

    read.second(store);

    EXPECT_TRUE(store.has_payload_item(0, 9));
    EXPECT_EQ(store.size(0), 1u);
    // Id 9 came from a read, not from allocate, and 0 is still free, so the counter must still
    // yield 0.
    EXPECT_EQ(store.allocate(0, 0), 0u) << "reading must not move the counter";
  }
}

TEST(BufferManager, PushToUnknownIdCreatesBufferWithoutMovingCounter) {
  buffer_manager store;
  // Pushing to absent id 5 creates it holding the one byte; allocate still starts at 0 because 0
  // is free.
  store.push_payload_data(0, 5, 0xAB);

  EXPECT_EQ(store.get_payload(0, 5), bytes({0xAB}));
  EXPECT_EQ(store.allocate(0, 0), 0u);
}

TEST(BufferManager, RemoveUnknownIdChangesNothing) {
  buffer_manager store;
  push_text(store, 0, store.allocate(0, 0), "ab");

  store.remove_payload(0, 7);
  // Type 4 has never been used, so this removal must not create or disturb anything.
  store.remove_payload(4, 0);

  EXPECT_EQ(store.size(0), 1u);
  EXPECT_EQ(store.get_payload_str(0, 0), "ab");
  EXPECT_FALSE(store.has_payload_item(0, 7));
}

TEST(BufferManager, RemovedBufferIsGone) {
  buffer_manager store;
  push_text(store, 0, store.allocate(0, 0), "ab");

  store.remove_payload(0, 0);

  EXPECT_FALSE(store.has_payload_item(0, 0));
  EXPECT_EQ(store.size(0), 0u);
}

TEST(BufferManager, AnyBytesPassUnchanged) {
  // Empty, a lone NUL, embedded NULs, high bytes, and all 256 values; each goes in by string, by
  // vector and by single bytes.
  const std::string cases[] = {
      std::string(),
      std::string(1, '\0'),
      std::string("a\0b\0", 4),
      std::string("\x80\xff\x7f\x00", 4),
      all_byte_values(),
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE("length " + std::to_string(text.size()));
    const bytes as_bytes(text.begin(), text.end());
    buffer_manager store;

    store.add_payload(0, 1, text);
    EXPECT_EQ(store.get_payload_str(0, 1), text);
    EXPECT_EQ(store.get_payload(0, 1), as_bytes);

    store.add_payload(0, 2, as_bytes);
    EXPECT_EQ(store.get_payload_str(0, 2), text);

    push_text(store, 0, 3, text);
    // ASSERT ends this case on a wrong size instead of checking each byte against a buffer of
    // another length.
    ASSERT_EQ(store.get_payload_size(0, 3), text.size());
    for (std::uint32_t i = 0; i < text.size(); ++i) {
      EXPECT_EQ(store.get_payload_data(0, 3, i), as_bytes[i]) << "index " << i;
    }
    EXPECT_EQ(store.get_payload_str(0, 3), text);
  }
}

TEST(BufferManager, AddPayloadReplacesStoredBuffer) {
  buffer_manager store;
  // Id 4 is filled byte by byte without allocate; add_payload must then swap the whole contents,
  // not append, leaving one buffer.
  push_text(store, 0, 4, "old bytes");

  store.add_payload(0, 4, std::string("new"));

  EXPECT_EQ(store.get_payload_str(0, 4), "new");
  EXPECT_EQ(store.size(0), 1u);
}

TEST(BufferManager, TypesAreIndependent) {
  buffer_manager store;
  // Negative and extreme types get their own counters starting at 0.
  const int types[] = {0, 1, 2, 3, 4, -1, 1000, INT_MAX, INT_MIN};
  for (int type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    EXPECT_EQ(store.allocate(type, 0), 0u);
    // The stored byte is the type's low eight bits, e.g. -1 gives 255, 1000 gives 232, INT_MIN
    // gives 0.
    store.push_payload_data(type, 0, static_cast<unsigned char>(type));
  }
  // Only type 3 may lose its buffer.
  store.clear(3);
  for (int type : types) {
    SCOPED_TRACE("type " + std::to_string(type));
    if (type == 3) {
      EXPECT_FALSE(store.has_payload_item(type, 0));
    } else {
      EXPECT_EQ(store.get_payload(type, 0), bytes({static_cast<unsigned char>(type)}));
    }
  }
}

TEST(BufferManager, AllocateSkipsStoredIds) {
  buffer_manager store;
  store.push_payload_data(0, 1, 0x11);
  store.add_payload(0, 3, std::string("three"));
  // Ids 1, 3 and 4 are now stored by three different calls.
  store.get_payload_size(0, 4);  // leaves an empty buffer behind

  EXPECT_EQ(store.allocate(0, 0), 0u);
  EXPECT_EQ(store.allocate(0, 0), 2u);
  // Trace: 0 is free, 1 is taken so 2, then 3 and 4 are taken so 5.
  EXPECT_EQ(store.allocate(0, 0), 5u);

  // Skipping taken ids must leave their contents untouched.
  EXPECT_EQ(store.get_payload(0, 1), bytes({0x11}));
  EXPECT_EQ(store.get_payload_str(0, 3), "three");
}

TEST(BufferManager, AllocateAfterReleaseContinuesSequence) {
  // The testbench's one-buffer-at-a-time use: ids never repeat and never skip.
  buffer_manager store;
  for (std::uint32_t expected = 0; expected < 50; ++expected) {
    const std::uint32_t id = store.allocate(0, 0);
    ASSERT_EQ(id, expected);
    push_text(store, 0, id, "request");
    store.remove_payload(0, id);
    // The id was just removed, so storing under it again succeeds.
    ASSERT_TRUE(store.add_payload_if_absent(0, expected, "response"));
    // With the id free again, the next allocate must still go on to expected plus one rather than
    // hand it back.
    store.remove_payload(0, expected);
  }
}

// Released and taken buffers leave their storage behind for later buffers:
// none of their bytes may show in a buffer stored after them, whichever way
// it is stored, and a large buffer's bytes must not come back either.
TEST(BufferManager, BuffersStoredAfterReleasesHoldOnlyTheirOwnBytes) {
  buffer_manager store;
  // Round 1 pushes 10000 bytes, rounds 0 and 2 push the 13-byte "request bytes", so stale large
  // storage is tried once.
  const std::string large(10000, 'L');
  for (int round = 0; round < 3; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    const std::uint32_t request = store.allocate(0, 0);
    push_text(store, 0, request, round == 1 ? large : "request bytes");
    // take_payload returns the contents as an optional; the size of zero at the round's end shows
    // it also removes the buffer.
    const auto taken = store.take_payload(0, request);
    ASSERT_TRUE(taken.has_value());
    EXPECT_EQ(taken->size(), round == 1 ? large.size() : 13u);

    const std::uint32_t fresh = store.allocate(0, 0);
    EXPECT_EQ(store.get_payload_size(0, fresh), 0u);
    // An empty fresh buffer must read zero at index 0 instead of a leftover byte.
    EXPECT_EQ(store.get_payload_data(0, fresh, 0), 0);
    push_text(store, 0, fresh, "ab");
    EXPECT_EQ(store.get_payload_str(0, fresh), "ab");

    // Ids 1000 plus round are never allocated here, so they are absent and storing succeeds.
    ASSERT_TRUE(store.add_payload_if_absent(0, 1000 + round, bytes{7}));
    EXPECT_EQ(store.get_payload(0, 1000 + round), bytes{7});
    // Fresh already holds "ab", so this must fail and leave it.
    EXPECT_FALSE(store.add_payload_if_absent(0, fresh, bytes{9}));
    EXPECT_EQ(store.get_payload_str(0, fresh), "ab");

    store.remove_payload(0, fresh);
    store.remove_payload(0, 1000 + round);
    EXPECT_FALSE(store.has_payload_item(0, fresh));
    // Request, fresh and the 1000-range id are all gone, so type 0 is empty again.
    EXPECT_EQ(store.size(0), 0u);
  }
}

TEST(BufferManager, ReadPastEndReturnsZero) {
  buffer_manager store;
  store.add_payload(0, 0, std::string("\x11\x22", 2));
  store.allocate(0, 0);  // id 1, empty

  // Index 1 is the last stored byte, 0x22.
  EXPECT_EQ(store.get_payload_data(0, 0, 1), 0x22);
  // UINT32_MAX is the largest index the parameter type can hold.
  for (std::uint32_t index : {2u, 3u, 4096u, UINT32_MAX}) {
    SCOPED_TRACE("index " + std::to_string(index));
    EXPECT_EQ(store.get_payload_data(0, 0, index), 0);
    EXPECT_EQ(store.get_payload_data(0, 1, index), 0);
  }
  EXPECT_EQ(store.get_payload_data(0, 1, 0), 0);
  // Reads past the end must not grow the buffer: it stays at 2 bytes.
  EXPECT_EQ(store.get_payload_size(0, 0), 2u);
}

TEST(BufferManager, AddPayloadIfAbsentNeverReplaces) {
  buffer_manager store;
  // Six bytes with a trailing NUL; the literal alone would stop at five.
  EXPECT_TRUE(store.add_payload_if_absent(0, 6, std::string("first\0", 6)));
  EXPECT_EQ(store.get_payload_str(0, 6), std::string("first\0", 6));

  EXPECT_FALSE(store.add_payload_if_absent(0, 6, "second"));
  EXPECT_EQ(store.get_payload_str(0, 6), std::string("first\0", 6));

  const std::uint32_t empty = store.allocate(0, 0);
  // allocate stored an empty buffer, and that already counts as present.
  EXPECT_FALSE(store.add_payload_if_absent(0, empty, "x")) << "an empty buffer is still stored";
  EXPECT_EQ(store.get_payload_size(0, empty), 0u);

  // Once removed, the id is absent again and can be stored.
  store.remove_payload(0, 6);
  EXPECT_TRUE(store.add_payload_if_absent(0, 6, "third"));
  EXPECT_EQ(store.get_payload_str(0, 6), "third");
}

// Per-byte operations may reuse the buffer they touched last; whatever else
// happened in between must show.
TEST(BufferManager, PerByteOperationsSeeEveryChangeInBetween) {
  // One case: a name, the change applied between "ab" and 'c', and the expected final contents.
  struct change {
    const char* name;
    std::function<void(buffer_manager&)> apply;
    std::string expected;  // buffer (0, 5) after "ab", the change, then 'c'
  };
  const change changes[] = {
      {"remove it", [](buffer_manager& s) { s.remove_payload(0, 5); }, "c"},
      {"clear its type", [](buffer_manager& s) { s.clear(0); }, "c"},
      {"release all", [](buffer_manager& s) { s.release_all(); }, "c"},
      {"replace it", [](buffer_manager& s) { s.add_payload(0, 5, std::string("xy")); }, "xyc"},
      {"replace it by vector", [](buffer_manager& s) { s.add_payload(0, 5, bytes{'z'}); }, "zc"},
      {"remove it and add it back",
       [](buffer_manager& s) {
         // Removing and re-adding gives a new buffer "new", to which 'c' is appended.
         s.remove_payload(0, 5);
         s.add_payload_if_absent(0, 5, "new");
       },
       "newc"},
      {"remove another id", [](buffer_manager& s) { s.remove_payload(0, 6); }, "abc"},
      {"clear another type", [](buffer_manager& s) { s.clear(1); }, "abc"},
      {"fill the table",
       [](buffer_manager& s) {
         // Stores 5000 more empty buffers of type 0 around id 5, whose contents must stay "ab".
         for (int i = 0; i < 5000; ++i) s.allocate(0, 0);
       },
       "abc"},
      {"touch the same id of another type", [](buffer_manager& s) { s.push_payload_data(1, 5, 'q'); },
       "abc"},
  };
  // Each case uses a fresh store with id 6 in types 0 and 1, so the "another id" and "another
  // type" changes have something to hit.
  for (const change& c : changes) {
    SCOPED_TRACE(c.name);
    buffer_manager store;
    store.push_payload_data(1, 6, '1');
    push_text(store, 0, 6, "other");
    push_text(store, 0, 5, "ab");
    // This read makes (0, 5) the buffer touched last before the change.
    ASSERT_EQ(store.get_payload_data(0, 5, 1), 'b');

    c.apply(store);
    // Where the change removed id 5, this push recreates it holding only 'c'.
    store.push_payload_data(0, 5, 'c');

    EXPECT_EQ(store.get_payload_str(0, 5), c.expected);
    const std::uint32_t size = store.get_payload_size(0, 5);
    ASSERT_EQ(size, c.expected.size());
    // Every expected string is non-empty, so size - 1 is a valid index.
    EXPECT_EQ(store.get_payload_data(0, 5, size - 1), 'c');
  }
}

// The simulator's thread pushes and reads bytes while another thread stores,
// reads, removes and allocates buffers of the same and other types, and
// copies the very buffer being filled (which must always be a prefix of what
// is pushed). Storing many ids in the same table forces it to rehash under
// the pushing thread.
TEST(BufferManager, WholeBufferOperationsFromAnotherThreadLeavePushedBytesIntact) {
  buffer_manager store;
  // On an empty store this is id 0; the other thread's ids start at 1 and never touch it.
  const std::uint32_t pushed_id = store.allocate(0, 0);
  constexpr std::uint32_t byte_count = 200000;
  // Deterministic byte for each index, e.g. i = 300 gives 2100 + 1 = 2101, which is 53 once cast
  // to unsigned char.
  auto byte_at = [](std::uint32_t i) { return static_cast<unsigned char>(i * 7 + i / 256); };

  // Pushing starts only after the other thread runs, so the two overlap.
  std::atomic<bool> other_started{false};
  std::atomic<bool> pushing_done{false};
  // Plain ints, read only after join, which orders the other thread's writes before the checks.
  int other_rounds = 0;
  int other_mismatches = 0;
  std::thread other([&] {
    other_started = true;
    for (std::uint32_t round = 0; !pushing_done; ++round) {
      const std::uint32_t id = 1 + round;
      const std::string text = "buffer " + std::to_string(round);
      store.add_payload(0, id, text);
      if (store.get_payload_str(0, id) != text) ++other_mismatches;
      // Id plus 1000000 is removed at the end of every round, so it is always absent here.
      if (!store.add_payload_if_absent(0, id + 1000000, text)) ++other_mismatches;
      if (store.get_payload(0, id + 1000000).size() != text.size()) ++other_mismatches;
      store.remove_payload(0, id + 1000000);
      // Odd rounds keep their id, so type 0 keeps growing while bytes are pushed.
      if (round % 2 == 0) store.remove_payload(0, id);
      if (round % 16 == 0) {
        // A copy of the buffer being filled may have any length but must match byte_at as far as
        // it goes.
        const bytes filling = store.get_payload(0, pushed_id);
        for (std::uint32_t i = 0; i < filling.size(); ++i) {
          if (filling[i] != byte_at(i)) ++other_mismatches;
        }
      }
      // Type 9 gets allocations and a clear every 64 rounds.
      store.allocate(9, 0);
      if (round % 64 == 0) store.clear(9);
      ++other_rounds;
    }
  });
  while (!other_started) std::this_thread::yield();

  int pushed_mismatches = 0;
  for (std::uint32_t i = 0; i < byte_count; ++i) {
    store.push_payload_data(0, pushed_id, byte_at(i));
    // Reads back each byte right after pushing it, while the other thread changes the store.
    if (store.get_payload_data(0, pushed_id, i) != byte_at(i)) ++pushed_mismatches;
  }
  // The other thread finishes its current round and then stops.
  pushing_done = true;
  other.join();

  EXPECT_EQ(pushed_mismatches, 0);
  EXPECT_EQ(other_mismatches, 0);
  // At least one full round of the other thread must have run.
  EXPECT_GT(other_rounds, 0);
  const bytes stored = store.get_payload(0, pushed_id);
  ASSERT_EQ(stored.size(), byte_count);
  for (std::uint32_t i = 0; i < byte_count; ++i) {
    ASSERT_EQ(stored[i], byte_at(i)) << "index " << i;
  }
}

}  // namespace
