// A minimal test-and-test-and-set spin lock (BasicLockable, so it works with
// std::lock_guard).
//
// Thread safety: lock() and unlock() may be called from any thread; unlock()
// only by the thread that holds the lock. Not recursive. Safe to destroy when
// no thread holds or waits for it.
//
// Why not std::mutex: where the owner_biased_lock has no fast path, this is
// the buffer store's lock, taken once per byte that crosses the DPI boundary
// and almost always uncontended. Taking it is a single atomic exchange and
// releasing it a plain store, about half a pthread mutex round trip. Holders
// keep it only for short, bounded work, so a waiter spins briefly and then
// yields its core (the machines we run on may have fewer cores than busy
// threads).
#pragma once

#include <atomic>
#include <thread>

class spin_lock {
 public:
  spin_lock() = default;
  spin_lock(const spin_lock&) = delete;
  spin_lock& operator=(const spin_lock&) = delete;

  void lock() noexcept {
    while (held.exchange(true, std::memory_order_acquire)) {
      wait_until_free();
    }
  }

  void unlock() noexcept { held.store(false, std::memory_order_release); }

 private:
  // Spins on a plain load so that waiters do not bounce the cache line with
  // exchanges while the holder works.
  void wait_until_free() noexcept {
    int spins = 0;
    while (held.load(std::memory_order_relaxed)) {
      if (++spins < spins_before_yield) {
        cpu_relax();
      } else {
        std::this_thread::yield();
      }
    }
  }

  static void cpu_relax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#endif
  }

  static constexpr int spins_before_yield = 64;
  std::atomic<bool> held{false};
};
