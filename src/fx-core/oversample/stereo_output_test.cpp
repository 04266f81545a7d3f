#include "fx-core/oversample/stereo_output.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "base/testing/allocation_counter.hpp"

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

// The run form against one call a frame, bit for bit, for every factor:
// frames shared for a while (across a chunk boundary), the first that
// differs by a signed zero handing the history over, then independent
// channels, with a gain that changes every frame.
TEST(LegacyStereoOutput, RunsKeepTheBitsOfSingleFrames) {
  for (const std::uint8_t selector : {std::uint8_t{0}, std::uint8_t{1}, std::uint8_t{2}}) {
    LegacyStereoOutput single(selector, 79);
    LegacyStereoOutput runs(selector, 79);
    const std::size_t f = single.factor();
    constexpr std::size_t kFrames = 300;
    std::vector<float> left(kFrames * f);
    std::vector<float> right(kFrames * f);
    std::vector<float> gains(kFrames);
    for (std::size_t i = 0; i < kFrames; ++i) {
      const auto a = frame(static_cast<int>(i), 0.6f);
      const auto b = frame(static_cast<int>(i) + 3, 0.3f);
      for (std::size_t j = 0; j < f; ++j) {
        left[i * f + j] = a[j];
        right[i * f + j] = i < 97 ? a[j] : b[j];
      }
      gains[i] = 0.25f + 0.001f * static_cast<float>(i);
    }
    left[96 * f] = 0.0f;
    right[96 * f] = -0.0f;  // the first difference
    std::vector<float> out_left(kFrames), out_right(kFrames);
    for (const auto& [from, to] : {std::pair<std::size_t, std::size_t>{0, 90}, {90, 131}, {131, kFrames}}) {
      base::testing::AllocationScope scope;
      StereoHistory::output_run(runs, std::span(left).subspan(from * f, (to - from) * f),
                                std::span(right).subspan(from * f, (to - from) * f),
                                std::span(gains).subspan(from, to - from), std::span(out_left).subspan(from),
                                std::span(out_right).subspan(from));
      EXPECT_EQ(scope.allocations(), 0u);
    }
    for (std::size_t i = 0; i < kFrames; ++i) {
      const Stereo<float> y = StereoHistory::output_pair(single, std::span(left).subspan(i * f, f),
                                                         std::span(right).subspan(i * f, f), gains[i]);
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y.left), std::bit_cast<std::uint32_t>(out_left[i])) << i;
      ASSERT_EQ(std::bit_cast<std::uint32_t>(y.right), std::bit_cast<std::uint32_t>(out_right[i])) << i;
    }
    EXPECT_EQ(runs.shared(), single.shared());
    EXPECT_EQ(runs.shared(), f == 1);
  }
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
