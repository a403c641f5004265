// An unbounded first-in first-out queue whose pop waits for an element.
//
// Thread safety: every member may be called from any thread at any time; any
// number of producers and consumers. Each element is popped exactly once, in
// push order. Values are moved in and out under the lock; no reference to a
// queued element leaves it.
// Destruction: only when no thread is inside push or pop.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <queue>
#include <utility>

#include "threadkit/spin_then_block.h"

template <typename T>
class qv_ts_queue {
 public:
  qv_ts_queue() = default;
  qv_ts_queue(const qv_ts_queue&) = delete;
  qv_ts_queue& operator=(const qv_ts_queue&) = delete;

  void push(T value) {
    std::lock_guard<std::mutex> lock(items_mutex);
    items.push(std::move(value));
    // Sequentially consistent so that a waiter parked elsewhere (see
    // park_gate.h) cannot miss it.
    queued.store(items.size(), std::memory_order_seq_cst);
    if (parked_poppers != 0) item_pushed.notify_one();
  }

  // The oldest element, or nothing at once if the queue is empty.
  std::optional<T> try_pop() {
    std::lock_guard<std::mutex> lock(items_mutex);
    if (items.empty()) return std::nullopt;
    return take_front();
  }

  // A lock-free snapshot: another thread may push or pop right after.
  bool looks_empty() const { return queued.load(std::memory_order_seq_cst) == 0; }

  // Blocks, without a time limit, while the queue is empty.
  T pop() {
    spin_until([this] { return queued.load(std::memory_order_acquire) != 0; });
    std::unique_lock<std::mutex> lock(items_mutex);
    block_until(lock, item_pushed, parked_poppers, [this] { return !items.empty(); });
    return take_front();
  }

 private:
  // Callers hold items_mutex and have seen the queue non-empty.
  T take_front() {
    T front = std::move(items.front());
    items.pop();
    queued.store(items.size(), std::memory_order_relaxed);
    return front;
  }

  std::queue<T, std::deque<T>> items;
  std::mutex items_mutex;
  std::condition_variable item_pushed;
  // Mirror of items.size() that waiters poll without taking the mutex.
  std::atomic<std::size_t> queued{0};
  // Threads parked on item_pushed; guarded by items_mutex.
  std::uint32_t parked_poppers = 0;
};
