#include "buffer/owner_biased_lock.h"

#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

namespace {

// A critical section that notices company: it marks itself as the occupant,
// does a read-modify-write of a plain counter with a little work in between,
// and counts every moment another thread's mark shows. Only plain stores and
// relaxed accesses, so that nothing in here hides a broken lock.
struct shared_section {
  std::atomic<int> occupant{0};
  long overlaps = 0;
  long counter = 0;

  void enter(int me) {
    if (occupant.load(std::memory_order_relaxed) != 0) ++overlaps;
    occupant.store(me, std::memory_order_relaxed);
    const long seen = counter;
    for (int k = 0; k < 20; ++k) std::atomic_signal_fence(std::memory_order_seq_cst);
    counter = seen + 1;
    if (occupant.load(std::memory_order_relaxed) != me) ++overlaps;
    occupant.store(0, std::memory_order_relaxed);
  }
};

// Losing the fast path costs the per-byte speed silently, not correctness.
TEST(OwnerBiasedLock, HasFastPathWhereMembarrierWorks) {
  const long supported = syscall(SYS_membarrier, MEMBARRIER_CMD_QUERY, 0, 0);
  const bool expedited = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0;
  owner_biased_lock lock;
  EXPECT_EQ(lock.has_fast_path(), expedited);
}

// The owner takes the lock with no atomic read-modify-write, so this is what
// checks its handshake on real hardware. It is a race detector: with the
// guest's barrier removed it fails in a good share of runs, not in all.
TEST(OwnerBiasedLock, OwnerAndGuestExcludeEachOther) {
  owner_biased_lock lock;
  shared_section section;
  constexpr long owner_rounds = 2000000;
  std::atomic<bool> guest_started{false};
  std::atomic<bool> owner_done{false};
  long guest_rounds = 0;

  std::thread guest([&] {
    guest_started = true;
    while (!owner_done) {
      owner_biased_lock::guard hold(lock);
      section.enter(2);
      ++guest_rounds;
    }
  });
  while (!guest_started) std::this_thread::yield();
  for (long i = 0; i < owner_rounds; ++i) {
    owner_biased_lock::guard hold(lock, owner_biased_lock::claim_ownership);
    section.enter(1);
  }
  owner_done = true;
  guest.join();

  EXPECT_EQ(section.overlaps, 0);
  EXPECT_EQ(section.counter, owner_rounds + guest_rounds);
  EXPECT_GT(guest_rounds, 0);
}

// Only one thread becomes owner: a second claimant takes the guest path, and
// the two still exclude each other.
TEST(OwnerBiasedLock, SecondClaimantIsExcludedLikeAGuest) {
  owner_biased_lock lock;
  shared_section section;
  constexpr long rounds = 200000;
  auto claimant = [&](int me) {
    for (long i = 0; i < rounds; ++i) {
      owner_biased_lock::guard hold(lock, owner_biased_lock::claim_ownership);
      section.enter(me);
    }
  };
  std::thread first(claimant, 1);
  std::thread second(claimant, 2);
  first.join();
  second.join();

  EXPECT_EQ(section.overlaps, 0);
  EXPECT_EQ(section.counter, 2 * rounds);
}

}  // namespace
