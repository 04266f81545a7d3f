/*
 * Computes enclosures of sine and cosine for phases counted in turns, given as an integer fraction
 * or as a range of doubles. Both routes split the phase into its nearest quarter turn and a
 * remainder of at most an eighth of a turn. A zero remainder takes exact table values; otherwise
 * the remainder is turned into radians, summed as a series and rotated into its quadrant. Rounding
 * has to go outward at each inexact step, or the result could miss the true value. An empty
 * optional from the series is passed on to the caller.
 */
#include "dsp-core/spectral_proof/trig.hpp"

#include <cmath>

namespace qz::dsp::trig {

namespace {

// 128-bit integers keep the quarter-turn reduction exact for every 64-bit
// numerator and denominator.
__extension__ typedef __int128 I128;
// The largest intermediate is 8 * r + d with r < d < 2^64, which needs up to 68 bits.
__extension__ typedef unsigned __int128 U128;

// The ends trade places: [1, 2] becomes [-2, -1]. Changing a sign is exact, so no outward step is
// needed.
RealInterval neg(const RealInterval& x) noexcept { return {-x.upper, -x.lower}; }

// Cutting to [-1, 1] loses nothing, because sine and cosine never leave that range. Both ends are
// tested against both limits so that an interval wholly outside collapses to a point instead of
// becoming reversed.
RealInterval clamp_signed_unit(const RealInterval& x) noexcept {
  RealInterval r = x;
  if (r.lower < -1.0) r.lower = -1.0;
  if (r.lower > 1.0) r.lower = 1.0;
  if (r.upper < -1.0) r.upper = -1.0;
  if (r.upper > 1.0) r.upper = 1.0;
  return r;
}

// A 64-bit integer value as an interval: exact up to 2^53, one step wider
// on each side above.
RealInterval integer_interval(U128 magnitude, bool negative) noexcept {
  const auto v = static_cast<double>(magnitude);
  RealInterval r{v, v};
  if (magnitude > (static_cast<U128>(1) << 53)) r = {interval::step_down(v), interval::step_up(v)};
  return negative ? neg(r) : r;
}

// r in [0, d): the phase r / d turns.
std::optional<SinCos> enclose_reduced(U128 r, U128 d) noexcept {
  // For r / d = 5/12, q = (40 + 12) / 24 = 2 and e = 20 - 24 = -4: two quarter turns less 4/12 of
  // one. In general 4r/d = q + e/d with |e| <= d/2, so the series argument stays near pi/4 or
  // below. Close to a full turn q reaches 4, as for 11/12, and q % 4 brings it back to quadrant 0.
  const U128 q = (8 * r + d) / (2 * d);  // nearest quarter turn
  const I128 e = static_cast<I128>(4 * r) - static_cast<I128>(q * d);
  const auto quadrant = static_cast<std::uint32_t>(q % 4);
  if (e == 0) {
    static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
    static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
    return SinCos{RealInterval::point(kSin[quadrant]), RealInterval::point(kCos[quadrant])};
  }
  const RealInterval t = integer_interval(static_cast<U128>(e < 0 ? -e : e), e < 0);
  const RealInterval dd = integer_interval(d, false);
  const RealInterval& pi = pi_enclosure();
  const RealInterval half_pi{interval::step_down(pi.lower * 0.5), interval::step_up(pi.upper * 0.5)};
  const RealInterval x = interval::mul(interval::div(t, dd), half_pi);
  const auto series = sincos_series(x);
  if (!series) return std::nullopt;
  return rotate_quadrant(*series, quadrant);
}

}  // namespace

const RealInterval& pi_enclosure() noexcept {
  // The literal converts to the double nearest to pi, which lies below it, so a single step up
  // gives a valid upper bound.
  static const RealInterval pi{3.141592653589793, interval::step_up(3.141592653589793)};
  return pi;
}

std::optional<SinCos> sincos_series(const RealInterval& x) noexcept {
  // x^2 over the magnitude range of x (a square: its lower bound is raised
  // to 0). The square is never clamped from above, which would make it miss
  // x^2; arguments beyond 2 radians are refused instead. Up to there the
  // terms fall fast and the first omitted one bounds the alternating tail.
  const RealInterval a = interval::abs(x);
  // Outward rounding can push the lower bound of a square near zero below zero.
  RealInterval x2 = interval::mul(a, a);
  if (x2.lower < 0.0) x2.lower = 0.0;
  if (!interval::is_proper(x2) || x2.upper > 4.0) return std::nullopt;
  RealInterval sine_sum = x, cosine_sum{1.0, 1.0};
  RealInterval sine_term = x, cosine_term{1.0, 1.0};
  // Each pass multiplies by -x^2 and the next two factorial factors: i = 3 gives -x^3/3! and
  // -x^2/2!, and i = 31 ends with the terms in x^31 and x^30.
  for (int i = 3; i <= 31; i += 2) {
    const auto di = static_cast<double>(i);
    sine_term = neg(interval::div(interval::mul(sine_term, x2), RealInterval::point(di * (di - 1.0))));
    cosine_term = neg(interval::div(interval::mul(cosine_term, x2), RealInterval::point((di - 1.0) * (di - 2.0))));
    sine_sum = interval::add(sine_sum, sine_term);
    cosine_sum = interval::add(cosine_sum, cosine_term);
    if (!interval::is_proper(sine_term) || !interval::is_proper(cosine_term) || !interval::is_proper(sine_sum) ||
        !interval::is_proper(cosine_sum)) {
      return std::nullopt;
    }
  }
  // The first omitted terms, those i = 33 would give: 33 * 32 = 1056 and 32 * 31 = 992. Changing
  // the loop's end means changing both divisors.
  const double rs = interval::magnitude(interval::div(interval::mul(sine_term, x2), RealInterval::point(1056.0)));
  const double rc = interval::magnitude(interval::div(interval::mul(cosine_term, x2), RealInterval::point(992.0)));
  // Written as negated comparisons so that a NaN is refused too.
  if (!(rs >= 0.0) || !std::isfinite(rs) || !(rc >= 0.0) || !std::isfinite(rc)) return std::nullopt;
  return SinCos{clamp_signed_unit(interval::add(sine_sum, {-rs, rs})),
                clamp_signed_unit(interval::add(cosine_sum, {-rc, rc}))};
}

// A quarter turn maps (sin, cos) to (cos, -sin). Starting from phase 0, (0, 1), q = 3 gives (-1,
// 0), the values at three quarters of a turn.
SinCos rotate_quadrant(const SinCos& v, std::uint32_t q) noexcept {
  switch (q % 4) {
    case 0: return v;
    case 1: return {v.cosine, neg(v.sine)};
    case 2: return {neg(v.sine), neg(v.cosine)};
    default: return {neg(v.cosine), v.sine};
  }
}

std::optional<SinCos> enclose_sincos_rational(std::int64_t n, std::uint64_t d) noexcept {
  if (d == 0) return std::nullopt;
  // The remainder takes the sign of n, so -1 % 4 is -1 and becomes 3 below. The 128-bit casts keep
  // a d above 2^63 - 1 positive.
  I128 r = static_cast<I128>(n) % static_cast<I128>(d);
  if (r < 0) r += static_cast<I128>(d);
  return enclose_reduced(static_cast<U128>(r), d);
}

RealInterval two_pi() noexcept {
  const RealInterval& pi = pi_enclosure();
  return {interval::step_down(pi.lower * 2.0), interval::step_up(pi.upper * 2.0)};
}

std::optional<SinCos> enclose_sincos_turns(double a, double b) noexcept {
  if (!std::isfinite(a) || !std::isfinite(b)) return std::nullopt;
  // Removing the whole turns is exact in binary and keeps the sign of a. For a = -0.3, 4f = -1.2
  // gives q = -1, e = -0.25 and quadrant 3, leaving -0.05 turns for the series.
  const double f = a - std::trunc(a);
  const double q4 = std::round(4.0 * f);  // half away from zero; |4 f| < 4
  const auto q = static_cast<std::int32_t>(q4);
  const double e = static_cast<double>(q) / 4.0;
  const auto quadrant = static_cast<std::uint32_t>(((q % 4) + 4) % 4);
  SinCos v;
  if (f == e) {
    static constexpr double kCos[4] = {1.0, 0.0, -1.0, 0.0};
    static constexpr double kSin[4] = {0.0, 1.0, 0.0, -1.0};
    v = {RealInterval::point(kSin[quadrant]), RealInterval::point(kCos[quadrant])};
  } else {
    const RealInterval x = interval::mul(interval::sub(RealInterval::point(f), RealInterval::point(e)), two_pi());
    const auto series = sincos_series(x);
    if (!series) return std::nullopt;
    v = rotate_quadrant(*series, quadrant);
  }
  if (b != a) {
    // Sine and cosine change by at most the angle moved, so widening the values at a by 2 pi w
    // covers the range up to b. The upper bound of b - a is used so that w is not too small.
    const double w = interval::sub(RealInterval::point(b), RealInterval::point(a)).upper;
    if (!std::isfinite(w) || w >= 0.25) return SinCos{{-1.0, 1.0}, {-1.0, 1.0}};
    const double spread = interval::mul(two_pi(), RealInterval::point(w)).upper;
    // A negative spread comes from b below a and is refused.
    if (!std::isfinite(spread) || !(spread >= 0.0)) return std::nullopt;
    v.sine = clamp_signed_unit(interval::add(v.sine, {-spread, spread}));
    v.cosine = clamp_signed_unit(interval::add(v.cosine, {-spread, spread}));
  }
  return v;
}

std::optional<SinCos> enclose_sincos_rational_unsigned(std::uint64_t n, std::uint64_t d) noexcept {
  if (d == 0) return std::nullopt;
  // The remainder meets the r < d precondition, and no sign repair is needed.
  return enclose_reduced(n % d, d);
}

}  // namespace qz::dsp::trig
