#include "fx-core/graph/processing/wet_tone.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::fx {
namespace {

TEST(WetTone, WidthShapesTheSideOnly) {
  struct Case {
    double width;
    Stereo<double> out;  // of the frame (0.75, 0.25)
  };
  const Case cases[] = {
      {1.0, {0.75, 0.25}},    // cuts off, width 1: unchanged
      {0.0, {0.5, 0.5}},      // the mid on both sides
      {2.0, {1.0, 0.0}},      // side doubled, mid kept
      {0.5, {0.625, 0.375}},  // side halved
  };
  for (const Case& c : cases) {
    WetTone tone(48000.0f);
    tone.set(0.0, 0.0, c.width);
    const Stereo<double> y = tone.process(Stereo<double>{0.75, 0.25});
    EXPECT_DOUBLE_EQ(y.left, c.out.left) << c.width;
    EXPECT_DOUBLE_EQ(y.right, c.out.right) << c.width;
  }
}

TEST(WetTone, WidthJumpsBeforeTheFirstFrameAndGlidesAfter) {
  WetTone tone(48000.0f);
  tone.set(0.0, 0.0, 0.0);
  EXPECT_EQ(tone.width(), 0.0);
  (void)tone.process(Stereo<float>{1.0f, 0.0f});
  tone.set(0.0, 0.0, 2.0);
  (void)tone.process(Stereo<float>{1.0f, 0.0f});
  // One step of a 12 ms glide at 48 kHz: 2 x (1 - e^(-1/576)).
  EXPECT_NEAR(tone.width(), 2.0 * -std::expm1(-1.0 / 576.0), 1e-15);
  tone.set(0.0, 0.0, std::numeric_limits<double>::quiet_NaN());
  const double before = tone.width();
  for (int i = 0; i < 576 * 10; ++i) (void)tone.process(Stereo<float>{0.0f, 0.0f});
  EXPECT_GT(tone.width(), before);  // still gliding to 2: the NaN was ignored
  EXPECT_NEAR(tone.width(), 2.0, 1e-3);
  tone.set(0.0, 0.0, 7.0);  // clamped to 2
  tone.reset();
  EXPECT_EQ(tone.width(), 2.0);
  EXPECT_FALSE(tone.started());
}

TEST(WetTone, LowCutRemovesDirectCurrent) {
  WetTone tone(48000.0f);
  tone.set(100.0, 0.0, 1.0);
  Stereo<float> y{};
  for (int i = 0; i < 48000; ++i) y = tone.process(Stereo<float>{1.0f, -1.0f});
  EXPECT_NEAR(y.left, 0.0f, 1e-6f);
  EXPECT_NEAR(y.right, 0.0f, 1e-6f);
}

}  // namespace
}  // namespace qz::fx
