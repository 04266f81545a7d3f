/*
 * Compares the saturator with values computed independently: its coefficients, its silence and
 * delay guarantees, a quiet sine that stays almost linear, and a loud sine pushed through a slow
 * binary64 version of the whole chain. Exact comparisons are used where the processor must repeat
 * the same float operations or return stored samples; tolerances are used where filters or
 * rounding come in. The fixed 42-frame delay links several of the tests.
 */
#include "fx-core/saturation/saturation.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>
#include <vector>

namespace qz::fx {
namespace {

// drive_db, bias, saturation_shape, low_cut_hz, high_cut_hz,
// drive_compensation, gain_db, mix.
using Values = std::array<double, Saturation::kValues>;
// Tests change single entries by index: 0 is drive, 1 bias, 2 shape, 3 low cut, 4 high cut, 5
// compensation, 6 gain and 7 mix.
constexpr Values kDefaults{7, 0, 0.25, 15, 18000, 0.45, 0, 1};

TEST(Saturation, UpdateDerivesWhatChanged) {
  Values v = kDefaults;
  v[1] = 0.65;
  v[2] = 0.0;
  Saturation s(48000.0f, v);
  // With shape 0 only the soft clip remains, so the offset is 0.65 / sqrt(1.4225), about 0.545.
  // The comparison is exact because the same float steps are repeated.
  EXPECT_EQ(s.curve_offset(), 0.65f / std::sqrt(0.65f * 0.65f + 1.0f));
  EXPECT_FLOAT_EQ(s.curve_offset(), static_cast<float>(0.65 / std::sqrt(1.4225)));
  EXPECT_EQ(s.drive(), static_cast<float>(std::pow(10.0, 7.0 / 20.0)));
  EXPECT_EQ(s.output_gain(), static_cast<float>(std::pow(10.0, (0.0 - 7.0 * 0.45) / 20.0)));
  EXPECT_EQ(s.low_cut_coefficient(), static_cast<float>(1.0 - std::exp(-2.0 * std::numbers::pi * 15.0 / 48000.0)));
  const double w = std::sin(std::numbers::pi * 18000.0 / 48000.0);
  EXPECT_EQ(s.high_cut_coefficient(), static_cast<float>(std::sqrt((2.0 + 2.0 * w * w) * 2.0 * w * w) - 2.0 * w * w));
  // Only the gain moves: only the output gain changes.
  const float drive = s.drive(), offset = s.curve_offset(), low = s.low_cut_coefficient();
  v[6] = -6.0;
  s.update(v);
  // Compensation still counts after the gain moves: -6 - 3.15 = -9.15 dB.
  EXPECT_EQ(s.output_gain(), static_cast<float>(std::pow(10.0, (-6.0 - 7.0 * 0.45) / 20.0)));
  EXPECT_EQ(s.drive(), drive);
  EXPECT_EQ(s.curve_offset(), offset);
  EXPECT_EQ(s.low_cut_coefficient(), low);
  // A drive below 0 dB is not compensated.
  v[0] = -6.0;
  s.update(v);
  // The negative drive is floored at 0 before it is multiplied by the compensation, which leaves
  // the -6 dB gain alone, a factor of about 0.501.
  EXPECT_EQ(s.output_gain(), static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

TEST(Saturation, SilenceGivesZeroAtAnyBiasAndMixZeroIsTheInput42FramesLate) {
  // The curve at the bias minus the stored offset has to cancel to exactly zero, even with 30 dB
  // of drive; a small remainder would show up as a constant level in silence.
  for (double bias : {-0.65, 0.0, 0.3, 0.65}) {
    Values v = kDefaults;
    v[0] = 30.0;
    v[1] = bias;
    v[2] = 0.7;
    Saturation s(48000.0f, v);
    for (int i = 0; i < 300; ++i) {
      const Stereo<float> y = s.process_frame(0.0f, 0.0f);
      ASSERT_EQ(y.left, 0.0f) << bias << " " << i;
      ASSERT_EQ(y.right, 0.0f);
    }
  }
  Values v = kDefaults;
  v[7] = 0.0;
  v[3] = 0.0;
  Saturation s(48000.0f, v);
  for (int i = 0; i < 200; ++i) {
    // The ramp starts at 1, so a real sample can't be mistaken for the ring's initial zeros: frame
    // 42 returns 1 and frame 43 returns 2.
    const Stereo<float> y = s.process_frame(static_cast<float>(i + 1), -static_cast<float>(i + 1));
    ASSERT_EQ(y.left, i < 42 ? 0.0f : static_cast<float>(i + 1 - 42)) << i;
    ASSERT_EQ(y.right, -y.left);
  }
  // The low cut at 0 Hz is bypassed and its state stays 0.
  EXPECT_EQ(s.low_cut_coefficient(), 0.0f);
  EXPECT_EQ(s.channel(0).low_state, 0.0f);
}

// A quiet sine stays in the curve's linear part: the output is the input
// 42 frames late through the one-pole high cut (computed here in binary64),
// within the passband ripple of the oversampling filters.
TEST(Saturation, QuietSineIsTheDelayedInputThroughTheHighCut) {
  // At an amplitude of 0.001 the cubic term t^3/3 is about 3.3e-10, far below the tolerance of
  // 2e-6, so the curve adds practically nothing.
  Values v = kDefaults;
  v[0] = 0.0;   // unity drive
  v[2] = 1.0;   // cubic: t - t^3/3
  v[3] = 0.0;   // no low cut
  v[4] = 9000;  // high cut
  v[5] = 0.0;
  Saturation s(48000.0f, v);
  // Same high-cut formula as the processor; 9 kHz at 48 kHz gives a coefficient of about 0.654.
  const double w = std::sin(std::numbers::pi * 9000.0 / 48000.0);
  const double u = 2.0 * w * w;
  const double c = std::sqrt((2.0 + u) * u) - u;
  const double amp = 1e-3, freq = 997.0;
  double state = 0.0;
  double worst = 0.0;
  for (int i = 0; i < 4800; ++i) {
    const float x = static_cast<float>(amp * std::sin(2.0 * std::numbers::pi * freq * i / 48000.0));
    const Stereo<float> y = s.process_frame(x, x);
    const int j = i - 42;
    const double delayed = j < 0 ? 0.0 : amp * std::sin(2.0 * std::numbers::pi * freq * j / 48000.0);
    state += c * (delayed - state);
    // The reference filter runs from frame 0, but the first frames are not judged, because the
    // oversampling filters smear the sudden start of the sine.
    if (i > 400) worst = std::max(worst, std::fabs(y.left - state));
  }
  EXPECT_LT(worst, amp * 2e-3);
}

// The constant on the right and the sine on the left fill the histories of both channels first.
// Output must then be exactly zero, with no decaying remainder.
TEST(Saturation, ResetSilencesEveryHistory) {
  Saturation s(48000.0f, kDefaults);
  for (int i = 0; i < 500; ++i) (void)s.process_frame(0.7f * std::sin(0.1f * static_cast<float>(i)), 0.2f);
  s.reset();
  for (int i = 0; i < 100; ++i) {
    const Stereo<float> y = s.process_frame(0.0f, 0.0f);
    ASSERT_EQ(y.left, 0.0f);
    ASSERT_EQ(y.right, 0.0f);
  }
}

}  // namespace
}  // namespace qz::fx

namespace qz::fx {
namespace {

// The whole 4x chain written out as convolutions over whole sequences in
// binary64, kernels from the library's Bessel function: a loud sine, deep
// in the curve, against the processor.
TEST(Saturation, LoudSineMatchesTheChainWrittenOut) {
  // Drive 14 dB is a factor of about 5, so the sine peaks near 0.8 * 5 + 0.2 = 4.2, well beyond
  // the cubic's clamp at 1.
  const Values v{14, 0.2, 0.35, 40, 12000, 0.5, -2, 0.8};
  const double rate = 48000.0;
  const int n = 3000;
  std::vector<double> x(static_cast<std::size_t>(n));
  // Rounded to float before being stored as double, so the reference and the processor start from
  // identical samples.
  for (int i = 0; i < n; ++i)
    x[static_cast<std::size_t>(i)] = static_cast<float>(0.8 * std::sin(2.0 * std::numbers::pi * 220.0 * i / rate));
  std::array<double, 24> k{};
  for (std::size_t j = 0; j < 24; ++j) {
    // Odd distances from -23 to 23, the side taps of a half-band filter. They never reach 0, so
    // the division below is defined; the centre tap of 0.5 is handled separately.
    const double f = 2.0 * static_cast<double>(j) - 23.0;
    k[j] = std::sin(f * std::numbers::pi / 2.0) / (f * std::numbers::pi) *
           std::cyl_bessel_i(0.0, 8.0 * std::sqrt(1.0 - (f / 23.0) * (f / 23.0))) / std::cyl_bessel_i(0.0, 8.0);
  }
  std::array<double, 79> taps{};
  for (std::size_t i = 0; i < 79; ++i) {
    const double h = static_cast<double>(i) - 39.0;
    // The centre uses the limit of the sinc, 0.435, since the general formula would divide 0 by 0.
    const double s = h == 0.0 ? 0.435 : std::sin(0.435 * std::numbers::pi * h) / (std::numbers::pi * h);
    taps[i] = s * std::cyl_bessel_i(0.0, 7.0 * std::sqrt(std::max(0.0, 1.0 - (h / 39.0) * (h / 39.0)))) /
              std::cyl_bessel_i(0.0, 7.0);
  }
  // Anything before the start of a sequence is silence. There is no upper check, so callers must
  // stay below the end, as the loops here do.
  const auto at = [](const std::vector<double>& s, long i) { return i < 0 ? 0.0 : s[static_cast<std::size_t>(i)]; };
  const auto up = [&](const std::vector<double>& in) {
    std::vector<double> out(2 * in.size());
    for (long i = 0; i < static_cast<long>(in.size()); ++i) {
      double acc = 0.0;
      for (long j = 0; j < 24; ++j) acc += k[static_cast<std::size_t>(j)] * at(in, i - j);
      // The factor 2 makes up for the zeros inserted between samples. It also turns the centre tap
      // of 0.5 into 1, so odd outputs are plain copies 11 samples back.
      out[static_cast<std::size_t>(2 * i)] = 2.0 * acc;
      out[static_cast<std::size_t>(2 * i + 1)] = at(in, i - 11);
    }
    return out;
  };
  const std::vector<double> four = up(up(x));
  const double drive = std::pow(10.0, v[0] / 20.0);
  const auto curve = [&](double u) {
    const double soft = u / std::sqrt(u * u + 1.0), t = std::clamp(u, -1.0, 1.0);
    return ((1.0 - t * t / 3.0) * t - soft) * v[2] + soft;
  };
  const double offset = curve(v[1]);
  std::vector<double> z(four.size());
  for (std::size_t m = 0; m < four.size(); ++m) z[m] = curve(four[m] * drive + v[1]) - offset;
  std::vector<double> q(2 * x.size());
  for (long i = 0; i < static_cast<long>(x.size()); ++i) {
    for (long h = 0; h < 2; ++h) {
      // Steps over every second 4x sample, keeping the even ones. The centre tap sits at 23,
      // halfway along the side taps, which span 0 to 46.
      const long m = 4 * i + 2 * h;
      double acc = 0.5 * at(z, m - 23);
      for (long j = 0; j < 24; ++j) acc += k[static_cast<std::size_t>(j)] * at(z, m - 2 * j);
      q[static_cast<std::size_t>(2 * i + h)] = acc;
    }
  }
  const double low_c = 1.0 - std::exp(-2.0 * std::numbers::pi * v[3] / rate);
  const double w = std::sin(std::numbers::pi * v[4] / rate), u = 2.0 * w * w;
  const double high_c = std::sqrt((2.0 + u) * u) - u;
  // -2 - 14 * 0.5 = -9 dB, a factor of about 0.355. The drive is positive here, so no floor at 0
  // is needed.
  const double gain = std::pow(10.0, (v[6] - v[0] * v[5]) / 20.0);
  double low = 0.0, high = 0.0;
  Saturation s(48000.0f, v);
  for (long i = 0; i < n; ++i) {
    double wet = 0.0;
    // Reading from 2i + 1 makes the delay whole: the two upsamplers take 11.5 and 5.75 frames, the
    // first decimator 5.75 and this filter (39 - 1) / 2 = 19, together 42.
    for (long j = 0; j < 79; ++j) wet += taps[static_cast<std::size_t>(j)] * at(q, 2 * i + 1 - j);
    low += low_c * (wet - low);
    wet -= low;
    high += high_c * (wet - high);
    const double dry = at(x, i - 42);
    const double expected = dry + v[7] * (high * gain - dry);
    const Stereo<float> y = s.process_frame(static_cast<float>(x[static_cast<std::size_t>(i)]), 0.0f);
    // The tolerance allows for the processor working in binary32 while the reference uses
    // binary64.
    ASSERT_NEAR(y.left, expected, 2e-5) << i;
  }
}

}  // namespace
}  // namespace qz::fx
