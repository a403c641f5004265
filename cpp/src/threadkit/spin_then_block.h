// The waiting policy shared by the queue and the event: poll a lock-free
// readiness hint for a short, time-bounded spell, then park on a condition
// variable.
//
// Why: on a small VM a thread parked on a condition variable on another CPU
// takes tens of microseconds to wake, while the request round trip it waits
// for is often shorter than that. Polling first catches the quick answers.
// Every poll yields the CPU, so a thread that shares the CPU with the one it
// waits for lets that thread run instead of burning the CPU's time slice.
//
// The parked phase is the only one that must be correct on its own: it tests
// the real predicate under the mutex, and producers wake parked threads while
// holding that mutex, so no wake-up is lost whatever the spin phase saw.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <thread>

#include <sched.h>

// How long a waiter polls before it parks. Long enough to cover a hand-off
// between two busy threads (around a microsecond) and a short burst of work
// by the other side; short enough that an idle waiter gives its CPU back soon.
inline constexpr std::chrono::microseconds spin_budget{50};

// The first part of the budget polls without leaving the CPU: a yield is a
// system call that costs the better part of a microsecond on a VM, which is
// as long as the whole hand-off when the other side runs on another CPU.
// Kept short because, when both sides share one CPU, this part only delays
// the other side; from then on every poll yields.
inline constexpr std::chrono::microseconds busy_poll_budget{2};

inline void cpu_relax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Polls `ready` (lock-free, cheap, may be stale) until it holds or
// spin_budget is spent; between polls it stays on the CPU while
// stay_on_cpu(now) holds and yields otherwise. Returns whether it saw `ready`
// hold.
//
// poll_until_from takes the time the wait began from a caller that has just
// read the clock anyway: on a VM a clock read costs as much as a few polls,
// and each side of a request's hand-off waits once per request.
template <typename Ready, typename StayOnCpu>
bool poll_until_from(std::chrono::steady_clock::time_point began, const Ready& ready,
                     const StayOnCpu& stay_on_cpu) {
  auto now = began;
  const auto give_up_at = began + spin_budget;
  do {
    if (stay_on_cpu(now)) {
      for (int i = 0; i < 16; ++i) {
        cpu_relax();
        if (ready()) return true;
      }
    } else {
      std::this_thread::yield();
      if (ready()) return true;
    }
    now = std::chrono::steady_clock::now();
  } while (now < give_up_at);
  return false;
}

template <typename Ready, typename StayOnCpu>
bool poll_until(const Ready& ready, const StayOnCpu& stay_on_cpu) {
  if (ready()) return true;
  return poll_until_from(std::chrono::steady_clock::now(), ready, stay_on_cpu);
}

// The general wait: busy_poll_budget on the CPU, then yielding.
template <typename Ready>
bool spin_until(const Ready& ready) {
  const auto stop_busy_polling = std::chrono::steady_clock::now() + busy_poll_budget;
  return poll_until(ready, [&](auto now) { return now < stop_busy_polling; });
}

// How long a waiter polls without leaving the CPU while the thread it waits
// for runs on another one: long enough to cover a request's work in Python
// and the simulator's turn between two requests, so that neither side has to
// yield in a busy exchange; then it yields like spin_until, so that a waiter
// that goes on waiting leaves the CPU to other work.
inline constexpr std::chrono::microseconds peer_busy_poll_budget{20};

// For a wait on one known thread whose current CPU is published in
// `peer_cpu` (-1 when unknown). While that thread runs on another CPU the
// poll stays on the CPU for peer_busy_poll_budget: a yield there is a system
// call that costs more than a quick answer takes to arrive. While it shares
// this CPU every poll yields, since spinning would only delay it.
// Both budgets count from `began`, the time the wait began, which the
// caller has read from the clock anyway.
template <typename Ready>
bool spin_until_peer_answers_from(std::chrono::steady_clock::time_point began, const Ready& ready,
                                  const std::atomic<int>& peer_cpu) {
  if (ready()) return true;
  const auto stop_busy_polling = began + peer_busy_poll_budget;
  return poll_until_from(began, ready, [&](auto now) {
    return now < stop_busy_polling && peer_cpu.load(std::memory_order_relaxed) != sched_getcpu();
  });
}

// Waits on `wake` until `ready` holds; `held` is locked on entry and on exit
// and `ready` is evaluated only under it. `parked` counts the threads inside
// the condition wait, guarded by the same mutex, so a producer can skip the
// notification when nobody is parked.
template <typename Ready>
void block_until(std::unique_lock<std::mutex>& held, std::condition_variable& wake,
                 std::uint32_t& parked, const Ready& ready) {
  if (ready()) return;
  ++parked;
  wake.wait(held, ready);
  --parked;
}
