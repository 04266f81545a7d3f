#pragma once
// Small RealInterval helpers shared by the trigonometric and phase-rotation
// code: scaling by a point, negations, the checked forms (invariants: a
// failure stops the program), a point shifted by an interval and clamped to
// [-1, 1], and a clamped centre with an upward-rounded radius.

#include <cmath>
#include <utility>

#include "base/check.hpp"
#include "dsp-core/interval/real_interval.hpp"

namespace qz::dsp::interval {

// [a, b] c; [0, 0] for a zero interval or c = 0.
constexpr RealInterval scale(const RealInterval& x, double c) noexcept {
  if (is_zero(x) || c == 0.0) return {0.0, 0.0};
  const double p = x.lower * c, q = x.upper * c;
  if (p != p || q != q) return RealInterval::whole();
  return {step_down(p < q ? p : q), step_up(p < q ? q : p)};
}

// Exact for a finite ordered interval; otherwise the ordered negation
// stepped outward.
constexpr RealInterval neg(const RealInterval& x) noexcept {
  if (is_proper(x)) return {-x.upper, -x.lower};
  const double p = -x.upper, q = -x.lower;
  if (p != p || q != q) return RealInterval::whole();
  return {step_down(p < q ? p : q), step_up(p < q ? q : p)};
}

inline RealInterval checked(const RealInterval& x) noexcept {
  QZ_CHECK(is_proper(x), "interval [%g, %g] must be finite and ordered", x.lower, x.upper);
  return x;
}

inline RealInterval neg_checked(const RealInterval& x) noexcept {
  const RealInterval c = checked(x);
  return {-c.upper, -c.lower};
}

// [x, x] + p, both bounds clamped to [-1, 1].
constexpr RealInterval shift_clamped_unit(const RealInterval& p, double x) noexcept {
  RealInterval r = add(RealInterval::point(x), p);
  r.lower = r.lower < -1.0 ? -1.0 : (r.lower > 1.0 ? 1.0 : r.lower);
  r.upper = r.upper < -1.0 ? -1.0 : (r.upper > 1.0 ? 1.0 : r.upper);
  return r;
}

struct CenterRadius {
  double center = 0.0;
  double radius = 0.0;
};

// Needs a <= b. Every value of [a, b] lies within radius of center.
inline CenterRadius center_radius_clamped(double a, double b) noexcept {
  QZ_CHECK(a <= b, "min > max");
  double m = 0.5 * b + 0.5 * a;
  m = m < a ? a : (m > b ? b : m);
  const double left = m - a, right = b - m;
  const double l = left == 0.0 ? 0.0 : step_up(left);
  const double r = right == 0.0 ? 0.0 : step_up(right);
  return {m, l > r ? l : r};
}

}  // namespace qz::dsp::interval
