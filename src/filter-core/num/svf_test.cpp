#include "filter-core/num/svf.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace qz::filter {
namespace {

constexpr double kPi = 3.141592653589793;

// Steady-state amplitude of a tap for a unit sine at frequency f.
template <class Svf, class Tap>
double measured_gain(Svf svf, double f, double rate, Tap tap) {
  // Correlation over a whole number of periods (4800 samples at 48 kHz).
  double re = 0.0, im = 0.0;
  const int settle = 20000, measure = 4800;
  for (int n = 0; n < settle + measure; ++n) {
    const double x = std::sin(2 * kPi * f * n / rate);
    const auto t = svf.step(static_cast<decltype(svf.k)>(x));
    const double y = tap(svf, x, t);
    if (n >= settle) {
      re += y * std::cos(2 * kPi * f * n / rate);
      im += y * std::sin(2 * kPi * f * n / rate);
    }
  }
  return 2.0 * std::hypot(re, im) / measure;
}

// The trapezoidal filter is the bilinear image of 1 / (s^2 + k s + 1) with
// the prewarped gain g.
std::complex<double> analog_s(double f, double rate, double g) {
  return {0.0, std::tan(kPi * f / rate) / g};
}

TEST(SvfCoefficients, TapsFollowTheClosedFormResponse) {
  const double rate = 48000;
  SvfCoefficients svf(48000.0f);
  svf.set_cutoff_q(2000.0, 3.0);
  for (double f : {200.0, 1500.0, 2000.0, 5000.0}) {
    const auto s = analog_s(f, rate, svf.g);
    const auto den = s * s + svf.k * s + 1.0;
    EXPECT_NEAR(measured_gain(svf, f, rate, [](auto&, double, auto t) { return t.v2; }), std::abs(1.0 / den), 2e-3)
        << f;
    EXPECT_NEAR(measured_gain(svf, f, rate, [](auto&, double, auto t) { return t.v1; }), std::abs(s / den), 2e-3)
        << f;
    EXPECT_NEAR(measured_gain(svf, f, rate, [](auto& v, double x, auto t) { return x - v.k * t.v1 - t.v2; }),
                std::abs(s * s / den), 2e-3)
        << f;
  }
  SvfCoefficients bell(48000.0f);
  const double a2m1 = bell.set_bell(1000.0, 2.0, 12.0);
  EXPECT_NEAR(a2m1, std::pow(10.0, 0.6) - 1.0, 1e-12);
  EXPECT_NEAR(measured_gain(bell, 1000.0, rate, [&](auto& v, double x, auto t) { return x + a2m1 * v.k * t.v1; }),
              std::pow(10.0, 12.0 / 20.0), 5e-3);
  SvfCoefficientsF32 f32(48000.0f);
  f32.set_cutoff_q(2000.0f, 3.0f);
  const auto s = analog_s(2000.0, rate, f32.g);
  EXPECT_NEAR(measured_gain(f32, 2000.0, rate, [](auto&, double, auto t) { return double(t.v2); }),
              std::abs(1.0 / (s * s + double(f32.k) * s + 1.0)), 5e-3);
}

TEST(SvfCoefficients, CreationAndClamps) {
  const SvfCoefficientsF32 low(8000.0f);
  EXPECT_EQ(low.cutoff, 1000.0f);
  EXPECT_EQ(low.k, 2.0f);
  EXPECT_EQ(SvfCoefficientsF32(NAN).sample_rate, 48000.0f);
  EXPECT_EQ(SvfCoefficientsF32(1000.0f).sample_rate, 8000.0f);
  EXPECT_EQ(SvfCoefficients(3000.0f).cutoff, 1000.0);
  EXPECT_EQ(SvfCoefficients(3000.0f).sample_rate, 8000.0);

  SvfCoefficients svf(48000.0f);
  svf.set_cutoff_q(10.0, 1.0);
  EXPECT_EQ(svf.cutoff, 20.0);
  svf.set_cutoff_q(30000.0, 1.0);
  EXPECT_EQ(svf.cutoff, 21600.0);
  svf.set_cutoff_q(NAN, 0.1);
  EXPECT_EQ(svf.cutoff, 1000.0);
  EXPECT_EQ(svf.k, 4.0);
  svf.set_cutoff_q(1000.0, 100.0);
  EXPECT_EQ(svf.k, 1.0 / 32.0);
  svf.set_cutoff_q_f32(NAN, INFINITY);
  EXPECT_EQ(svf.k, 1.0);

  SvfCoefficientsF32 r(48000.0f);
  r.set_cutoff_resonance(500.0f, 1.0f);
  EXPECT_EQ(r.k, 2.0f + (1.0f * -1.9f));
  EXPECT_NEAR(r.k, 0.1f, 1e-6f);
  r.set_cutoff_resonance(500.0f, 0.0f);
  EXPECT_EQ(r.k, 2.0f);
  SvfCoefficients b(48000.0f);
  EXPECT_EQ(b.set_bell(1000.0, 2.0, 0.0), 0.0);
  EXPECT_EQ(b.k, 0.5);
  EXPECT_NEAR(b.set_bell(1000.0, 2.0, 100.0), std::pow(10.0, 2.4) - 1.0, 1e-9);
}

TEST(SvfCoefficients, SettersLeaveStatesAndSkipUnchangedRequests) {
  SvfCoefficients svf(48000.0f);
  svf.set_cutoff_q(800.0, 2.0);
  for (int i = 0; i < 10; ++i) svf.step(0.5);
  const double ic1 = svf.ic1, ic2 = svf.ic2;
  svf.set_cutoff_q(3000.0, 0.7);
  EXPECT_EQ(svf.ic1, ic1);
  EXPECT_EQ(svf.ic2, ic2);
  // Only Q changes: g is kept, a1..a3 recomputed from it.
  svf.g = 0.125;  // marks the stored g; a real cutoff change would overwrite it
  svf.set_cutoff_q(3000.0, 4.0);
  EXPECT_EQ(svf.g, 0.125);
  EXPECT_EQ(svf.a1, 1.0 / ((0.25 + 0.125) * 0.125 + 1.0));
  const double a1 = svf.a1;
  svf.a2 = -1.0;  // an unchanged request does no work at all
  svf.set_cutoff_q(3000.0, 4.0);
  EXPECT_EQ(svf.a2, -1.0);
  EXPECT_EQ(svf.a1, a1);
}

}  // namespace
}  // namespace qz::filter
