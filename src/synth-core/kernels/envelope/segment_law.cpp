#include "synth-core/kernels/envelope/segment_law.hpp"

#include <cmath>
#include <limits>

namespace qz::synth {

namespace dd {

double round_scaled(Dd x) noexcept {
  if (x.hi < 0.0) x = neg(x);
  const double whole = std::floor(x.hi);
  const double part = x.hi - whole;  // exact below 2^52
  // 0.5 lies on hi's grid and |lo| is below one of its steps, so lo only
  // decides when hi sits exactly halfway.
  if (part > 0.5) return whole + 1.0;
  if (part < 0.5) return whole;
  if (x.lo > 0.0) return whole + 1.0;
  if (x.lo < 0.0) return whole;
  return std::fmod(whole, 2.0) == 0.0 ? whole : whole + 1.0;
}

double unscale(Dd scaled) noexcept {
  if (std::fabs(scaled.hi) > 0x1p-510) return to_f64(scaled) * 0x1p-512;
  // Subnormal: the magnitude in units of 2^-1074, rounded once.
  const Dd units{scaled.hi * 0x1p562, scaled.lo * 0x1p562};
  const double m = round_scaled(units);
  const double magnitude = std::ldexp(m, -1074);
  return std::signbit(scaled.hi) ? -magnitude : magnitude;
}

}  // namespace dd

namespace {

// phi(x) = expm1(x) / x, phi(0) = 1.
double phi(double x) noexcept { return x == 0.0 ? 1.0 : std::expm1(x) / x; }

dd::Dd from_u64(std::uint64_t v) noexcept {
  // Both 32-bit halves are exact in binary64; their two-sum is v exactly.
  const double upper = static_cast<double>(v >> 32) * 0x1p32;
  const double lower = static_cast<double>(v & 0xFFFFFFFFu);
  return dd::two_sum(upper, lower);
}

}  // namespace

SegmentLaw SegmentLaw::prepare(double start, double target, std::uint64_t length, double curve) noexcept {
  SegmentLaw law;
  law.start = start;
  law.target = target;
  law.length = length == 0 ? 1 : length;
  law.curve = curve;
  const double big_n = static_cast<double>(law.length);
  law.growth = std::expm1(curve / big_n);
  law.step = (1.0 / big_n) * phi(curve / big_n) / phi(curve);
  if (std::fabs(curve) <= kSmallCurve) {
    // t[j] = k^j / (j + 1)!, built by multiplying by k and dividing by j + 1.
    std::array<dd::Dd, 14> t{};
    t[0] = dd::from(1.0);
    for (std::size_t j = 1; j < t.size(); ++j) {
      t[j] = dd::div(dd::mul_f64(t[j - 1], curve), dd::from(static_cast<double>(j + 1)));
    }
    dd::Dd big_phi{};
    for (std::size_t j = t.size(); j-- > 0;) big_phi = dd::add(big_phi, t[j]);
    // c_m = (sum of k^(j-1) / (j+1)! for j = m+1..12) / Phi, tails from the top.
    dd::Dd tail{};
    for (std::size_t m = law.small_curve.size(); m-- > 0;) {
      const std::size_t j = m + 1;
      tail = dd::add(tail, dd::div(t[j - 1], dd::from(static_cast<double>(j + 1))));
      law.small_curve[m] = dd::div(tail, big_phi);
    }
  }
  return law;
}

double SegmentLaw::next() noexcept {
  if (n != std::numeric_limits<std::uint64_t>::max()) ++n;
  if (n >= length) return target;
  if (start == target) return target;
  const dd::Dd s = dd::two_prod(start, 0x1p512);
  const dd::Dd t = dd::two_prod(target, 0x1p512);
  const dd::Dd span = dd::sub(t, s);
  if (std::fabs(curve) > kSmallCurve) {
    accumulator = dd::add_f64(dd::add(accumulator, dd::mul_f64(accumulator, growth)), step);
    if (accumulator.hi > 1.0 || (accumulator.hi == 1.0 && accumulator.lo >= 0.0)) return target;
    if (accumulator.hi < 0.0 || (accumulator.hi == 0.0 && accumulator.lo <= 0.0)) return start;
    return dd::unscale(dd::add(s, dd::mul(span, accumulator)));
  }
  const dd::Dd done = from_u64(n);
  const dd::Dd left = from_u64(length - n);
  const dd::Dd whole = from_u64(length);
  const dd::Dd x = dd::div(done, whole);
  const dd::Dd one_minus_x = dd::div(left, whole);
  const dd::Dd straight = dd::div(dd::add(dd::mul(s, left), dd::mul(t, done)), whole);
  dd::Dd p = small_curve[11];
  for (std::size_t m = 11; m-- > 0;) p = dd::add(dd::mul(p, x), small_curve[m]);
  const dd::Dd bend = dd::mul(dd::mul(dd::mul_f64(span, curve), dd::mul(x, one_minus_x)), p);
  return dd::unscale(dd::sub(straight, bend));
}

}  // namespace qz::synth
