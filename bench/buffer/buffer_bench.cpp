// Cost per byte of moving a message through the buffer store, next to a plain
// vector append. Every request and response crosses the DPI boundary one byte
// per call, so these per-byte figures bound the library's message rate.
//
// Each iteration moves one 100-byte message the way the simulator does:
// allocate, push every byte, release (or read every byte of a stored one).
// The run ends with the ratios of each store figure to the append baseline.
#include <cstdint>
#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "buffer/buffer_manager.h"
#ifdef TAVRIK_BENCH_EXPORTS
#include "tavrik/tavrik.h"
#endif

namespace {

constexpr std::uint32_t message_size = 100;
constexpr int bench_type = 0;

unsigned char byte_at(std::uint32_t i) { return static_cast<unsigned char>(i * 31 + 7); }

void count_bytes(benchmark::State& state) {
  state.SetItemsProcessed(state.iterations() * message_size);
}

void BM_VectorAppend(benchmark::State& state) {
  for (auto _ : state) {
    std::vector<unsigned char> message;
    for (std::uint32_t i = 0; i < message_size; ++i) message.push_back(byte_at(i));
    benchmark::DoNotOptimize(message.data());
    benchmark::ClobberMemory();
  }
  count_bytes(state);
}
BENCHMARK(BM_VectorAppend);

void BM_StorePush(benchmark::State& state) {
  buffer_manager store;
  for (auto _ : state) {
    const std::uint32_t id = store.allocate(bench_type, message_size);
    for (std::uint32_t i = 0; i < message_size; ++i) {
      store.push_payload_data(bench_type, id, byte_at(i));
    }
    store.remove_payload(bench_type, id);
  }
  count_bytes(state);
}
BENCHMARK(BM_StorePush);

void BM_StoreGet(benchmark::State& state) {
  buffer_manager store;
  const std::uint32_t id = store.allocate(bench_type, message_size);
  for (std::uint32_t i = 0; i < message_size; ++i) store.push_payload_data(bench_type, id, byte_at(i));
  for (auto _ : state) {
    const std::uint32_t size = store.get_payload_size(bench_type, id);
    for (std::uint32_t i = 0; i < size; ++i) {
      benchmark::DoNotOptimize(store.get_payload_data(bench_type, id, i));
    }
  }
  count_bytes(state);
}
BENCHMARK(BM_StoreGet);

#ifdef TAVRIK_BENCH_EXPORTS
// Type 1 is left alone by the library unless the engine shuts down.
constexpr int export_type = 1;

void BM_ExportPush(benchmark::State& state) {
  for (auto _ : state) {
    const unsigned int id = allocate_buffer_dpic(export_type, message_size);
    for (std::uint32_t i = 0; i < message_size; ++i) {
      push_buffer_data_dpic(export_type, id, byte_at(i));
    }
    release_buffer_dpic(export_type, id);
  }
  count_bytes(state);
}
BENCHMARK(BM_ExportPush);

void BM_ExportGet(benchmark::State& state) {
  const unsigned int id = allocate_buffer_dpic(export_type, message_size);
  for (std::uint32_t i = 0; i < message_size; ++i) push_buffer_data_dpic(export_type, id, byte_at(i));
  for (auto _ : state) {
    const unsigned int size = get_buffer_size_dpic(export_type, id);
    for (unsigned int i = 0; i < size; ++i) {
      benchmark::DoNotOptimize(get_buffer_data_dpic(export_type, id, i));
    }
  }
  release_buffer_dpic(export_type, id);
  count_bytes(state);
}
BENCHMARK(BM_ExportGet);
#endif

// Passes everything on to the console and keeps the time per iteration of
// each benchmark for the closing ratios.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  void ReportRuns(const std::vector<Run>& runs) override {
    // With repetitions the median stands for the benchmark; otherwise its
    // only run does.
    for (const Run& run : runs) {
      if (run.error_occurred) continue;
      const std::string& name = run.run_name.function_name;
      if (run.run_type == Run::RT_Aggregate && run.aggregate_name == "median") {
        times[name] = run.GetAdjustedCPUTime();
        medians.insert(name);
      } else if (run.run_type == Run::RT_Iteration && medians.count(name) == 0) {
        times[name] = run.GetAdjustedCPUTime();
      }
    }
    ConsoleReporter::ReportRuns(runs);
  }

  void print_ratios() const {
    const double append = time_of("BM_VectorAppend");
    if (append <= 0) return;
    std::printf("per byte: append %.2f ns", append / message_size);
    for (const char* name : {"BM_StorePush", "BM_StoreGet", "BM_ExportPush", "BM_ExportGet"}) {
      if (time_of(name) > 0) std::printf(", %s %.2f ns", name + 3, time_of(name) / message_size);
    }
    std::printf("\n");
    print_pair("store", "BM_StorePush", "BM_StoreGet", append);
    print_pair("export", "BM_ExportPush", "BM_ExportGet", append);
  }

 private:
  double time_of(const std::string& name) const {
    auto found = times.find(name);
    return found == times.end() ? 0.0 : found->second;
  }

  void print_pair(const char* via, const char* push, const char* get, double append) const {
    if (time_of(push) > 0 && time_of(get) > 0) {
      std::printf("%s push/append ratio: %.2f, get/append ratio: %.2f\n", via,
                  time_of(push) / append, time_of(get) / append);
    }
  }

  std::map<std::string, double> times;  // CPU time per iteration
  std::set<std::string> medians;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
