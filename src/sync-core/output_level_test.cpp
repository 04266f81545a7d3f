/*
 * Checks how one block call ramps the gain, scales samples and tracks the peak. Each case passes
 * its own record, blocks and running gain; the caller keeps that gain and hands it over by
 * reference, so a ramp can continue from one call to the next.
 */
#include "sync-core/output_level.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

namespace qz::sync {
namespace {

TEST(OutputLevel, StartsAtItsDefaults) {
  auto level = OutputLevel::create();
  EXPECT_EQ(level->gain.load(), 0.85F);
  EXPECT_EQ(level->peak.load(), 0.0F);
  EXPECT_EQ(level->playing.load(), 0);
}

TEST(OutputLevel, GainRampsByAtMost200OverRatePerFrame) {
  OutputLevel level;
  level.gain = 1.0F;
  std::vector<float> left(300, 1.0F);
  std::vector<float> right(300, -1.0F);
  float g = 0.0F;
  OutputLevel::apply(level, left, right, g, 48000);
  // The ramp moves before the first sample is scaled: frame 0 already carries one step, about
  // 0.00417, and frame 9 carries ten.
  const float step = 200.0F / 48000.0F;
  EXPECT_FLOAT_EQ(left[0], step);
  EXPECT_FLOAT_EQ(right[0], -step);
  EXPECT_NEAR(left[9], 10.0F * step, 1e-6F);
  EXPECT_LT(left[237], 1.0F);  // a full swing takes about 240 frames at 48 kHz
  EXPECT_EQ(left[241], 1.0F);
  EXPECT_EQ(g, 1.0F);
  EXPECT_EQ(level.peak.load(), 1.0F);
}

TEST(OutputLevel, RateZeroReachesTheTargetInOneFrame) {
  OutputLevel level;
  level.gain = 0.25F;
  std::vector<float> left{2.0F, 2.0F};
  std::vector<float> right{1.0F, 1.0F};
  float g = 1.0F;
  OutputLevel::apply(level, left, right, g, 0);
  EXPECT_EQ(g, 0.25F);
  EXPECT_EQ(left[0], 0.5F);
  EXPECT_EQ(right[1], 0.25F);
}

TEST(OutputLevel, UnequalBlocksScaleTheShorterAndDecayByTheLeft) {
  OutputLevel level;
  level.gain = 0.5F;
  level.peak = 1.0F;
  std::vector<float> left(100, 0.0F);
  std::vector<float> right(3, 0.1F);
  left[3] = 9.0F;  // outside the shorter length: neither scaled nor peaked
  float g = 0.5F;
  OutputLevel::apply(level, left, right, g, 1000);
  EXPECT_EQ(left[3], 9.0F);
  EXPECT_FLOAT_EQ(right[2], 0.05F);
  // The decay spans all 100 left samples at 1000 Hz, so 100 / 180 of a time constant leaves about
  // 0.574; the scaled right samples at 0.05 are too low to raise it.
  EXPECT_FLOAT_EQ(level.peak.load(), std::exp(-100.0F / 180.0F));
}

TEST(OutputLevel, EmptyBlockLeavesGainAndDecaysByTheLeftLength) {
  OutputLevel level;
  level.peak = 1.0F;
  std::vector<float> left(480, 0.0F);
  std::vector<float> none;
  float g = 0.3F;
  OutputLevel::apply(level, left, none, g, 48000);
  // The target is still 0.85, so an unchanged 0.3 shows that no ramp frame ran.
  EXPECT_EQ(g, 0.3F);
  EXPECT_FLOAT_EQ(level.peak.load(), std::exp(-480.0F / (0.18F * 48000.0F)));
}

TEST(OutputLevel, PeakFallsOneEFoldAfter180MillisecondsOfSilence) {
  OutputLevel level;
  level.gain = 1.0F;
  float g = 1.0F;
  std::vector<float> left{1.0F};
  std::vector<float> right{0.0F};
  OutputLevel::apply(level, left, right, g, 48000);
  ASSERT_EQ(level.peak.load(), 1.0F);
  std::vector<float> silent_l(480, 0.0F);
  std::vector<float> silent_r(480, 0.0F);
  // 18 blocks of 480 frames make 8640, which is 0.18 s at 48 kHz, so the peak ends near 1 / e.
  for (int block = 0; block < 18; ++block) OutputLevel::apply(level, silent_l, silent_r, g, 48000);
  EXPECT_NEAR(level.peak.load(), 0.368F, 0.001F);
}

TEST(OutputLevel, NanSamplesNeverReplaceThePeakAndNanGainFallsBack) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  OutputLevel level;
  level.gain = 1.0F;
  float g = 1.0F;
  std::vector<float> left{nan, 0.5F};
  std::vector<float> right{0.25F, nan};
  OutputLevel::apply(level, left, right, g, 48000);
  EXPECT_EQ(level.peak.load(), 0.5F);

  level.gain = nan;
  std::vector<float> l2{1.0F};
  std::vector<float> r2{1.0F};
  // Starting at the fallback gain leaves nothing to ramp, so one frame is enough for an exact
  // comparison.
  g = OutputLevel::kDefaultGain;
  OutputLevel::apply(level, l2, r2, g, 48000);
  EXPECT_EQ(g, OutputLevel::kDefaultGain);
  EXPECT_EQ(l2[0], OutputLevel::kDefaultGain);
}

}  // namespace
}  // namespace qz::sync
