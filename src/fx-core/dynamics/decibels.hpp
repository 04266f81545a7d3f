#pragma once
// Decibels to a binary32 gain, exactly float(pow(10, db / 20)), at about a
// third of pow's cost: the gain computers take one a frame.
//
// With t = db / 20 and |t| <= 300, exp(t ln 10) in binary64 is within
// 2^-42 (relative) of 10^t (the product's roundings, at most 691 x 2^-52,
// dominate exp's own half ulp), and pow is within an ulp of 10^t. When both ends of d (1 -+ 2^-40)
// round to the same binary32 value, that value is the rounding of everything
// between them, pow's result included; otherwise (about one input in 2^15)
// pow itself decides.

#include <cmath>

namespace qz::fx {

[[nodiscard]] inline float decibels_to_gain(double db) noexcept {
  constexpr double kLn10 = 2.302585092994046;
  constexpr double kMargin = 0x1p-40;
  const double t = db / 20.0;
  if (std::fabs(t) <= 300.0) {
    const double d = std::exp(t * kLn10);
    const auto below = static_cast<float>(d * (1.0 - kMargin));
    const auto above = static_cast<float>(d * (1.0 + kMargin));
    if (below == above) return below;
  }
  return static_cast<float>(std::pow(10.0, t));
}

}  // namespace qz::fx
