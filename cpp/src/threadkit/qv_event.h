// A manual-reset event: once triggered it stays set, letting every wait
// through, until it is cleared.
//
// Thread safety: every member may be called from any thread at any time.
// A trigger that comes before a wait lets that wait return at once; a trigger
// wakes every thread waiting at that moment.
// Destruction: only when no thread is inside a member; the coordinator hands
// events out as shared_ptr so that holding one is enough.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "threadkit/spin_then_block.h"

class qv_event {
 public:
  qv_event() = default;
  qv_event(const qv_event&) = delete;
  qv_event& operator=(const qv_event&) = delete;

  void trigger() {
    std::lock_guard<std::mutex> lock(state_mutex);
    triggered.store(true, std::memory_order_release);
    if (parked_waiters != 0) state_changed.notify_all();
  }

  void clear() {
    std::lock_guard<std::mutex> lock(state_mutex);
    triggered.store(false, std::memory_order_relaxed);
  }

  // Blocks, without a time limit, until the event is set; leaves it set.
  void wait() {
    if (spin_until([this] { return is_triggered(); })) return;
    std::unique_lock<std::mutex> lock(state_mutex);
    block_until(lock, state_changed, parked_waiters, [this] { return is_triggered(); });
  }

  // A snapshot: another thread may change the flag right after.
  bool is_triggered() const { return triggered.load(std::memory_order_acquire); }

 private:
  std::mutex state_mutex;
  std::condition_variable state_changed;
  // Written under state_mutex; read without it by the spinning phase of wait.
  std::atomic<bool> triggered{false};
  // Threads parked on state_changed; guarded by state_mutex.
  std::uint32_t parked_waiters = 0;
};
