// A mutual-exclusion lock biased towards one thread, the owner: the owner
// takes and releases it with plain loads and stores, every other thread
// (a "guest") through a spin lock and a process-wide memory barrier.
//
// Why: the buffer store is locked once per byte that crosses the DPI
// boundary, almost always by the simulator's thread and uncontended. Any
// atomic read-modify-write costs several times a vector append (~7 ns against
// ~1.5 ns on our x86 machines), so the owner must not pay one. Guests are
// rare (whole-buffer operations from other threads) and can afford a
// microsecond.
//
// How: a Dekker handshake. The owner stores owner_busy, then loads
// guest_waiting; a guest stores guest_waiting, then loads owner_busy. The
// owner puts only a compiler fence between its store and its load; the guest
// puts membarrier(MEMBARRIER_CMD_PRIVATE_EXPEDITED) between its own, which
// makes every running thread of the process execute a full barrier, so at
// least one side sees the other and backs off (the scheme of userspace RCU's
// membarrier flavour). Without membarrier (old kernels, seccomp filters) no
// thread ever becomes owner and everyone takes the guest path, where the
// spin lock alone excludes.
//
// Thread safety: lock()/unlock() from any thread, through `guard`. The owner
// is the first thread that enters with claim_ownership while there is none;
// it stays owner for the lock's lifetime (a later thread reusing its identity
// acts as owner, which is sound because only one live thread has it).
// Not recursive. Safe to destroy when no thread holds or waits for it.
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>
#include <thread>

#include "buffer/spin_lock.h"

class owner_biased_lock {
 public:
  owner_biased_lock();
  owner_biased_lock(const owner_biased_lock&) = delete;
  owner_biased_lock& operator=(const owner_biased_lock&) = delete;

  enum ownership { leave_ownership, claim_ownership };

  // Holds the lock for its lifetime.
  class guard {
   public:
    explicit guard(owner_biased_lock& lock, ownership claim = leave_ownership)
        : held(lock), as_owner(lock.lock(claim)) {}
    ~guard() { held.unlock(as_owner); }
    guard(const guard&) = delete;
    guard& operator=(const guard&) = delete;

   private:
    owner_biased_lock& held;
    const bool as_owner;
  };

  // Whether this process supports the owner's fast path.
  bool has_fast_path() const { return fast_path; }

 private:
  // Returns whether the caller holds the lock as owner. Only the owner's
  // path is inline: it runs once per byte crossing the boundary.
  bool lock(ownership claim) {
    if (owner.load(std::memory_order_relaxed) == thread_identity()) {
      lock_as_owner();
      return true;
    }
    return lock_unless_owner(claim);
  }

  void unlock(bool as_owner) {
    if (as_owner) {
      owner_busy.store(false, std::memory_order_release);
    } else {
      unlock_as_guest();
    }
  }

  void lock_as_owner() {
    owner_busy.store(true, std::memory_order_relaxed);
    // The store above must stay before the load below; the hardware side
    // of that order is the guest's membarrier.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (guest_waiting.load(std::memory_order_acquire)) wait_for_guests_as_owner();
  }

  // Distinct for every live thread, never no_owner. On x86-64 the thread
  // pointer (what pthread_self returns with glibc) read without a call:
  // this runs once per byte crossing the boundary.
  static std::uintptr_t thread_identity() {
#if defined(__x86_64__) && defined(__GNUC__)
    return reinterpret_cast<std::uintptr_t>(__builtin_thread_pointer());
#else
    return static_cast<std::uintptr_t>(pthread_self());
#endif
  }

  // Claims ownership when asked and possible, then locks; returns whether
  // as owner.
  bool lock_unless_owner(ownership claim);
  void wait_for_guests_as_owner();
  void lock_as_guest();
  void unlock_as_guest();
  static void wait_while(const std::atomic<bool>& flag);

  const bool fast_path;
  static constexpr std::uintptr_t no_owner = 0;
  std::atomic<std::uintptr_t> owner{no_owner};
  std::atomic<bool> owner_busy{false};
  std::atomic<bool> guest_waiting{false};
  // Orders the guests among themselves; the owner never touches it.
  spin_lock guest_lock;
};
