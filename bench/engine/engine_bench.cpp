// The round trip of a trivial request through the exports, next to a direct
// pybind11 call of the same Python function and next to the machine's own
// price for handing a turn to another thread and back, measured in one run;
// the generic call f(x) = x + 1 through the packed exports, through the
// field exports a field per call, and through the one import the package
// uses for a call of scalars (field_road_bench.cpp);
// then requests spaced out by 0, 100 us and 1 ms of busy work on the
// caller's thread, each next to the machine's price for waking a sleeping
// thread after the same work; then the resident memory of a long run of requests.
//
// Requests are served in the serving mode that TAVRIK_SERVE names (the
// default, thread, or caller); every figure line names it.
//
//   engine_bench [--requests=N] [--spaced_requests=M] [google benchmark flags]
#include <benchmark/benchmark.h>
#include <pthread.h>
#include <pybind11/embed.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <ctime>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "field_road_bench.h"
#include "tavrik_host.h"

using namespace tavrik_host;
namespace py = pybind11;

namespace {

std::uint64_t model_id = 0;
std::uint64_t next_request_id = 1;

void python(const std::string& statements) {
  const auto response = call(exec_request(pb::FUNC_CALL_TYPE_EXEC, statements));
  if (!ok(response)) {
    std::fprintf(stderr, "setup failed: %s\n", describe(response).c_str());
    std::exit(1);
  }
}

// The serialised request: call bench_model.noop() by attribute.
std::string trivial_request_bytes() {
  pb::FuncCallDescriptor r;
  r.set_id(next_request_id++ | (1ull << 40));
  r.set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  r.set_attr_name("noop");
  r.mutable_attr_path()->set_id(model_id);
  *r.mutable_args() = tuple_param({uint_param(1)});
  return r.SerializeAsString();
}

// One request as a simulator makes it: push, request, read, release.
void round_trip(const std::string& bytes) {
  const unsigned int in = allocate_buffer_dpic(0, static_cast<unsigned int>(bytes.size()));
  for (unsigned char c : bytes) push_buffer_data_dpic(0, in, c);
  unsigned int out = 0;
  py_request_dpic(in, &out);
  const unsigned int size = get_buffer_size_dpic(0, out);
  unsigned char sink = 0;
  for (unsigned int i = 0; i < size; ++i) sink ^= get_buffer_data_dpic(0, out, i);
  release_buffer_dpic(0, out);
  benchmark::DoNotOptimize(sink);
}

void pin_this_thread(int cpu) {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (cpu < 0) {
    for (int c = 0; c < CPU_SETSIZE; ++c) CPU_SET(c, &set);
  } else {
    CPU_SET(cpu, &set);
  }
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

// Pins the engine's request thread: a request runs on it, and Linux applies
// sched_setaffinity(0, ...) to the calling thread only.
void pin_request_thread(int cpu) {
  python(cpu < 0 ? "import os\nos.sched_setaffinity(0, range(os.cpu_count()))"
                 : "import os\nos.sched_setaffinity(0, {" + std::to_string(cpu) + "})");
}

void BM_DirectPybind11Call(benchmark::State& state) {
  py::gil_scoped_acquire gil;
  py::object noop = py::module_::import("bench_model").attr("noop");
  py::object one = py::int_(1);
  for (auto _ : state) benchmark::DoNotOptimize(noop(one));
}

void BM_RoundTrip(benchmark::State& state) {
  const int placement = static_cast<int>(state.range(0));
  // 0: unpinned; 1: the two threads on different CPUs; 2: both on CPU 0.
  pin_this_thread(placement == 0 ? -1 : 0);
  pin_request_thread(placement == 0 ? -1 : placement == 1 ? 1 : 0);
  const std::string bytes = trivial_request_bytes();
  for (auto _ : state) round_trip(bytes);
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
  pin_request_thread(-1);
  pin_this_thread(-1);
}

void BM_PackedRoundTrip(benchmark::State& state) {
  const std::string bytes = trivial_request_bytes();
  std::vector<std::uint64_t> words(TAVRIK_PACKED_WORDS, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i % 8));
  }
  // The same request as the package moves it: one packed call each way.
  for (auto _ : state) field_road_bench::packed_round_trip(words, static_cast<unsigned int>(bytes.size()), nullptr);
}

// The least any hand-off costs here: one cache line that gives the turn to a
// second thread and takes it back, nothing else done. Threads on different
// CPUs poll the line, as the engine's threads do in a busy exchange; threads
// on one CPU yield between polls, as they do there, so each turn is a
// context switch.
void BM_HandOffFloor(benchmark::State& state) {
  const bool one_cpu = state.range(0) == 2;
  constexpr std::uint64_t kStop = ~std::uint64_t{0};
  struct alignas(64) turn_line {
    std::atomic<std::uint64_t> turn{0};  // odd: the peer's turn
  } line;
  const auto wait = [one_cpu] {
    if (one_cpu) {
      sched_yield();
    } else {
#if defined(__x86_64__) || defined(__i386__)
      __builtin_ia32_pause();
#endif
    }
  };
  pin_this_thread(0);
  std::thread peer([&] {
    pin_this_thread(one_cpu ? 0 : 1);
    for (;;) {
      const std::uint64_t turn = line.turn.load(std::memory_order_acquire);
      if (turn == kStop) return;
      if (turn % 2 == 1) {
        line.turn.store(turn + 1, std::memory_order_release);
      } else {
        wait();
      }
    }
  });
  std::uint64_t turn = 0;
  for (auto _ : state) {
    line.turn.store(++turn, std::memory_order_release);
    ++turn;
    while (line.turn.load(std::memory_order_acquire) != turn) wait();
  }
  line.turn.store(kStop, std::memory_order_release);
  peer.join();
  pin_this_thread(-1);
}

