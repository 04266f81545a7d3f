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
constexpr Values kDefaults{7, 0, 0.25, 15, 18000, 0.45, 0, 1};

TEST(Saturation, UpdateDerivesWhatChanged) {
  Values v = kDefaults;
  v[1] = 0.65;
  v[2] = 0.0;
  Saturation s(48000.0f, v);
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
  EXPECT_EQ(s.output_gain(), static_cast<float>(std::pow(10.0, (-6.0 - 7.0 * 0.45) / 20.0)));
  EXPECT_EQ(s.drive(), drive);
  EXPECT_EQ(s.curve_offset(), offset);
  EXPECT_EQ(s.low_cut_coefficient(), low);
  // A drive below 0 dB is not compensated.
  v[0] = -6.0;
  s.update(v);
  EXPECT_EQ(s.output_gain(), static_cast<float>(std::pow(10.0, -6.0 / 20.0)));
}

TEST(Saturation, SilenceGivesZeroAtAnyBiasAndMixZeroIsTheInput42FramesLate) {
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
  Values v = kDefaults;
  v[0] = 0.0;   // unity drive
  v[2] = 1.0;   // cubic: t - t^3/3
  v[3] = 0.0;   // no low cut
  v[4] = 9000;  // high cut
  v[5] = 0.0;
  Saturation s(48000.0f, v);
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
    if (i > 400) worst = std::max(worst, std::fabs(y.left - state));
  }
  EXPECT_LT(worst, amp * 2e-3);
}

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
