// The field road's round trip for a generic call, beside the byte road's
// round trip for the same call, and the summary lines that compare them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace field_road_bench {

// The function both roads call; the benchmark's Python module defines it.
inline constexpr const char* kIncrementSource = "def f(x):\n    return x + 1\n";

// The module object that holds f, and the id that every request of both
// roads carries (the byte road's benchmarks also send one id throughout).
void use_model(std::uint64_t model_id, std::uint64_t request_id);

// Prints both roads' medians and the field road's over the byte road's;
// `median_ns` answers 0 for a benchmark that did not run.
void report(const std::function<double(const std::string&)>& median_ns, double direct_ns);

// The byte road: one packed call each way, as the package moves a message.
// With `answer`, also keeps the answer's bytes, to be checked outside the
// timed loop.
void packed_round_trip(const std::vector<std::uint64_t>& words, unsigned int size, std::string* answer);

}  // namespace field_road_bench
