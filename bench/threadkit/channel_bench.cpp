// Round trip of one request through the invocation channel between a
// submitting thread and a serving thread, against a plain mutex and condition
// variable hand-off between the same two threads.
//
// Arguments: pinned (0: threads float; 1: both on CPU 0), and the serving
// thread's work per request in microseconds (busy, to stand for a handler).
#include <pthread.h>
#include <sched.h>

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>

#include <benchmark/benchmark.h>

#include "threadkit/qv_invocation_channel.h"

namespace {

void busy_for(std::chrono::microseconds work) {
  if (work.count() == 0) return;
  const auto until = std::chrono::steady_clock::now() + work;
  while (std::chrono::steady_clock::now() < until) {
  }
}

bool pin_to_cpu0(pthread_t thread) {
  cpu_set_t cpus;
  CPU_ZERO(&cpus);
  CPU_SET(0, &cpus);
  return pthread_setaffinity_np(thread, sizeof cpus, &cpus) == 0;
}

// Pins the calling thread to CPU 0 for its lifetime when asked, then restores
// the affinity it had.
class cpu0_pin {
 public:
  explicit cpu0_pin(bool wanted) : wanted(wanted) {
    if (!wanted) return;
    pthread_getaffinity_np(pthread_self(), sizeof saved, &saved);
    pinned = pin_to_cpu0(pthread_self());
  }
  cpu0_pin(const cpu0_pin&) = delete;
  cpu0_pin& operator=(const cpu0_pin&) = delete;
  ~cpu0_pin() {
    if (wanted) pthread_setaffinity_np(pthread_self(), sizeof saved, &saved);
  }
  bool ok() const { return !wanted || pinned; }

 private:
  bool wanted;
  bool pinned = false;
  cpu_set_t saved{};
};

void channel_round_trip(benchmark::State& state) {
  const bool pinned = state.range(0) != 0;
  const std::chrono::microseconds work{state.range(1)};
  cpu0_pin pin(pinned);
  qv_invocation_channel<std::string, std::string> channel;
  std::thread server([&] {
    // An empty request ends the loop, as the shutdown request does.
    for (std::string request = channel.get_item(); !request.empty(); request = channel.get_item()) {
      busy_for(work);
      const auto id = static_cast<std::uint32_t>(std::stoul(request));
      channel.submit_completion_item(id, std::move(request));
      channel.acknowledge_completion(id);
    }
  });
  const bool server_pinned = !pinned || pin_to_cpu0(server.native_handle());
  if (!pin.ok() || !server_pinned) {
    channel.submit("");
    server.join();
    state.SkipWithError("cannot pin to CPU 0");
    return;
  }

  std::uint32_t id = 0;
  for (auto _ : state) {
    ++id;
    benchmark::DoNotOptimize(channel.submit_and_get_completion(id, std::to_string(id)));
  }
  channel.submit("");
  server.join();
  state.counters["events_left"] = channel.registered_event_count();
}

// The same ping-pong with nothing but a mutex and a condition variable.
void condvar_round_trip(benchmark::State& state) {
  const bool pinned = state.range(0) != 0;
  const std::chrono::microseconds work{state.range(1)};
  cpu0_pin pin(pinned);
  std::mutex turn_mutex;
  std::condition_variable turn_changed;
  enum class turn { client, server, stop } whose = turn::client;
  std::thread server([&] {
    std::unique_lock<std::mutex> lock(turn_mutex);
    for (;;) {
      turn_changed.wait(lock, [&] { return whose != turn::client; });
      if (whose == turn::stop) return;
      busy_for(work);
      whose = turn::client;
      turn_changed.notify_one();
    }
  });
  const bool server_pinned = !pinned || pin_to_cpu0(server.native_handle());
  auto hand_to = [&](turn next) {
    std::unique_lock<std::mutex> lock(turn_mutex);
    whose = next;
    turn_changed.notify_one();
    if (next == turn::server) turn_changed.wait(lock, [&] { return whose == turn::client; });
  };
  if (!pin.ok() || !server_pinned) {
    hand_to(turn::stop);
    server.join();
    state.SkipWithError("cannot pin to CPU 0");
    return;
  }

  for (auto _ : state) hand_to(turn::server);
  hand_to(turn::stop);
  server.join();
}

void round_trip_args(benchmark::internal::Benchmark* bench) {
  bench->ArgNames({"pinned", "work_us"});
  for (int pinned : {0, 1}) bench->Args({pinned, 0});
  for (int work_us : {20, 100}) bench->Args({0, work_us});
  bench->UseRealTime()->MinTime(0.5);
}

BENCHMARK(channel_round_trip)->Apply(round_trip_args);
BENCHMARK(condvar_round_trip)->Apply(round_trip_args);

}  // namespace

BENCHMARK_MAIN();
