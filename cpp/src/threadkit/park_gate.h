// Where threads park until a condition that other threads publish through
// atomics holds, for waits whose fast phase polls those atomics directly.
//
// Thread safety: every member may be called from any thread at any time.
// The contract that makes wake-ups reliable: `ready` reads the condition with
// sequentially consistent loads, and a producer makes it true with a
// sequentially consistent store (or read-modify-write) before it calls
// wake_all. Then either the producer sees the parked count (and wakes the
// waiter under the mutex, after the waiter is inside the condition wait) or
// the waiter's check under the mutex sees the new condition.
// Destruction: only when no thread is inside a member.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

class park_gate {
 public:
  park_gate() = default;
  park_gate(const park_gate&) = delete;
  park_gate& operator=(const park_gate&) = delete;

  // Blocks, without a time limit, until ready() holds.
  template <typename Ready>
  void park_until(const Ready& ready) {
    std::unique_lock<std::mutex> lock(gate_mutex);
    parked.fetch_add(1, std::memory_order_seq_cst);
    woken.wait(lock, ready);
    parked.fetch_sub(1, std::memory_order_relaxed);
  }

  // Cheap when nobody is parked: one load of a line that only parking
  // threads write.
  void wake_all() {
    if (parked.load(std::memory_order_seq_cst) == 0) return;
    std::lock_guard<std::mutex> lock(gate_mutex);
    woken.notify_all();
  }

 private:
  std::mutex gate_mutex;
  std::condition_variable woken;
  std::atomic<std::uint32_t> parked{0};
};
