#pragma once
// Outward-rounded binary64 interval arithmetic.
//
// Every certified computation of the synthesizer works on RealInterval values
// that are guaranteed to contain the exact real result. The rounding mode is
// never switched: each operation rounds to nearest and then steps the lower
// bound one unit in the last place down and the upper bound one up, also
// when the rounded result happens to be exact. Invalid results (a NaN, an
// empty interval, a division by an interval touching zero) become the whole
// line, so that a failure shows up later as a non-finite bound; callers test
// finiteness and turn that into their own empty result.
//
// All functions are pure, allocate nothing and never touch the floating-point
// environment. The build uses -ffp-contract=off so that no multiply-add is
// fused behind our back.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

namespace qz::dsp {

struct RealInterval {
  double lower = 0.0;
  double upper = 0.0;

  // The point of x; the point of a NaN is the whole line.
  static constexpr RealInterval point(double x) noexcept;
  static constexpr RealInterval whole() noexcept {
    return {-std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity()};
  }

  friend constexpr bool operator==(const RealInterval&, const RealInterval&) = default;
};

namespace interval {

inline constexpr double kSmallestSubnormal = std::numeric_limits<double>::denorm_min();

// IEEE nextDown: -inf stays, either zero becomes the negative smallest
// subnormal, +inf becomes the largest finite value.
constexpr double step_down(double x) noexcept {
  if (x != x || x == -std::numeric_limits<double>::infinity()) return x;
  if (x == 0.0) return -kSmallestSubnormal;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits - 1 : bits + 1);
}

// IEEE nextUp, the mirror of step_down.
constexpr double step_up(double x) noexcept {
  if (x != x || x == std::numeric_limits<double>::infinity()) return x;
  if (x == 0.0) return kSmallestSubnormal;
  const auto bits = std::bit_cast<std::uint64_t>(x);
  return std::bit_cast<double>(x > 0.0 ? bits + 1 : bits - 1);
}

constexpr bool is_zero(const RealInterval& x) noexcept { return x.lower == 0.0 && x.upper == 0.0; }

constexpr bool is_finite(const RealInterval& x) noexcept {
  constexpr double kMax = std::numeric_limits<double>::max();
  // Written as comparisons so that it stays constexpr; NaN fails both.
  return x.lower >= -kMax && x.lower <= kMax && x.upper >= -kMax && x.upper <= kMax;
}

// Finite and ordered.
constexpr bool is_proper(const RealInterval& x) noexcept { return is_finite(x) && x.lower <= x.upper; }

constexpr RealInterval outward(double lo, double hi) noexcept {
  if (!(hi >= lo)) return RealInterval::whole();
  return {step_down(lo), step_up(hi)};
}

constexpr RealInterval add(const RealInterval& x, const RealInterval& y) noexcept {
  return outward(x.lower + y.lower, x.upper + y.upper);
}

constexpr RealInterval sub(const RealInterval& x, const RealInterval& y) noexcept {
  return outward(x.lower - y.upper, x.upper - y.lower);
}

namespace detail {
constexpr bool any_nan(double a, double b, double c, double d) noexcept { return a != a || b != b || c != c || d != d; }
constexpr double min4(double a, double b, double c, double d) noexcept {
  double m = a;
  if (b < m) m = b;
  if (c < m) m = c;
  if (d < m) m = d;
  return m;
}
constexpr double max4(double a, double b, double c, double d) noexcept {
  double m = a;
  if (b > m) m = b;
  if (c > m) m = c;
  if (d > m) m = d;
  return m;
}
// The outward hull of the four bound combinations; a NaN gives the whole line.
constexpr RealInterval hull4(double ac, double ad, double bd, double bc) noexcept {
  if (any_nan(ac, ad, bd, bc)) return RealInterval::whole();
  return {step_down(min4(ac, ad, bd, bc)), step_up(max4(ac, ad, bd, bc))};
}
}  // namespace detail

constexpr RealInterval mul(const RealInterval& x, const RealInterval& y) noexcept {
  return detail::hull4(x.lower * y.lower, x.lower * y.upper, x.upper * y.upper, x.upper * y.lower);
}

constexpr RealInterval div(const RealInterval& x, const RealInterval& y) noexcept {
  if (y.lower <= 0.0 && y.upper >= 0.0) return RealInterval::whole();
  return detail::hull4(x.lower / y.lower, x.lower / y.upper, x.upper / y.upper, x.upper / y.lower);
}

// Sums that accumulate many terms use this form, so that exactly-zero terms
// neither widen the sum nor cost an operation.
constexpr RealInterval add_skip_zero(const RealInterval& x, const RealInterval& y) noexcept {
  if (is_zero(x)) return y;
  if (is_zero(y)) return x;
  return add(x, y);
}

constexpr RealInterval mul_skip_zero(const RealInterval& x, const RealInterval& y) noexcept {
  if (is_zero(x) || is_zero(y)) return {0.0, 0.0};
  return mul(x, y);
}

// Product of two factors meant to lie in [0, +inf): clamped at 0 from below.
// A NaN product (0 x inf) gives [0, +inf], never a reversed interval: a
// reversed [+inf, 0] would read as a zero factor in the next product and
// hide the failure behind a finite result.
constexpr RealInterval product_nonnegative(const RealInterval& x, const RealInterval& y) noexcept {
  if (x.upper == 0.0 || y.upper == 0.0) return {0.0, 0.0};
  const double ac = x.lower * y.lower;
  const double ad = x.lower * y.upper;
  const double bd = x.upper * y.upper;
  const double bc = x.upper * y.lower;
  if (detail::any_nan(ac, ad, bd, bc)) return {0.0, std::numeric_limits<double>::infinity()};
  const double lo = step_down(detail::min4(ac, ad, bd, bc));
  const double hi = step_up(detail::max4(ac, ad, bd, bc));
  return {lo > 0.0 ? lo : 0.0, hi > 0.0 ? hi : 0.0};
}

struct MidpointRadius {
  double midpoint = 0.0;
  double radius = 0.0;
};

// Every value of [lower, upper] lies within radius of midpoint.
constexpr MidpointRadius midpoint_radius(double lower, double upper) noexcept {
  const double m = 0.5 * upper + lower * 0.5;
  const double e = sub(RealInterval::point(m), RealInterval::point(lower)).upper;
  const double f = sub(RealInterval::point(upper), RealInterval::point(m)).upper;
  return {m, (e != e || f > e) ? f : e};
}

// The largest absolute value the interval contains; exact (negation only).
constexpr double magnitude(const RealInterval& x) noexcept {
  if (x.lower >= 0.0) return x.upper;
  if (x.upper <= 0.0) return -x.lower;
  const double neg = -x.lower;
  if (neg != neg) return x.upper;
  return neg > x.upper ? neg : x.upper;
}

constexpr RealInterval abs(const RealInterval& x) noexcept {
  if (x.lower >= 0.0) return x;
  if (x.upper <= 0.0) return {-x.upper, -x.lower};
  const double neg = -x.lower;
  const double top = (neg != neg) ? x.upper : (neg > x.upper ? neg : x.upper);
  return {0.0, top};
}

// Each bound raised to 0 and then lowered to 1; a NaN bound stays NaN so that
// the finiteness test that follows still sees it.
constexpr RealInterval clamp_unit(const RealInterval& x) noexcept {
  RealInterval r = x;
  if (r.lower < 0.0) r.lower = 0.0;
  if (r.lower > 1.0) r.lower = 1.0;
  if (r.upper < 0.0) r.upper = 0.0;
  if (r.upper > 1.0) r.upper = 1.0;
  return r;
}

using Row8 = std::array<RealInterval, 8>;

constexpr Row8 scale_all(const Row8& c, const RealInterval& s) noexcept {
  Row8 out{};
  for (std::size_t k = 0; k < 8; ++k) out[k] = mul_skip_zero(s, c[k]);
  return out;
}

[[nodiscard]] constexpr std::optional<Row8> check_finite(const Row8& c) noexcept {
  for (const auto& x : c) {
    if (!is_finite(x)) return std::nullopt;
  }
  return c;
}

// The smaller lower and the larger upper bound; a NaN running bound is
// replaced by the other operand's bound.
constexpr RealInterval unite(const RealInterval& acc, const RealInterval& e) noexcept {
  RealInterval r = acc;
  if (r.lower != r.lower || e.lower < r.lower) r.lower = e.lower;
  if (r.upper != r.upper || e.upper > r.upper) r.upper = e.upper;
  return r;
}

}  // namespace interval

constexpr RealInterval RealInterval::point(double x) noexcept {
  if (x != x) return whole();
  return {x, x};
}

}  // namespace qz::dsp
