// The field road's round trip for a generic call, beside the byte road's
// round trip for the same call, and the summary lines that compare them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace field_road_bench {

// The function both roads call; the benchmark's Python module defines it.
inline constexpr const char* kIncrementSource = "def f(x):\n    return x + 1\n";

// The module object that holds f, and the id that every request of both
// roads carries (the byte road's benchmarks also send one id throughout).
void use_model(std::uint64_t model_id, std::uint64_t request_id);

// Prints both roads' medians and the field road's over the byte road's;
// `median_ns` answers 0 for a benchmark that did not run.
void report(const std::function<double(const std::string&)>& median_ns, double direct_ns);

}  // namespace field_road_bench
