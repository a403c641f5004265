// Runs a blocking call on a thread of its own so that a test can tell whether
// it is still blocked.
//
// A call is taken as blocked when it has not returned after blocked_probe,
// which is far longer than the spell a waiter spins before it parks, so the
// probe also drives waiters into their parked phase.
#pragma once

#include <chrono>
#include <future>
#include <utility>

inline constexpr std::chrono::milliseconds blocked_probe{30};
// Generous: the machine is shared, and sanitizers slow everything down.
inline constexpr std::chrono::seconds release_deadline{10};

template <typename Call>
auto run_in_background(Call&& call) {
  return std::async(std::launch::async, std::forward<Call>(call));
}

template <typename Result>
bool still_blocked(const std::future<Result>& call) {
  return call.wait_for(blocked_probe) == std::future_status::timeout;
}

template <typename Result>
bool returns_soon(const std::future<Result>& call) {
  return call.wait_for(release_deadline) == std::future_status::ready;
}
