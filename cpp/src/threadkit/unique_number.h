// A lock-free counter handing out 32-bit numbers: 1, 2, ... 4294967295, then
// 0 and on again.
//
// Thread safety: get_id may be called from any thread at any time; every call
// returns a different number until the counter wraps.
// Construction is constant initialisation, so an instance that is static
// data is ready before any code of the library runs.
#pragma once

#include <atomic>
#include <cstdint>

class unique_number {
 public:
  constexpr unique_number() noexcept = default;
  // Starts as if last_issued had just been handed out.
  constexpr explicit unique_number(std::uint32_t last_issued) noexcept : counter(last_issued) {}
  unique_number(const unique_number&) = delete;
  unique_number& operator=(const unique_number&) = delete;

  std::uint32_t get_id() noexcept { return counter.fetch_add(1, std::memory_order_seq_cst) + 1; }

 private:
  std::atomic<std::uint32_t> counter{0};
};
