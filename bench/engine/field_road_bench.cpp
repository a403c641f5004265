// One generic call, f(x) = x + 1 on the module object, sent both ways the
// package can send it: serialised and moved through the packed exports (the
// byte road), handed over field by field (the field road), and in the one
// import the package uses for a call of scalars. Each loop
// makes only the calls the simulator makes on its road; the field road's
// also reads the answer's value, as the package does with the same calls,
// while the byte road's answer is decoded in SystemVerilog, outside C++.
#include "field_road_bench.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <vector>

#include "tavrik_host.h"

using namespace tavrik_host;

namespace field_road_bench {
namespace {

std::uint64_t model = 0;
std::uint64_t request_id = 0;
constexpr std::int64_t kX = 41;

// Bits of tavrik_field_answer_dpic's mask.
constexpr int kHasStatus = 1 << 0;
constexpr int kHasArgs = 1 << 3;

pb::FuncCallDescriptor increment_request() {
  pb::FuncCallDescriptor r;
  r.set_id(request_id);
  r.set_access_type(pb::FUNC_CALL_TYPE_ATTR);
  r.set_attr_name("f");
  r.mutable_attr_path()->set_id(model);
  *r.mutable_args() = tuple_param({int_param(kX)});
  return r;
}

// The request's bytes packed eight to a word, as push_buffer_packed_dpic
// takes them.
std::vector<std::uint64_t> packed_words(const std::string& bytes) {
  std::vector<std::uint64_t> words(TAVRIK_PACKED_WORDS, 0);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    words[i / 8] |= std::uint64_t{static_cast<unsigned char>(bytes[i])} << (8 * (i % 8));
  }
  return words;
}


// The field road, in the calls the package makes for this request; answers
// "" when the answer is x + 1, else what went wrong.
std::string fields_round_trip() {
  int refused = tavrik_field_begin_dpic(request_id, pb::FUNC_CALL_TYPE_ATTR, "f");
  refused |= tavrik_field_path_dpic(model, pb::MODULE, "");
  refused |= tavrik_field_open_dpic(TAVRIK_FIELD_ARGS, pb::PARAM_TYPE_TUPLE);
  refused |= tavrik_field_scalar_dpic(TAVRIK_FIELD_ELEMENT, pb::PARAM_TYPE_INT,
                                      static_cast<std::uint64_t>(kX));
  refused |= tavrik_field_close_dpic();
  refused |= tavrik_field_call_dpic();
  if (refused != 0) return std::string("refused: ") + tavrik_field_error_dpic();
  std::uint64_t id = 0;
  std::uint64_t path_id = 0;
  int access = 0;
  int code = 0;
  int path_type = 0;
  const int mask = tavrik_field_answer_dpic(&id, &access, &code, &path_id, &path_type);
  if (mask < 0) return std::string("no answer: ") + tavrik_field_error_dpic();
  if ((mask & kHasStatus) != 0 && code != pb::STATUS_CODE_SUCCESS) {
    return "status " + std::to_string(code) + ": " + tavrik_field_answer_text_dpic(0);
  }
  if ((mask & kHasArgs) == 0) return "an answer with no value";
  std::uint64_t bits = 0;
  std::uint64_t ref = 0;
  int core_type = 0;
  const int kind = tavrik_field_answer_value_dpic(0, &bits, &ref, &core_type);
  // A non-negative Python int comes back as UINT, a negative one as INT.
  if ((kind != pb::PARAM_TYPE_UINT && kind != pb::PARAM_TYPE_INT) ||
      bits != static_cast<std::uint64_t>(kX + 1)) {
    return "answer of kind " + std::to_string(kind) + " and bits " + std::to_string(bits) +
           ", not " + std::to_string(kX + 1);
  }
  return "";
}

// The same call as the package sends it when its arguments are all
// scalars: the call in one import and the answer's head with its value in
// another (in caller mode served with no message at all).
std::string scalars_round_trip() {
  const int kinds[TAVRIK_FIELD_SCALARS] = {pb::PARAM_TYPE_INT};
  const std::uint64_t bits[TAVRIK_FIELD_SCALARS] = {static_cast<std::uint64_t>(kX)};
  if (tavrik_field_call_scalars_dpic(request_id, pb::FUNC_CALL_TYPE_ATTR, "f", model, 1, kinds, bits) != 0) {
    return std::string("refused: ") + tavrik_field_error_dpic();
  }
  std::uint64_t id = 0;
  std::uint64_t value = 0;
  std::uint64_t ref = 0;
  int access = 0;
  int code = 0;
  int kind = 0;
  int core_type = 0;
  const int mask = tavrik_field_answer_args_dpic(&id, &access, &code, &kind, &value, &ref, &core_type);
  if (mask < 0) return std::string("no answer: ") + tavrik_field_error_dpic();
  if (code != pb::STATUS_CODE_SUCCESS) return "status " + std::to_string(code) + ": " + tavrik_field_answer_text_dpic(0);
  if (mask != (kHasStatus | kHasArgs) || id != request_id || kind != pb::PARAM_TYPE_UINT ||
      value != static_cast<std::uint64_t>(kX + 1)) {
    return "answer of mask " + std::to_string(mask) + ", kind " + std::to_string(kind) + " and bits " +
           std::to_string(value) + ", not " + std::to_string(kX + 1);
  }
  return "";
}

void BM_IncrementPackedRoundTrip(benchmark::State& state) {
  const std::string bytes = increment_request().SerializeAsString();
  const std::vector<std::uint64_t> words = packed_words(bytes);
  const auto size = static_cast<unsigned int>(bytes.size());
  std::string answer;
  packed_round_trip(words, size, &answer);
  pb::FuncCallDescriptor response;
  if (!response.ParseFromString(answer) || !ok(response) || !response.has_args() ||
      as_uint(response.args()) != static_cast<std::uint64_t>(kX + 1)) {
    state.SkipWithError(("byte road: not x + 1: " + describe(response)).c_str());
    return;
  }
  for (auto _ : state) packed_round_trip(words, size, nullptr);
  state.counters["request_bytes"] = static_cast<double>(bytes.size());
}

void BM_IncrementFieldsRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    const std::string failure = fields_round_trip();
    if (!failure.empty()) {
      state.SkipWithError(("field road: " + failure).c_str());
      break;
    }
  }
}

