#pragma once
// The exact integer table behind the reconstruction prefilter: the pieces
// of the degree-7 cardinal B-spline (support [0, 8]) in Bernstein form,
// times 7! = 5040. Both the binary64 taps and their enclosures are derived
// from these integers, so the two tables come from identical exact values.
// Built only while a program's prefilter tables are prepared.

#include <array>
#include <cstdint>

namespace qz::synth {

inline constexpr std::int64_t kPrefilterKernelDenominator = 5040;

struct PrefilterKernelNumerators {
  // Row i: the piece on [7 - i, 8 - i]; column j: 5040 times its j-th
  // Bernstein coefficient in x - (7 - i).
  std::array<std::array<std::int64_t, 8>, 8> entries{};

  friend bool operator==(const PrefilterKernelNumerators&, const PrefilterKernelNumerators&) = default;
};

namespace prefilter_kernel {

// Computed in exact integers and checked (non-negative, centrosymmetric,
// every column summing to 5040); a failed check stops the program.
PrefilterKernelNumerators exact_coefficients() noexcept;

}  // namespace prefilter_kernel
}  // namespace qz::synth
