#include "fx-core/oversample/stereo_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

namespace qz::fx {
namespace {

std::array<float, 4> frame(int i, float scale) {
  std::array<float, 4> f{};
  for (int j = 0; j < 4; ++j) f[static_cast<std::size_t>(j)] = scale * std::sin(0.05f * static_cast<float>(4 * i + j));
  return f;
}

TEST(LegacyStereoOutput, MonoRunsOneDecimatorForItsWholeLife) {
  LegacyStereoOutput stage(2, 79);
  oversample::Oversampler ref(2, 79);
  for (int i = 0; i < 500; ++i) {
    const auto f = frame(i, 0.7f);
    const Stereo<float> y = StereoHistory::output_pair(stage, f, f, 0.5f);
    EXPECT_EQ(y.left, ref.decimate_frame(f) * 0.5f);
    EXPECT_EQ(y.left, y.right);
  }
  EXPECT_TRUE(stage.shared());
}

TEST(LegacyStereoOutput, FirstDifferenceHandsTheHistoryOverAndSignedZerosDiffer) {
  LegacyStereoOutput stage(1, 79);
  oversample::Oversampler left(1, 79), right(1, 79);
  for (int i = 0; i < 100; ++i) {
    const auto f = frame(i, 0.4f);
    (void)StereoHistory::output_pair(stage, std::span(f).first(2), std::span(f).first(2), 1.0f);
    (void)left.decimate_frame(std::span(f).first(2));
    (void)right.decimate_frame(std::span(f).first(2));
  }
  const std::array<float, 2> l{0.0f, 0.25f}, r{-0.0f, 0.25f};
  const Stereo<float> y = StereoHistory::output_pair(stage, l, r, 2.0f);
  EXPECT_FALSE(stage.shared());
  EXPECT_EQ(y.left, left.decimate_frame(l) * 2.0f);
  EXPECT_EQ(y.right, right.decimate_frame(r) * 2.0f);
  // Sharing never comes back.
  (void)StereoHistory::output_pair(stage, l, l, 1.0f);
  EXPECT_FALSE(stage.shared());
}

TEST(LegacyStereoOutput, FactorOneScalesTheSamples) {
  LegacyStereoOutput stage(0, 79);
  const float l[] = {0.5f}, r[] = {-0.25f};
  const Stereo<float> y = StereoHistory::output_pair(stage, l, r, 3.0f);
  EXPECT_EQ(y.left, 1.5f);
  EXPECT_EQ(y.right, -0.75f);
  EXPECT_EQ(stage.factor(), 1u);
}

}  // namespace
}  // namespace qz::fx
