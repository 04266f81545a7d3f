/*
 * Turns an enclosure of omega into rows of interval quotients for the sine and cosine series, and
 * folds six magnitudes into one error bound. Both parts are stateless and lean on the same
 * interval helpers for rounding. HarmonicTable::prepare stores the rows.
 */
#include "dsp-core/periodic/harmonic_ratio.hpp"

#include "base/check.hpp"

namespace qz::dsp {

namespace harmonic {

std::vector<HarmonicRatioRow> ratio_rows(std::uint64_t count, const RealInterval& omega) {
  std::vector<HarmonicRatioRow> rows;
  // Tested before the cast, which could cut a 64-bit count short where size_t is narrower.
  QZ_CHECK(count <= rows.max_size(), "harmonic ratio table: allocation size overflow");
  rows.reserve(static_cast<std::size_t>(count));
  for (std::uint64_t k = 1; k <= count; ++k) {
    HarmonicRatioRow row;
    const RealInterval kw = interval::mul(RealInterval::point(static_cast<double>(k)), omega);
    row[0] = kw;
    const RealInterval square = interval::mul(kw, kw);
    for (std::size_t n = 0; n < kRatioDivisors.size(); ++n) {
      // Slot 0 is taken by k omega, so row[3] is the square over 12, that is 3 * 4.
      row[n + 1] = interval::div(square, RealInterval::point(kRatioDivisors[n]));
    }
    rows.push_back(row);
  }
  return rows;
}

}  // namespace harmonic

namespace bernstein {

namespace {
// A zero factor gives an exact 0, even against infinity, where the plain product would be NaN.
double mul_up(double x, double y) noexcept { return (x == 0.0 || y == 0.0) ? 0.0 : interval::step_up(x * y); }
double add_up(double x, double y) noexcept {
  if (x == 0.0) return y;
  if (y == 0.0) return x;
  return interval::step_up(x + y);
}
}  // namespace

// Computes e a + f (s + g (a + s)) + 2^-1067, where s = 2^-49 a + 2^-1069 + b c and g grows with
// d. Nothing is subtracted, so stepping up each partial result keeps the total an upper bound.
double moment_error_radius(double a, double b, double c, double d, double e, double f) noexcept {
  constexpr double k2m49 = 0x1p-49;
  constexpr double k2m1069 = 0x1p-1069;
  constexpr double k2m47 = 0x1p-47;
  constexpr double kJustAbove2m47 = 0x1p-47 + 0x1p-99;
  constexpr double k2m1067 = 0x1p-1067;
  const double s = add_up(add_up(mul_up(a, k2m49), k2m1069), mul_up(b, c));
  const double u = add_up(mul_up(d, 14.0), kJustAbove2m47);
  const double g = add_up(u, mul_up(add_up(1.0, u), k2m47));
  const double p = mul_up(e, a);
  const double q = add_up(a, s);
  const double r = mul_up(g, q);
  const double ss = add_up(s, r);
  const double t = mul_up(f, ss);
  return add_up(add_up(p, t), k2m1067);
}

}  // namespace bernstein
}  // namespace qz::dsp
