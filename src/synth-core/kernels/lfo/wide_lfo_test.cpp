#include "synth-core/kernels/lfo/wide_lfo.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qz::synth {
namespace {

TEST(WideLfo, StillAndMovingPhases) {
  WideLfo sine{{0.0, 0.0, 48000.0}, 0.0f, 0};
  EXPECT_EQ(sine.step(), 0.0f);
  EXPECT_EQ(sine.accumulator.position_hi, 0.0);
  WideLfo triangle{{0.0, 0.0, 48000.0}, 0.0f, 1};
  EXPECT_EQ(triangle.step(), -1.0f);
  triangle.accumulator.set_phase(0.5);
  EXPECT_EQ(triangle.step(), 1.0f);
  sine.accumulator.set_phase(0.25);
  EXPECT_EQ(sine.step(), 1.0f);

  // A moving LFO shapes the phase before its advance.
  WideLfo moving{{0.0, 0.0, 48000.0}, 12000.0f, 1};
  EXPECT_EQ(moving.step(), -1.0f);
  EXPECT_EQ(moving.step(), 0.0f);
  EXPECT_EQ(moving.step(), 1.0f);
  EXPECT_EQ(moving.step(), 0.0f);
  EXPECT_EQ(moving.step(), -1.0f);
  // A NaN rate advances (to NaN) and reads phase 0 through the clamp.
  WideLfo broken{{0.0, 0.0, 48000.0}, std::nanf(""), 0};
  EXPECT_EQ(broken.step(), 0.0f);
}

}  // namespace
}  // namespace qz::synth
