/*
 * Computes the integral of a polynomial of degree up to three times a sine of linearly advancing
 * phase, by reducing it to four moments of one number, the swing D. There are two parallel paths.
 * The plain one runs from moments into linear and cubic; the interval one runs from
 * moments_enclosed into enclosed and yields bounds instead of an estimate. Both recentre the
 * polynomial on the midpoint of [a, b], and they share no mutable state, so calls may come in any
 * order.
 */
#include "synth-core/oscillatory/oscillatory_integral.hpp"

#include <cmath>

#include "dsp-core/spectral_proof/trig.hpp"
#include "synth-core/modular/compile/numeric.hpp"

namespace qz::synth::oscillatory_integral {

namespace {

namespace iv = dsp::interval;
using dsp::RealInterval;

// Rounded to binary64, so only the plain path may use it; enclosed takes an interval around 2 pi
// instead.
constexpr double kTwoPi = 6.283185307179586;

// Series of the moments in D^2 with a bound of everything left out: the
// terms fall by at least half from the 31st on for |D| <= 4.
constexpr int kSeriesTerms = 30;
constexpr double kSeriesLimit = 4.0;

// Takes the same angle twice, in radians for the powers of D and in turns for the sine and cosine.
// The caller must derive both from the same d and h.
std::optional<std::array<RealInterval, 4>> moments_enclosed(const RealInterval& swing, const RealInterval& turns) noexcept {
  const double magnitude = iv::magnitude(swing);
  if (!std::isfinite(magnitude)) return std::nullopt;
  std::array<RealInterval, 4> out;
  // The test uses the largest absolute value in the interval, so a swing that straddles the limit
  // goes to the closed forms and the series' tail bound holds for the whole interval.
  if (magnitude <= kSeriesLimit) {
    RealInterval d2 = iv::mul(iv::abs(swing), iv::abs(swing));
    // Outward rounding may push the lower end just under zero, which a square never reaches, so
    // clamping loses nothing.
    if (d2.lower < 0.0) d2.lower = 0.0;
    for (int k = 0; k < 4; ++k) {
      // Even k: sum_j (-1)^j D^(2j) / ((2j)! (k + 2j + 1));
      // odd k:  sum_j (-1)^j D^(2j+1) / ((2j+1)! (k + 2j + 2)).
      const bool odd = k % 2 == 1;
      RealInterval power = odd ? swing : RealInterval{1.0, 1.0};  // D^(2j) or D^(2j+1), over the factorial
      RealInterval sum{0.0, 0.0};
      for (int j = 0; j < kSeriesTerms; ++j) {
        if (j > 0) {
          // The products stay small integers (at most 60 * 61 = 3660), so the point interval is
          // exact.
          const double f1 = odd ? 2.0 * j : 2.0 * j - 1.0, f2 = odd ? 2.0 * j + 1.0 : 2.0 * j;
          power = iv::div(iv::mul(power, d2), RealInterval::point(f1 * f2));
        }
        const double tail = odd ? k + 2.0 * j + 2.0 : k + 2.0 * j + 1.0;
        RealInterval term = iv::div(power, RealInterval::point(tail));
        // Negating an interval swaps its ends.
        if (j % 2 == 1) term = {-term.upper, -term.lower};
        sum = iv::add_skip_zero(sum, term);
      }
      // The first term left out, doubled: a bound of the whole rest.
      const double j = kSeriesTerms;
      const double f1 = odd ? 2.0 * j : 2.0 * j - 1.0, f2 = odd ? 2.0 * j + 1.0 : 2.0 * j;
      const RealInterval next = iv::div(iv::mul(power, d2), RealInterval::point(f1 * f2));
      // After the loop, power belongs to j = 29, so next belongs to j = 30. Leaving out the
      // division by the tail factor only enlarges the bound. At |D| = 4 and even k the step into
      // it is 16 / (59 * 60), about 0.0045, well under the half that doubling needs.
      const double rest = iv::mul({2.0, 2.0}, RealInterval::point(iv::magnitude(next))).upper;
      out[static_cast<std::size_t>(k)] = iv::add(sum, {-rest, rest});
    }
  } else {
    // Closed forms; D is far from 0 here. sin D and cos D of D = 2 pi d h
    // radians are those of d h turns.
    const auto sc = dsp::trig::enclose_sincos_turns(turns.lower, turns.upper);
    if (!sc) return std::nullopt;
    const RealInterval s = sc->sine;
    const RealInterval c = sc->cosine;
    const RealInterval d1 = swing;
    const RealInterval d2 = iv::mul(d1, d1);
    const RealInterval d3 = iv::mul(d2, d1);
    out[0] = iv::div(s, d1);
    out[1] = iv::div(iv::sub(s, iv::mul(d1, c)), d2);
    out[2] = iv::div(iv::sub(iv::add(s, iv::div(iv::mul({2.0, 2.0}, c), d1)), iv::div(iv::mul({2.0, 2.0}, s), d2)), d1);
    out[3] = iv::div(
        iv::sub(iv::add(iv::sub(iv::div(iv::mul({3.0, 3.0}, s), d1), c), iv::div(iv::mul({6.0, 6.0}, c), d2)),
                iv::div(iv::mul({6.0, 6.0}, s), d3)),
        d1);
  }
  for (const auto& m : out) {
    if (!iv::is_proper(m)) return std::nullopt;
  }
  return out;
}

}  // namespace

Moments moments(double swing) noexcept {
  Moments m;
  const double d = swing;
  const double d2 = d * d;
  // Also covers D = 0, where the closed forms would divide zero by zero.
  if (std::fabs(d) < 0.125) {
    // 1 - D^2/6 + D^4/120 - ... through D^12, and 1/3 - D^2/30 + D^4/840 - ...
    constexpr double kM0[7] = {1.0, -1.0 / 6.0, 1.0 / 120.0, -1.0 / 5040.0, 1.0 / 362880.0, -1.0 / 39916800.0,
                               1.0 / 6227020800.0};
    constexpr double kM1[6] = {1.0 / 3.0, -1.0 / 30.0, 1.0 / 840.0, -1.0 / 45360.0, 1.0 / 3991680.0,
                               -1.0 / 518918400.0};
    double s0 = kM0[6];
    for (int k = 5; k >= 0; --k) s0 = s0 * d2 + kM0[k];
    double s1 = kM1[5];
    for (int k = 4; k >= 0; --k) s1 = s1 * d2 + kM1[k];
    m.m0 = s0;
    m.m1 = d * s1;
  } else {
    const double s = std::sin(d), c = std::cos(d);
    m.m0 = s / d;
    m.m1 = (s - d * c) / d2;
  }
  // The limit is higher than for M0 and M1 because M3 divides by up to D^4: 6 / D^4 is 96 at 0.5
  // but 24576 at 0.125, and rounding errors grow with it.
  if (std::fabs(d) < 0.5) {
    // Each term from the previous: times -D^2, over the two new factorial factors.
    double t2 = 1.0, t3 = d, s2 = 1.0 / 3.0, s3 = d / 5.0;
    for (int k = 1; k <= 8; ++k) {
      const double two_k = 2.0 * k;
      t2 = -t2 * d2 / ((two_k - 1.0) * two_k);
      t3 = -t3 * d2 / (two_k * (two_k + 1.0));
      s2 = s2 + t2 / (two_k + 3.0);
      s3 = s3 + t3 / (two_k + 5.0);
    }
    m.m2 = s2;
    m.m3 = s3;
  } else {
    const double s = std::sin(d), c = std::cos(d);
    m.m2 = (s + 2.0 * c / d - 2.0 * s / d2) / d;
    m.m3 = (-c + 3.0 * s / d + 6.0 * c / d2 - 6.0 * s / (d2 * d)) / d;
  }
  return m;
}

// The amplitude becomes its midpoint value plus a change over the half-width. With a = 0, b = 2, c
// = 0.25, d = 0, e = 1, f = 3, h and mu are 1, the amplitude is 4 and the result 2 * 4 = 8. Equal
// ends give 0.
double linear(double a, double b, double c, double d, double e, double f) noexcept {
  const double h = (b - a) / 2.0;
  const double mu = (a + b) / 2.0;
  const Moments m = moments(kTwoPi * d * h);
  const double amplitude = e + f * mu;
  const double change = f * h;
  const double phase = kTwoPi * c;
  return 2.0 * h * (amplitude * std::sin(phase) * m.m0 + change * std::cos(phase) * m.m1);
}

std::array<double, 4> cubic(double a, double b, double c, double d, const std::array<double, 4>& p) noexcept {
  const double h = (b - a) / 2.0;
  const double mu = (a + b) / 2.0;
  const Moments m = moments(kTwoPi * d * h);
  // The midpoint expansion q_k = sum_(j>=k) C(j, k) mu^(j-k) p_j h^k.
  const auto q = convert::reexpanded<1>({p}, mu, h)[0];
  const double phase = kTwoPi * c;
  const double s = 2.0 * h * std::sin(phase), co = 2.0 * h * std::cos(phase);
  return {s * q[0] * m.m0, co * q[1] * m.m1, s * q[2] * m.m2, co * q[3] * m.m3};
}

std::optional<RealInterval> enclosed(double a, double b, double c, double d, const std::array<double, 4>& p) noexcept {
  for (const double v : {a, b, c, d, p[0], p[1], p[2], p[3]}) {
    if (!std::isfinite(v)) return std::nullopt;
  }
  // Equal ends pass and lead to a zero half-width.
  if (!(a <= b)) return std::nullopt;
  const RealInterval half{0.5, 0.5};
  // The difference and sum of the ends can round, so they are formed as intervals to keep the
  // exact h and mu inside.
  const RealInterval h = iv::mul(iv::sub(RealInterval::point(b), RealInterval::point(a)), half);
  const RealInterval mu = iv::mul(iv::add(RealInterval::point(a), RealInterval::point(b)), half);
  // D = 2 pi d h with the enclosure of 2 pi.
  const RealInterval swing = iv::mul(iv::mul(dsp::trig::two_pi(), RealInterval::point(d)), h);
  const RealInterval turns = iv::mul(RealInterval::point(d), h);
  const auto m = moments_enclosed(swing, turns);
  if (!m) return std::nullopt;
  const auto point = [](double v) { return RealInterval::point(v); };
  const RealInterval q0 = iv::add(iv::mul(iv::add(iv::mul(iv::add(iv::mul(point(p[3]), mu), point(p[2])), mu), point(p[1])), mu), point(p[0]));
  // Doubling p[2] is exact short of overflow, but tripling p[3] may round and therefore goes
  // through interval multiplication.
  const RealInterval q1 = iv::mul(
      iv::add(iv::mul(iv::add(iv::mul(iv::mul(point(3.0), point(p[3])), mu), point(2.0 * p[2])), mu), point(p[1])), h);
  const RealInterval q2 = iv::mul(iv::add(iv::mul(iv::mul(point(3.0), point(p[3])), mu), point(p[2])), iv::mul(h, h));
  const RealInterval q3 = iv::mul(point(p[3]), iv::mul(iv::mul(h, h), h));
  const auto sc = dsp::trig::enclose_sincos_turns(c, c);
  if (!sc) return std::nullopt;
  // Even powers of s pair with the sine of the midpoint phase and odd ones with its cosine; the
  // cross terms integrate to zero over [-1, 1].
  const RealInterval even = iv::add(iv::mul(q0, (*m)[0]), iv::mul(q2, (*m)[2]));
  const RealInterval odd = iv::add(iv::mul(q1, (*m)[1]), iv::mul(q3, (*m)[3]));
  const RealInterval total =
      iv::mul(iv::mul({2.0, 2.0}, h), iv::add(iv::mul(sc->sine, even), iv::mul(sc->cosine, odd)));
  // Finite inputs can still overflow on the way, so the result is checked again.
  if (!iv::is_proper(total)) return std::nullopt;
  return total;
}

}  // namespace qz::synth::oscillatory_integral
