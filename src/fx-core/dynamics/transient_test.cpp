#include "fx-core/dynamics/transient.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace qz::fx {
namespace {

// attack_gain_db, sustain_gain_db, attack_ms, release_ms, stereo_link,
// low_cut_hz, gain_db, mix.
using Values = std::array<double, TransientShaper::kValues>;
constexpr Values kDefaults{4, 0, 1.8, 45, 1, 0, 0, 1};

TEST(TransientShaper, GainLawAtItsEdges) {
  Values v = kDefaults;
  v[0] = 6.0;
  v[1] = -9.0;
  v[6] = -3.0;
  const TransientShaper t(48000.0f, v);
  const float out_gain = static_cast<float>(std::pow(10.0, -3.0 * 0.05));
  EXPECT_EQ(t.output_gain(), out_gain);
  // Equal envelopes: d = 0, only the output gain applies.
  EXPECT_EQ(t.channel_gain(0, 0.5f, 0.25f, 0.25f), 0.5f * 1.0f * out_gain);
  // Slow 0, fast 1: d = 2 / 1.0001, clamped to 1, the whole attack gain.
  EXPECT_EQ(t.channel_gain(1, 0.5f, 1.0f, 0.0f), 0.5f * static_cast<float>(std::pow(10.0, 0.3)) * out_gain);
  // Fast 0, slow 1: the whole sustain gain.
  EXPECT_EQ(t.channel_gain(0, 0.5f, 0.0f, 1.0f), 0.5f * static_cast<float>(std::pow(10.0, -0.45)) * out_gain);
}

TEST(TransientShaper, CoefficientsFollowTheirTimes) {
  Values v = kDefaults;
  v[5] = 120.0;
  TransientShaper t(48000.0f, v);
  EXPECT_EQ(t.fast_coefficient(), static_cast<float>(1.0 - std::exp(-1000.0 / (1.8 * 48000.0))));
  EXPECT_EQ(t.slow_coefficient(), static_cast<float>(1.0 - std::exp(-1000.0 / (45.0 * 48000.0))));
  EXPECT_EQ(t.low_cut_coefficient(), static_cast<float>(1.0 - std::exp(-2.0 * M_PI * 120.0 / 48000.0)));
  v[2] = 5.0;
  t.update(v);
  EXPECT_EQ(t.fast_coefficient(), static_cast<float>(1.0 - std::exp(-1000.0 / (5.0 * 48000.0))));
}

TEST(TransientShaper, DcSettlesToUnityAndMixZeroPassesTheInput) {
  TransientShaper t(48000.0f, kDefaults);
  Stereo<float> y{};
  for (int i = 0; i < 200000; ++i) y = t.process_frame(0.25f, 0.25f);
  EXPECT_NEAR(y.left, 0.25f, 1e-5f);
  Values v = kDefaults;
  v[7] = 0.0;
  v[6] = 12.0;
  TransientShaper dry(48000.0f, v);
  for (float x : {0.9f, -0.3f, 0.0f, 1e-3f}) {
    const Stereo<float> d = dry.process_frame(x, -x);
    EXPECT_EQ(d.left, x);
    EXPECT_EQ(d.right, -x);
  }
}

TEST(TransientShaper, OnsetRaisesTheAttackAndUnlinkedChannelsShapeAlone) {
  Values v = kDefaults;
  v[0] = 12.0;
  v[4] = 0.0;
  TransientShaper t(48000.0f, v);
  // The left channel starts a step; the right stays silent.
  const Stereo<float> first = t.process_frame(0.5f, 0.0f);
  EXPECT_GT(first.left, 0.5f * 3.9f);  // close to +12 dB at the onset
  EXPECT_EQ(first.right, 0.0f);
  // Linked, the quiet channel follows the loud one's gain.
  v[4] = 1.0;
  TransientShaper linked(48000.0f, v);
  const Stereo<float> y = linked.process_frame(0.5f, 0.1f);
  EXPECT_FLOAT_EQ(y.left / 0.5f, y.right / 0.1f);
}

// A step through the shaper against the formulas computed here in binary64
// (own envelopes, larger of the two channels, the gain law, the mix).
TEST(TransientShaper, StepMatchesAnIndependentComputation) {
  const Values v{9, -6, 2.5, 80, 0.5, 60, -2, 0.7};
  TransientShaper t(44100.0f, v);
  const double rate = 44100.0;
  const double cf = 1.0 - std::exp(-1000.0 / (v[2] * rate));
  const double cs = 1.0 - std::exp(-1000.0 / (v[3] * rate));
  const double cc = 1.0 - std::exp(-2.0 * M_PI * v[5] / rate);
  const double og = std::pow(10.0, v[6] * 0.05);
  std::array<double, 2> cut{}, fast{}, slow{};
  for (int i = 0; i < 20000; ++i) {
    const std::array<double, 2> x{i < 10 ? 0.0 : 0.6 * std::sin(i * 0.01), i < 5000 ? 0.0 : 0.3};
    for (std::size_t c = 0; c < 2; ++c) {
      cut[c] += cc * (x[c] - cut[c]);
      const double in = std::fabs(x[c] - cut[c]);
      fast[c] += cf * (in - fast[c]);
      slow[c] += cs * (in - slow[c]);
    }
    const double lf = std::max(fast[0], fast[1]);
    const double ls = std::max(slow[0], slow[1]);
    const Stereo<float> y = t.process_frame(static_cast<float>(x[0]), static_cast<float>(x[1]));
    for (std::size_t c = 0; c < 2; ++c) {
      const double f = fast[c] + v[4] * (lf - fast[c]);
      const double s = slow[c] + v[4] * (ls - slow[c]);
      const double d = 2.0 * (f - s) / (f + s + 1e-4);
      const double db = v[0] * std::clamp(d, 0.0, 1.0) + v[1] * std::clamp(-d, 0.0, 1.0);
      const double expected = x[c] * (1.0 - v[7]) + x[c] * std::pow(10.0, db * 0.05) * og * v[7];
      ASSERT_NEAR(c == 0 ? y.left : y.right, expected, 2e-5) << "frame " << i << " channel " << c;
    }
  }
}

}  // namespace
}  // namespace qz::fx