void BM_IncrementScalarsRoundTrip(benchmark::State& state) {
  for (auto _ : state) {
    const std::string failure = scalars_round_trip();
    if (!failure.empty()) {
      state.SkipWithError(("field road, one import: " + failure).c_str());
      break;
    }
  }
}

BENCHMARK(BM_IncrementPackedRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_IncrementFieldsRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();
BENCHMARK(BM_IncrementScalarsRoundTrip)->Repetitions(9)->ReportAggregatesOnly(true)->UseRealTime();

}  // namespace

// The byte road: one packed call each way. With `answer`, also keeps the
// answer's bytes, so that they can be checked once outside the timed loop.
void packed_round_trip(const std::vector<std::uint64_t>& words, unsigned int size,
                       std::string* answer) {
  const unsigned int in = allocate_buffer_dpic(0, size);
  push_buffer_packed_dpic(0, in, words.data(), size);
  unsigned int out = 0;
  py_request_dpic(in, &out);
  std::uint64_t response[TAVRIK_PACKED_WORDS];
  std::uint64_t sink = 0;
  for (unsigned int index = 0, packed; (packed = get_buffer_packed_dpic(0, out, index, response)) != 0;
       index += packed) {
    sink ^= response[0];
    for (unsigned int i = 0; answer != nullptr && i < packed; ++i) {
      answer->push_back(static_cast<char>(response[i / 8] >> (8 * (i % 8))));
    }
  }
  release_buffer_dpic(0, out);
  benchmark::DoNotOptimize(sink);
}

void use_model(std::uint64_t model_id, std::uint64_t id) {
  model = model_id;
  request_id = id;
}

void report(const std::function<double(const std::string&)>& median_ns, double direct_ns) {
  const double bytes = median_ns("BM_IncrementPackedRoundTrip");
  const double fields = median_ns("BM_IncrementFieldsRoundTrip");
  const double scalars = median_ns("BM_IncrementScalarsRoundTrip");
  if (bytes > 0) {
    std::printf("round trip, f(x) = x + 1, packed exports: %8.1f ns = %6.1fx direct call\n", bytes,
                bytes / direct_ns);
  }
  if (fields > 0) {
    std::printf("round trip, f(x) = x + 1, field exports:  %8.1f ns = %6.1fx direct call\n", fields,
                fields / direct_ns);
  }
  if (scalars > 0) {
    std::printf("round trip, f(x) = x + 1, one field import: %6.1f ns = %6.1fx direct call\n", scalars,
                scalars / direct_ns);
  }
  if (bytes > 0 && fields > 0) {
    std::printf("field road / byte road, f(x) = x + 1: %.2f\n", fields / bytes);
  }
  if (bytes > 0 && scalars > 0) {
    std::printf("field road in one import / byte road, f(x) = x + 1: %.2f\n", scalars / bytes);
  }
}

}  // namespace field_road_bench
