/*
 * Evaluates the kernel table as nested alternating sums in 64-bit integers, then checks the
 * finished table before returning it, so no rounding enters before the callers divide.
 */
#include "synth-core/phase_reconstruction/prefilter_kernel.hpp"

#include "base/check.hpp"

namespace qz::synth::prefilter_kernel {
namespace {

constexpr std::array<std::int64_t, 9> kBinomial8{1, 8, 28, 56, 70, 56, 28, 8, 1};

std::int64_t power(std::int64_t base, std::int64_t exponent) noexcept {
  std::int64_t result = 1;
  while (exponent > 0) {
    if ((exponent & 1) != 0) result *= base;
    base *= base;
    exponent >>= 1;
  }
  return result;
}

}  // namespace

PrefilterKernelNumerators exact_coefficients() noexcept {
  PrefilterKernelNumerators table;
  for (std::int64_t i = 0; i < 8; ++i) {
    for (std::int64_t j = 0; j < 8; ++j) {
      std::int64_t entry = 0;
      for (std::int64_t k = 0; k <= j; ++k) {
        // For each k, a is the sum over l of (-1)^l C(8, l) (i + 1 - l)^(7 - k), and the entry is
        // the sum over k of (-1)^k C(j, k) a. For i = 1, j = 1: 128 - 8 = 120, then 64 - 8 = 56,
        // giving 120 - 56 = 64.
        std::int64_t a = 0;
        for (std::int64_t l = 0; l <= i; ++l) {
          const std::int64_t term = kBinomial8[static_cast<std::size_t>(l)] * power(i + 1 - l, 7 - k);
          a += (l % 2 == 0) ? term : -term;
        }
        std::int64_t b = 1;
        // Builds C(j, k); each division is exact because b is C(j, m + 1) after step m.
        for (std::int64_t m = 0; m < k; ++m) {
          b *= j - m;
          b /= m + 1;
        }
        entry += (k % 2 == 0) ? b * a : -(b * a);
      }
      table.entries[static_cast<std::size_t>(i)][static_cast<std::size_t>(j)] = entry;
    }
  }
  for (std::size_t i = 0; i < 8; ++i) {
    for (std::size_t j = 0; j < 8; ++j) {
      const std::int64_t numerator = table.entries[i][j];
      QZ_CHECK(numerator >= 0, "assertion failed: *numerator >= 0");
      QZ_CHECK(numerator == table.entries[7 - i][7 - j], "prefilter kernel numerators are centrosymmetric");
    }
  }
  for (std::size_t j = 0; j < 8; ++j) {
    std::int64_t sum = 0;
    for (std::size_t i = 0; i < 8; ++i) sum += table.entries[i][j];
    QZ_CHECK(sum == kPrefilterKernelDenominator, "prefilter kernel column sums equal 5040");
  }
  return table;
}

}  // namespace qz::synth::prefilter_kernel
