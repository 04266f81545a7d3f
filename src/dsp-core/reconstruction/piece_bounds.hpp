#pragma once
// Upper bounds of a run of degree-7 polynomial pieces and of their
// derivatives over |x| <= 1, stored beside each run's moment tree when the
// wavetable reconstruction tables are built. Rounded upward at every step;
// infinity when no finite bound exists.

#include <array>
#include <span>

namespace qz::dsp {

struct PieceBounds {
  double magnitude = 0.0;  // >= |p(x)| for every piece and |x| <= 1
  double slope = 0.0;      // >= |p'(x)|
  friend bool operator==(const PieceBounds&, const PieceBounds&) = default;
};

namespace PolynomialPieces {

// (infinity, infinity) for an empty run or any non-finite coefficient.
PieceBounds coefficient_bounds(std::span<const std::array<double, 8>> pieces) noexcept;

}  // namespace PolynomialPieces
}  // namespace qz::dsp
