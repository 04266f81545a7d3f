#pragma once
// Test-only probe of the vector registers' state. Baseline (SSE) code run
// while the upper halves of the vector registers are in use is many times
// slower on some processors, so vector kernels must leave them clear.

#include <cpuid.h>

#include <cstdint>
#include <optional>

namespace qz::base::testing {

// Whether the upper halves of the vector registers are in use (xgetbv's
// in-use word, bit 2); nullopt where the processor cannot say, and in
// sanitizer builds, whose runtimes run their own vector code between ours
// and whose code differs from the shipped builds'.
inline std::optional<bool> upper_halves_in_use() noexcept {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return std::nullopt;
#else
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0 || (c & bit_OSXSAVE) == 0 || (c & bit_AVX) == 0) return std::nullopt;
  if (__get_cpuid_count(0xD, 1, &a, &b, &c, &d) == 0 || (a & 4u) == 0) return std::nullopt;
  std::uint32_t low = 0, high = 0;
  asm volatile("xgetbv" : "=a"(low), "=d"(high) : "c"(1) : "memory");
  return (low & 4u) != 0;
#endif
}

}  // namespace qz::base::testing
