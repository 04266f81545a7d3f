#include "fx-core/dynamics/level_detector.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace qz::fx {
namespace {

TEST(LevelDetector, BlendZeroIsTheMagnitudeAndBlendOneTheRms) {
  LevelDetector peak(48000.0);
  peak.set(0.0, 0.0, 12.0, 0.0, false);
  for (float x : {0.5f, -0.25f, 0.0f, 1e-3f}) EXPECT_EQ(peak.process(x, -x).level.left, std::fabs(x));
  LevelDetector rms(48000.0);
  rms.set(0.0, 0.0, 80.0, 1.0, false);
  DetectedLevels d{};
  for (int i = 0; i < 96000; ++i) {
    const auto x = static_cast<float>(0.6 * std::sin(2.0 * std::numbers::pi * 1000.0 * i / 48000.0));
    d = rms.process(x, x);
  }
  EXPECT_NEAR(d.level.left, 0.6 / std::sqrt(2.0), 2e-3);
}

TEST(LevelDetector, AveragingFallsBackAndClampsAndSilenceReadsZero) {
  LevelDetector d(48000.0);
  d.set(0.0, 0.0, NAN, 0.5, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (12.0 * 48000.0)));
  d.set(0.0, 0.0, 0.1, 0.5, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (1.0 * 48000.0)));
  d.set(0.0, 0.0, 500.0, 7.0, false);
  EXPECT_EQ(d.averaging.current, 1.0 - std::exp(-1000.0 / (80.0 * 48000.0)));
  EXPECT_EQ(d.blend.current, 1.0);
  for (int i = 0; i < 100; ++i) (void)d.process(0.5f, 0.5f);
  for (int i = 0; i < 1000000 && d.mean_square_left != 0.0; ++i) (void)d.process(0.0f, 0.0f);
  EXPECT_EQ(d.mean_square_left, 0.0);
  EXPECT_EQ(d.process(NAN, INFINITY).level.right, 0.0f);
}

}  // namespace
}  // namespace qz::fx
