#include "filter-core/elementary/exponential.hpp"

#include "filter-core/elementary/exponential_constants.hpp"

#include <bit>
#include <cmath>
#include <cstdint>

namespace qz::filter::elementary {

namespace constants {

namespace {
constexpr LaneConstant splat(double v) { return {{v, v, v, v}}; }
}  // namespace

// In the order of `Lane`.
const LaneConstant kLaneConstants[] = {
    splat(-0.0),    splat(-1.0),   splat(-2.0),   splat(-kWide),  splat(-kPrecision), splat(0.5),    splat(1.0),
    splat(2.0),     splat(kC10),   splat(kC11),   splat(kC12),    splat(kC13),        splat(kC14),   splat(kC3),
    splat(kC4),     splat(kC5),    splat(kC6),    splat(kC7),     splat(kC8),         splat(kC9),    splat(kHighest),
    splat(kInvLn2), splat(kLn2Hi), splat(kLn2Lo), splat(kLowest), splat(kPowerShift), splat(kShift), splat(kWide),
};

}  // namespace constants

namespace {

using namespace constants;

struct Reduced {
  double k;           // x = k ln 2 + r, k an integer
  double p_hi, p_lo;  // expm1 r in double-double
};

struct Pair {
  double hi, lo;
};

// Clamps as maxpd then minpd do: a NaN becomes the low bound (the callers
// return the NaN itself before they read the result).
double clamped(double x) noexcept {
  const double low = x > kLowest ? x : kLowest;
  return low < kHighest ? low : kHighest;
}

// 2^k for an integer k in [-1022, 1023], built from its exponent field.
double power_of_two(double k) noexcept {
  const double t = k + kPowerShift;
  return std::bit_cast<double>((std::bit_cast<std::uint64_t>(t) - std::bit_cast<std::uint64_t>(kShift)) << 52);
}

// x within [kLowest, kHighest].
Reduced reduce(double x) noexcept {
  const double t = std::fma(x, kInvLn2, kShift);
  const double k = t - kShift;
  const double r_hi = std::fma(-k, kLn2Hi, x);  // exact
  const double r = std::fma(-k, kLn2Lo, r_hi);
  const double dr = std::fma(-k, kLn2Lo, r_hi - r);  // what r lost
  const double h = r * r;
  const double h_lo = std::fma(r, r, -h);
  const double half_h = 0.5 * h;
  const double s0 = r + half_h;
  const double e0 = (r - s0) + half_h;
  // c(r) by Estrin's scheme: a shorter chain of dependent operations than
  // Horner's, at the same count.
  const double a0 = std::fma(kC4, r, kC3), a1 = std::fma(kC6, r, kC5), a2 = std::fma(kC8, r, kC7);
  const double a3 = std::fma(kC10, r, kC9), a4 = std::fma(kC12, r, kC11), a5 = std::fma(kC14, r, kC13);
  const double b0 = std::fma(a1, h, a0), b1 = std::fma(a3, h, a2), b2 = std::fma(a5, h, a4);
  const double h2 = h * h;
  const double h4 = h2 * h2;
  const double c = std::fma(b2, h4, std::fma(b1, h2, b0));
  const double hr = h * r;
  const double t1 = std::fma(dr, r, dr);  // dr e^r, to first order
  const double t2 = std::fma(0.5, h_lo, t1);
  const double t3 = std::fma(hr, c, t2);
  const double tail = e0 + t3;
  const double p_hi = s0 + tail;
  const double p_lo = (s0 - p_hi) + tail;
  return {k, p_hi, p_lo};
}

double exp_of(const Reduced& q) noexcept {
  const double y_hi = 1.0 + q.p_hi;
  const double y_lo = ((1.0 - y_hi) + q.p_hi) + q.p_lo;
  const double y = y_hi + y_lo;
  // Two factors, so that k from -1076 to 1024 scales without overflow on the
  // way and an underflowing result rounds once.
  const double k1 = std::floor(0.5 * q.k);
  const double k2 = q.k - k1;
  return (y * power_of_two(k1)) * power_of_two(k2);
}

// 2^k (1 + p) - 1 in double-double, for |k| <= kWide.
Pair expm1_pair(const Reduced& q) noexcept {
  const double s = power_of_two(q.k);
  const double a = s - 1.0;
  const double a_b = a - s;
  const double a_err = (s - (a - a_b)) + (-1.0 - a_b);
  const double b = s * q.p_hi;
  const double hi = a + b;
  const double hi_b = hi - a;
  const double lo = (a - (hi - hi_b)) + (b - hi_b);
  return {hi, lo + std::fma(s, q.p_lo, a_err)};
}

// tanh |v| = -E / (2 + E) with E = expm1(-2|v|), q the reduction of -2|v|.
double tanh_magnitude(const Reduced& q) noexcept {
  if (q.k < -kWide) return 1.0;
  const Pair e = expm1_pair(q);
  const double n_hi = -e.hi, n_lo = -e.lo;
  const double d_hi = 2.0 + e.hi;
  const double d_lo = ((2.0 - d_hi) + e.hi) + e.lo;
  // The reciprocal beside the quotient rather than after it: the correction
  // is below an ulp of the quotient, so its own rounding does not show.
  const double quotient = n_hi / d_hi;
  const double inverse = 1.0 / d_hi;
  const double rem = std::fma(-quotient, d_hi, n_hi);
  const double c = std::fma(-quotient, d_lo, rem + n_lo);
  return std::fma(c, inverse, quotient);
}

}  // namespace

double exp(double x) noexcept {
  if (x != x) return x + x;
  return exp_of(reduce(clamped(x)));
}

double expm1(double x) noexcept {
  if (x != x) return x + x;
  if (x == 0.0) return x;
  const Reduced q = reduce(clamped(x));
  if (q.k > kWide) return exp_of(q);
  if (q.k < -kWide) return -1.0;
  const Pair e = expm1_pair(q);
  return e.hi + e.lo;
}

double tanh(double x) noexcept {
  if (x != x) return x + x;
  return std::copysign(tanh_magnitude(reduce(clamped(-2.0 * std::fabs(x)))), x);
}

TanhDecay tanh_decay(double v) noexcept {
  const double x = -2.0 * std::fabs(v);
  if (v != v) return {v + v, x + x};
  const Reduced q = reduce(clamped(x));
  return {std::copysign(tanh_magnitude(q), v), exp_of(q)};
}

Lanes exp_lanes(const Lanes& x) noexcept {
  Lanes out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = exp(x[i]);
  return out;
}

Lanes expm1_lanes(const Lanes& x) noexcept {
  Lanes out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = expm1(x[i]);
  return out;
}

Lanes tanh_lanes(const Lanes& x) noexcept {
  Lanes out;
  for (std::size_t i = 0; i < 4; ++i) out[i] = tanh(x[i]);
  return out;
}

void tanh_decay_lanes(const Lanes& v, Lanes& tanh_out, Lanes& decay_out) noexcept {
  for (std::size_t i = 0; i < 4; ++i) {
    const TanhDecay t = tanh_decay(v[i]);
    tanh_out[i] = t.tanh;
    decay_out[i] = t.decay;
  }
}

}  // namespace qz::filter::elementary
