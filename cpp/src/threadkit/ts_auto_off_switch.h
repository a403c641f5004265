// A one-shot signal that its waiter consumes: wait_till_set returns once the
// switch is on and turns it off again, so each set lets exactly one wait
// through. A set with nobody waiting is remembered; two sets before a wait
// count as one.
//
// Thread safety: every member may be called from any thread at any time.
// Destruction: only when no thread is inside a member.
//
// Used for rare lifecycle hand-offs, so it parks at once instead of spinning.
#pragma once

#include <condition_variable>
#include <mutex>

class ts_auto_off_switch {
 public:
  ts_auto_off_switch() = default;
  ts_auto_off_switch(const ts_auto_off_switch&) = delete;
  ts_auto_off_switch& operator=(const ts_auto_off_switch&) = delete;

  // wake_all wakes every waiter, but still only the first to get the mutex
  // finds the switch on; the rest wait on.
  void set(bool wake_all) {
    std::lock_guard<std::mutex> lock(state_mutex);
    is_set = true;
    if (wake_all) {
      state_changed.notify_all();
    } else {
      state_changed.notify_one();
    }
  }

  // Blocks, without a time limit, until the switch is on; turns it off.
  void wait_till_set() {
    std::unique_lock<std::mutex> lock(state_mutex);
    state_changed.wait(lock, [this] { return is_set; });
    is_set = false;
  }

 private:
  bool is_set = false;
  std::mutex state_mutex;
  std::condition_variable state_changed;
};
