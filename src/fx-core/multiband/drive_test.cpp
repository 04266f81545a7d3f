#include "fx-core/multiband/drive.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qz::fx {
namespace {

std::vector<double> defaults() {
  return {180, 2800, 1, 0, 0.55, 0, 3, 0, 0.22, 0, 0.3, 8, 1, 0.45, 0, 0.4, 4, 2, 0.2, 0, 0.2};
}

double sine(double amp, double freq, int i) { return amp * std::sin(2.0 * std::numbers::pi * freq * i / 48000.0); }

TEST(HarmonicDrive, ControlWorkedNumbers) {
  std::vector<double> v = defaults();
  v[6] = 12.0;
  v[4] = 0.5;
  v[5] = 2.0;
  HarmonicDrive h(48000.0f, v);
  EXPECT_EQ(h.band(0).drive_gain, std::pow(10.0f, 12.0f / 20.0f));
  EXPECT_EQ(h.band(0).compensation_gain, std::pow(10.0f, -6.0f / 20.0f));
  const std::array<double, 5> targets{0, 0, 1, 0, 0};
  for (std::size_t i = 0; i < 5; ++i) EXPECT_EQ(h.monitor_target(i), targets[i]) << i;
  EXPECT_EQ(h.band(0).curve_glides[0].current, 1.0);
  EXPECT_EQ(h.band(2).curve_glides[2].current, 1.0);
  // Only the gain moves: only the output gain changes.
  const float mid_comp = h.band(1).compensation_gain;
  v[3] = -6.0;
  h.update_controls(v);
  EXPECT_EQ(h.output_gain(), std::pow(10.0f, -6.0f / 20.0f));
  EXPECT_EQ(h.band(1).compensation_gain, mid_comp);
  // The compensation sets every band's compensation gain anew.
  v[4] = 1.0;
  h.update_controls(v);
  EXPECT_EQ(h.band(1).compensation_gain, std::pow(10.0f, -8.0f / 20.0f));
  EXPECT_EQ(h.band(2).compensation_gain, std::pow(10.0f, -4.0f / 20.0f));
  // A new curve glides over 4 ms.
  v[12] = 0.0;
  h.update_controls(v);
  EXPECT_EQ(h.band(1).curve, 0u);
  EXPECT_EQ(h.band(1).curve_glides[0].target, 1.0);
  EXPECT_EQ(h.band(1).curve_glides[0].current, 0.0);
}

TEST(HarmonicDrive, CurvesPassZeroAndTheAsymmetricOneHasUnitSlope) {
  EXPECT_EQ(HarmonicDrive::curve(0.0f, 1, 0, 0), 0.0f);
  EXPECT_EQ(HarmonicDrive::curve(0.0f, 0, 1, 0), 0.0f);
  EXPECT_NEAR(HarmonicDrive::curve(0.0f, 0, 0, 1), 0.0f, 1e-7f);
  EXPECT_NEAR(HarmonicDrive::curve(1e-3f, 0, 0, 1) / 1e-3f, 1.0f, 2e-3f);
  EXPECT_FLOAT_EQ(HarmonicDrive::curve(2.0f, 0, 1, 0), 2.0f / 3.0f);
  EXPECT_EQ(HarmonicDrive::curve(1.0f, 1, 0, 0), 1.0f / std::sqrt(2.0f));
  EXPECT_FLOAT_EQ(HarmonicDrive::curve(0.5f, 0.5f, 0.5f, 0.0f),
                  0.5f * (0.5f / std::sqrt(1.25f)) + 0.5f * (0.5f - 0.125f / 3.0f));
}

// No band mix and unity levels: every contribution is 0, the output is the
// crossover's re-summed bands 42 frames late, times the output gain.
TEST(HarmonicDrive, NoBandMixIsTheDelayedSplitSum) {
  std::vector<double> v = defaults();
  v[3] = -3.0;
  for (std::size_t b = 0; b < 3; ++b) v[6 + b * 5 + 2] = 0.0;
  HarmonicDrive h(48000.0f, v);
  BandSplit ref(48000.0f, {180.0, 2800.0});
  std::vector<float> sums;
  const float gain = std::pow(10.0f, -3.0f / 20.0f);
  for (int i = 0; i < 3000; ++i) {
    const auto x = static_cast<float>(sine(0.6, 440, i) + (i == 100 ? 0.5 : 0.0));
    const ThreeBands t = ref.process(static_cast<double>(x));
    sums.push_back(((0.0f + static_cast<float>(t.low)) + static_cast<float>(t.mid)) + static_cast<float>(t.high));
    const Stereo<float> y = h.process_frame(x, x);
    ASSERT_EQ(y.left, i < 42 ? 0.0f : sums[static_cast<std::size_t>(i - 42)] * gain) << i;
  }
  // Monitor 1 plays only the contributions: silence here.
  v[5] = 1.0;
  h.update_controls(v);
  Stereo<float> y{};
  for (int i = 0; i < 6000; ++i) y = h.process_frame(static_cast<float>(sine(0.6, 440, i)), 0.3f);
  EXPECT_EQ(y.left, 0.0f);
  EXPECT_EQ(y.right, 0.0f);
}

TEST(HarmonicDrive, RepeatedUpdatesChangeNothingAndResetSilences) {
  const std::vector<double> v = defaults();
  HarmonicDrive a(48000.0f, v);
  HarmonicDrive b(48000.0f, v);
  for (int i = 0; i < 3000; ++i) {
    a.update_controls(v);
    const auto x = static_cast<float>(sine(0.8, 220, i) + sine(0.2, 5000, i));
    const Stereo<float> ya = a.process_frame(x, -x);
    const Stereo<float> yb = b.process_frame(x, -x);
    ASSERT_EQ(ya.left, yb.left);
    ASSERT_EQ(ya.right, yb.right);
  }
  a.reset();
  for (int i = 0; i < 200; ++i) {
    const Stereo<float> y = a.process_frame(0.0f, 0.0f);
    ASSERT_EQ(y.left, 0.0f) << i;
  }
}

// A driven band adds harmonics: a pure mid-band sine through the cubic curve
// with full band mix gains a third harmonic, measured here by correlation.
TEST(HarmonicDrive, DrivenMidBandAddsItsThirdHarmonic) {
  std::vector<double> v = defaults();
  for (std::size_t b = 0; b < 3; ++b) v[6 + b * 5 + 2] = 0.0;
  v[11] = 18.0;  // mid drive
  v[13] = 1.0;   // mid band mix
  v[15] = 0.0;   // no transient protection
  v[5] = 3.0;    // the mid band alone
  HarmonicDrive h(48000.0f, v);
  const double f = 1000.0;
  double c1 = 0, s1 = 0, c3 = 0, s3 = 0;
  for (int i = 0; i < 48000; ++i) {
    const Stereo<float> y = h.process_frame(static_cast<float>(sine(0.5, f, i)), 0.0f);
    if (i < 24000) continue;
    const double p = 2.0 * std::numbers::pi * f * i / 48000.0;
    c1 += y.left * std::cos(p);
    s1 += y.left * std::sin(p);
    c3 += y.left * std::cos(3 * p);
    s3 += y.left * std::sin(3 * p);
  }
  const double h1 = std::hypot(c1, s1), h3 = std::hypot(c3, s3);
  EXPECT_GT(h3 / h1, 0.05);
}

// A sudden onset pulls the band mix back 42 frames later, aligned with the
// shaped signal: with and without protection the outputs agree until then.
TEST(HarmonicDrive, TransientProtectionActsFortyTwoFramesLate) {
  std::vector<double> v = defaults();
  v[5] = 3.0;   // the mid band alone
  v[13] = 1.0;  // mid band mix
  v[15] = 0.0;
  HarmonicDrive plain(48000.0f, v);
  v[15] = 1.0;
  HarmonicDrive guarded(48000.0f, v);
  for (int i = 0; i < 1100; ++i) {
    const float x = i < 1000 ? 0.0f : static_cast<float>(sine(0.7, 1500, i));
    const Stereo<float> a = plain.process_frame(x, x);
    const Stereo<float> b = guarded.process_frame(x, x);
    if (i < 1042) {
      ASSERT_EQ(a.left, b.left) << i;
    } else if (i == 1042) {
      EXPECT_NE(a.left, b.left);
    }
  }
}

// A new curve blends over the 4 ms glide: one frame later both weights
// are between 0 and 1.
TEST(HarmonicDrive, CurveChangesGlide) {
  std::vector<double> v = defaults();
  HarmonicDrive h(48000.0f, v);
  v[7] = 1.0;
  h.update_controls(v);
  (void)h.process_frame(0.1f, 0.1f);
  const double from = h.band(0).curve_glides[0].current, to = h.band(0).curve_glides[1].current;
  EXPECT_GT(from, 0.9);
  EXPECT_LT(from, 1.0);
  EXPECT_GT(to, 0.0);
  EXPECT_LT(to, 0.1);
  for (int i = 0; i < 4800; ++i) (void)h.process_frame(0.1f, 0.1f);
  EXPECT_EQ(h.band(0).curve_glides[0].current, 0.0);
  EXPECT_EQ(h.band(0).curve_glides[1].current, 1.0);
}

}  // namespace
}  // namespace qz::fx