BENCHMARK(BM_DirectPybind11Call)->Repetitions(9)->ReportAggregatesOnly(true);
BENCHMARK(BM_RoundTrip)
    ->ArgName("placement")
    ->Arg(0)
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();
BENCHMARK(BM_PackedRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_HandOffFloor)
    ->ArgName("placement")
    ->Arg(1)
    ->Arg(2)
    ->Repetitions(9)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

// Keeps the median of every benchmark so that the ratios come from this run.
class median_reporter : public benchmark::ConsoleReporter {
 public:
  std::map<std::string, double> median_ns;
  void ReportRuns(const std::vector<Run>& runs) override {
    for (const Run& run : runs) {
      if (run.aggregate_name == "median") median_ns[run.run_name.str()] = run.GetAdjustedRealTime();
    }
    ConsoleReporter::ReportRuns(runs);
  }
};

long resident_kib() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  }
  return -1;
}

std::int64_t clock_ns(clockid_t clock) {
  timespec t{};
  clock_gettime(clock, &t);
  return std::int64_t{t.tv_sec} * 1000000000 + t.tv_nsec;
}

// Busy work on the calling thread, as a simulator computes between two
// requests: answers the CPU time it took.
std::int64_t spin_for(std::int64_t wall_ns) {
  const std::int64_t cpu0 = clock_ns(CLOCK_THREAD_CPUTIME_ID);
  const std::int64_t until = clock_ns(CLOCK_MONOTONIC) + wall_ns;
  while (clock_ns(CLOCK_MONOTONIC) < until) {
  }
  return clock_ns(CLOCK_THREAD_CPUTIME_ID) - cpu0;
}

double median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

// The least a hand-off to a sleeping thread costs here, the machine's floor
// for a request that comes after the request thread went to sleep: a peer
// sleeps on a condition variable on this thread's CPU (where the request
// thread sleeps between spaced requests), this thread wakes it and yields
// until it has answered, and the peer goes back to sleep.
class sleeping_peer {
 public:
  sleeping_peer() : peer([this] { serve(); }) {}
  ~sleeping_peer() {
    {
      std::lock_guard<std::mutex> lock(gate);
      stop = true;
    }
    woken.notify_one();
    peer.join();
  }
  void hand_off() {
    {
      std::lock_guard<std::mutex> lock(gate);
      posted = true;
    }
    woken.notify_one();
    while (!answered.load(std::memory_order_acquire)) sched_yield();
    answered.store(false, std::memory_order_relaxed);
  }

 private:
  void serve() {
    pin_this_thread(0);
    std::unique_lock<std::mutex> lock(gate);
    for (;;) {
      woken.wait(lock, [this] { return posted || stop; });
      if (stop) return;
      posted = false;
      answered.store(true, std::memory_order_release);
    }
  }
  std::mutex gate;
  std::condition_variable woken;
  bool posted = false;
  bool stop = false;
  std::atomic<bool> answered{false};
  std::thread peer;
};

// The median over `rounds` of the wall time per hand-off to a sleeping_peer,
// each after `spacing_ns` of busy work, on CPU 0.
double wake_floor_ns(std::int64_t spacing_ns, int hand_offs, int rounds) {
  pin_this_thread(0);
  std::vector<double> walls;
  {
    sleeping_peer peer;
    for (int round = 0; round < rounds; ++round) {
      std::int64_t wall = 0;
      for (int i = 0; i < hand_offs; ++i) {
        if (spacing_ns > 0) spin_for(spacing_ns);
        const std::int64_t t0 = clock_ns(CLOCK_MONOTONIC);
        peer.hand_off();
        wall += clock_ns(CLOCK_MONOTONIC) - t0;
      }
      walls.push_back(static_cast<double>(wall) / hand_offs);
    }
  }
  pin_this_thread(-1);
  return median(walls);
}

