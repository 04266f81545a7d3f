/*
 * Checks designs by evaluating their transfer function at frequencies where the gain is known in
 * closed form, then covers replaced inputs and the skipping of repeated requests. The tests read
 * the filter's public fields directly, and gain_at supplies the magnitudes for the first one.
 */
#include "filter-core/num/eq_band.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>

namespace qz::filter {
namespace {

// Magnitude of the transfer function on the unit circle, with 1.0 in the denominator because a0 is
// already divided out. z1 is one sample of delay: f = 24000 at rate 48000 gives z1 = -1.
double gain_at(const EqCoefficients& c, double f, double rate) {
  const std::complex<double> z1 = std::polar(1.0, -2 * 3.141592653589793 * f / rate);
  return std::abs((c.b0 + c.b1 * z1 + c.b2 * z1 * z1) / (1.0 + c.a1 * z1 + c.a2 * z1 * z1));
}

TEST(EqBand, ShapesHaveTheirClosedFormGains) {
  const double rate = 48000;
  const EqBandFilter peak(48000.0f, {1000, 12, 2, 0});
  EXPECT_NEAR(gain_at(peak.coefficients, 1000, rate), std::pow(10.0, 12.0 / 20), 1e-9);
  // The tolerance is looser because the bell only approaches unity away from its centre, reaching
  // it at 0 Hz.
  EXPECT_NEAR(gain_at(peak.coefficients, 20, rate), 1.0, 1e-3);
  const EqBandFilter low_shelf(48000.0f, {500, -6, 0.707, 1});
  EXPECT_NEAR(gain_at(low_shelf.coefficients, 0, rate), std::pow(10.0, -6.0 / 20), 1e-9);
  EXPECT_NEAR(gain_at(low_shelf.coefficients, 24000, rate), 1.0, 1e-9);
  const EqBandFilter high_shelf(48000.0f, {4000, 9, 0.707, 2});
  EXPECT_NEAR(gain_at(high_shelf.coefficients, 24000, rate), std::pow(10.0, 9.0 / 20), 1e-9);
  EXPECT_NEAR(gain_at(high_shelf.coefficients, 0, rate), 1.0, 1e-9);
  // At the cutoff the gain equals Q, hence 4 here and 0.5 for the high-pass below.
  const EqBandFilter lowpass(48000.0f, {2000, 20, 4, 3});
  EXPECT_NEAR(gain_at(lowpass.coefficients, 0, rate), 1.0, 1e-12);
  EXPECT_NEAR(gain_at(lowpass.coefficients, 2000, rate), 4.0, 1e-9);  // the gain is ignored
  EXPECT_NEAR(gain_at(lowpass.coefficients, 24000, rate), 0.0, 1e-9);
  const EqBandFilter highpass(48000.0f, {2000, 0, 0.5, 4});
  EXPECT_NEAR(gain_at(highpass.coefficients, 24000, rate), 1.0, 1e-12);
  EXPECT_NEAR(gain_at(highpass.coefficients, 2000, rate), 0.5, 1e-9);
}

TEST(EqBand, TransparentPeakUnknownShapeAndIdentityDesign) {
  const EqBandFilter flat(48000.0f, {1000, 0, 1, 0});
  // Exact comparison holds because 0 dB gives a = 1, so numerator and denominator go through
  // identical arithmetic.
  EXPECT_EQ(flat.coefficients.b0, 1.0);
  EXPECT_EQ(flat.coefficients.b1, flat.coefficients.a1);
  EXPECT_EQ(flat.coefficients.b2, flat.coefficients.a2);
  const EqBandFilter seven(48000.0f, {1000, 6, 1, 7});
  const EqBandFilter peak(48000.0f, {1000, 6, 1, 0});
  EXPECT_EQ(seven.coefficients, peak.coefficients);
  // Calls design directly, since clamped would have replaced the NaN first.
  EXPECT_EQ(EqBandFilter::design({1000, NAN, 1, 1}, 48000), EqCoefficients{});
  EXPECT_NE(EqBandFilter::design({1000, NAN, 1, 3}, 48000), EqCoefficients{});  // gain ignored
  EqBandFilter band(48000.0f, {1000, 6, 1, 0});
  band.update({1000, NAN, 1, 0});
  EXPECT_EQ(band.gain, 0.0);
  EXPECT_EQ(EqBandFilter(1e6f, {}).sample_rate, 384000.0);
  EXPECT_EQ(EqBandFilter(NAN, {}).sample_rate, 48000.0);
}

TEST(EqBand, UpdatesKeepStateAndSkipEqualClampedRequests) {
  EqBandFilter band(48000.0f, {30000, 3, 1, 0});
  EXPECT_EQ(band.frequency, 21600.0);
  band.state = {1, 2, 3, 4, 5, 6, 7, 8};
  band.coefficients.b0 = 123.0;  // marks the design: an equal clamped request must not redo it
  // 40000 clamps to the same 21600 as 30000 did, so the key matches.
  band.update({40000, 3, 1, 0});
  EXPECT_EQ(band.coefficients.b0, 123.0);
  band.update({1000, 3, 1, 2});
  EXPECT_NE(band.coefficients.b0, 123.0);
  EXPECT_EQ(band.shape, 2);
  EXPECT_EQ(band.state[7], 8.0);
}

}  // namespace
}  // namespace qz::filter
