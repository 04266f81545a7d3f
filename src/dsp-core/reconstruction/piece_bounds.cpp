/*
 * Sums the absolute coefficients of each piece, weighted by their power for the slope, and keeps
 * the largest sums of the run. This bounds the polynomial because |x^k| <= 1 on the interval.
 */
#include "dsp-core/reconstruction/piece_bounds.hpp"

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>

namespace qz::dsp::PolynomialPieces {

namespace {

constexpr double kInf = std::numeric_limits<double>::infinity();

// One step up for the non-negative values summed here.
double up(double v) noexcept {
  // Adding 1 to the bits of infinity would give a NaN, and to those of -0.0 a negative number, so
  // both are handled before the cast.
  if (v == kInf) return v;
  if (v == 0.0) return std::numeric_limits<double>::denorm_min();
  return std::bit_cast<double>(std::bit_cast<std::uint64_t>(v) + 1);
}

}  // namespace

PieceBounds coefficient_bounds(std::span<const std::array<double, 8>> pieces) noexcept {
  if (pieces.empty()) return {kInf, kInf};
  PieceBounds out;
  for (const auto& c : pieces) {
    for (const double v : c) {
      if (!std::isfinite(v)) return {kInf, kInf};
    }
    double s = std::fabs(c[0]);
    for (std::size_t k = 1; k < 8; ++k) {
      // The first non-zero coefficient is copied without a step, so a lone coefficient of 1 gives
      // exactly 1.
      if (s == 0.0) {
        s = std::fabs(c[k]);
      } else if (c[k] != 0.0) {
        s = up(s + std::fabs(c[k]));
      }
    }
    double d = c[1] == 0.0 ? 0.0 : up(std::fabs(c[1]));
    for (std::size_t k = 2; k < 8; ++k) {
      if (c[k] == 0.0) continue;
      // The product can round down or overflow: 7 * 1e308 becomes infinity, which up keeps.
      const double t = up(static_cast<double>(k) * std::fabs(c[k]));
      d = d == 0.0 ? t : up(d + t);
    }
    if (s > out.magnitude) out.magnitude = s;
    if (d > out.slope) out.slope = d;
  }
  return out;
}

}  // namespace qz::dsp::PolynomialPieces