// Requests spaced out by busy work on the caller's thread: the wall time of
// the round trip alone and the CPU that every thread of the process spends
// on it beyond the spacing work (the library's polling meanwhile included),
// medians of `rounds`.
void report_spacing(int requests, int rounds, double direct) {
  const std::string bytes = trivial_request_bytes();
  std::printf("\nspaced requests, %s mode (%d per round, median of %d rounds):\n",
              get_serve_mode_dpic(), requests, rounds);
  for (const std::int64_t spacing_ns : {std::int64_t{0}, std::int64_t{100000}, std::int64_t{1000000}}) {
    std::vector<double> walls;
    std::vector<double> cpus;
    for (int round = 0; round < rounds; ++round) {
      std::int64_t wall = 0;
      std::int64_t spun_cpu = 0;
      const std::int64_t cpu0 = clock_ns(CLOCK_PROCESS_CPUTIME_ID);
      for (int i = 0; i < requests; ++i) {
        if (spacing_ns > 0) spun_cpu += spin_for(spacing_ns);
        const std::int64_t t0 = clock_ns(CLOCK_MONOTONIC);
        round_trip(bytes);
        wall += clock_ns(CLOCK_MONOTONIC) - t0;
      }
      walls.push_back(static_cast<double>(wall) / requests);
      cpus.push_back(static_cast<double>(clock_ns(CLOCK_PROCESS_CPUTIME_ID) - cpu0 - spun_cpu) /
                     requests);
    }
    const double wall = median(walls);
    const double cpu = median(cpus);
    std::printf("spacing %7.0f us: wall %8.1f ns (%6.1fx direct call), CPU %8.1f ns, CPU/wall %.2f; "
                "wake-up floor %8.1f ns\n",
                spacing_ns / 1e3, wall, direct > 0 ? wall / direct : 0.0, cpu, cpu / wall,
                wake_floor_ns(spacing_ns, requests, rounds));
  }
}

// Every request has a new id and deletes the reference it received, as a
// careful testbench does: memory must stay flat.
void report_memory(long requests) {
  const auto create_and_delete = [] {
    auto create = request(pb::FUNC_CALL_TYPE_CREATE);
    create.set_id(next_request_id++);
    create.mutable_attr_path()->set_type(pb::LIST);
    *create.mutable_args() = tuple_param({uint_param(1)});
    const auto created = call(create);
    auto del = request(pb::FUNC_CALL_TYPE_DEL, as_core(created.args()).id());
    del.set_id(next_request_id++);
    call(del);
  };
  for (int i = 0; i < 10000; ++i) create_and_delete();  // warm up allocators
  const long before = resident_kib();
  for (long i = 0; i < requests / 2; ++i) create_and_delete();
  const long after = resident_kib();
  std::printf("memory: %ld requests (create + delete, new id each): RSS %ld KiB -> %ld KiB (%+ld KiB)\n",
              requests, before, after, after - before);
}

}  // namespace

int main(int argc, char** argv) {
  long requests = 1000000;
  int spaced_requests = 1000;
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--requests=", 11) == 0) requests = std::atol(argv[i] + 11);
    if (std::strncmp(argv[i], "--spaced_requests=", 18) == 0) spaced_requests = std::atoi(argv[i] + 18);
  }
  // The repetitions of all benchmarks run shuffled, so that the medians the
  // ratios come from span the same stretch of time on a noisy shared machine.
  std::vector<char*> args(argv, argv + argc);
  char interleave[] = "--benchmark_enable_random_interleaving=true";
  args.insert(args.begin() + 1, interleave);
  int arg_count = static_cast<int>(args.size());
  benchmark::Initialize(&arg_count, args.data());

  start();
  module_from_source("bench_model", std::string("def noop(*args):\n    return None\n") +
                                        field_road_bench::kIncrementSource);
  const auto imported = call(import_request("bench_model"));
  if (!ok(imported)) return 1;
  model_id = imported.attr_path().id();
  field_road_bench::use_model(model_id, next_request_id++ | (1ull << 40));

  median_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);

  const auto find = [&](const std::string& prefix) {
    for (const auto& [name, ns] : reporter.median_ns) {
      if (name.rfind(prefix, 0) == 0) return ns;
    }
    return 0.0;
  };
  const double direct = find("BM_DirectPybind11Call");
  if (direct > 0) {
    std::printf("\nserving mode: %s\nmedian direct pybind11 call: %.1f ns\n", get_serve_mode_dpic(),
                direct);
    const char* labels[] = {"unpinned", "different CPUs", "one CPU"};
    for (int placement = 0; placement < 3; ++placement) {
      const double trip = find("BM_RoundTrip/placement:" + std::to_string(placement));
      if (trip > 0) {
        std::printf("round trip, %-14s: %8.1f ns = %6.1fx direct call\n", labels[placement], trip,
                    trip / direct);
      }
    }
    const double packed = find("BM_PackedRoundTrip");
    if (packed > 0) {
      std::printf("round trip, packed exports, unpinned: %8.1f ns = %6.1fx direct call\n", packed,
                  packed / direct);
    }
    field_road_bench::report(find, direct);
    for (int placement = 1; placement < 3; ++placement) {
      const double floor = find("BM_HandOffFloor/placement:" + std::to_string(placement));
      if (floor > 0) {
        std::printf("hand-off floor, %-14s: %8.1f ns = %6.1fx direct call\n", labels[placement], floor,
                    floor / direct);
      }
    }
  }
  if (spaced_requests > 0) report_spacing(spaced_requests, 5, direct);
  if (requests > 0) report_memory(requests);
  stop();
  return 0;
}
