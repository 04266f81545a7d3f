#pragma once
// Small rules the studio processors share: when a parameter counts as
// changed, how decaying states reach exact zero, and the NaN-tolerant
// larger of two levels.

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qz::fx::studio {

// Any difference of bits, to or from NaN included, is a change.
[[nodiscard]] inline bool differs(double a, double b) noexcept {
  return std::bit_cast<std::uint64_t>(a) != std::bit_cast<std::uint64_t>(b);
}

// Zero and subnormal states are stored as +0.
[[nodiscard]] inline float flushed(float x) noexcept {
  return std::fabs(x) < std::numeric_limits<float>::min() ? 0.0f : x;
}
[[nodiscard]] inline double flushed(double x) noexcept {
  return std::fabs(x) < std::numeric_limits<double>::min() ? 0.0 : x;
}

// The larger value; a NaN left value takes the right one.
[[nodiscard]] inline float larger(float left, float right) noexcept {
  return std::isnan(left) ? right : std::max(left, right);
}

// 10^(db / 20).
[[nodiscard]] inline double db_to_gain(double db) noexcept { return std::pow(10.0, db / 20.0); }

}  // namespace qz::fx::studio
