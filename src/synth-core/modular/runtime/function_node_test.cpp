/*
 * Checks how controls become settings, how inputs become gate bits and how an engine step reaches
 * the outputs, using a two-segment control set wherever controls are needed.
 */
#include "synth-core/modular/runtime/function_node.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <vector>

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();

// Two segments: 10 ms to 1, then 10 ms to 0; gain 2, offset 0.5.
std::vector<float> controls(float hold, float multiplier = 1.0f) {
  return {0.0f, multiplier, 0.0f, 0.0f, 1.0f, hold, 2.0f, 1.0f, 2.0f, 0.5f, 10.0f, 1.0f, 0.0f, 10.0f, 0.0f, 0.0f};
}

TEST(FunctionNode, SettingsFromTheControlsAndTheTimeScaleInput) {
  const MsegSettings off = MsegNode::settings(controls(0.0f), 0.0f);
  EXPECT_FALSE(off.hold_enabled);
  const MsegSettings hold = MsegNode::settings(controls(2.0f), 0.5f);
  EXPECT_TRUE(hold.hold_enabled);
  EXPECT_EQ(hold.hold_segment, 1);
  EXPECT_EQ(hold.time_multiplier, 1.5f);
  EXPECT_TRUE(hold.restart_from_initial);
  EXPECT_EQ(hold.release_segment, 2);  // the segment count: complete
  // Hold control 3 means index 2, which is past the last of two segments, so sanitise switches
  // hold off.
  EXPECT_FALSE(MsegNode::settings(controls(3.0f), 0.0f).sanitise(2).hold_enabled);
  EXPECT_EQ(MsegNode::settings(controls(0.0f, 0.0f), 0.0f).sanitise(2).time_multiplier, 0.001f);
  const std::vector<float> narrow = controls(0.0f);
  const std::vector<double> wide(narrow.begin(), narrow.end());
  EXPECT_EQ(MsegNode::segment_at(wide, 1), (MsegSegmentWide{10.0, 0.0, 0.0}));
}

TEST(FunctionNode, GateBitsTakeHalfAsOnAndNaNAsOff) {
  // NaN compares false with 0.5, so its byte stays 0.
  EXPECT_EQ(mseg_gate_bits<float>(std::vector<float>{0.5f, kNaN32, 1.0f, 0.49f}), kMsegGate | kMsegReset);
  EXPECT_EQ(mseg_gate_bits<double>(std::vector<double>{0.0, 0.7, 0.0, 2.0}), kMsegTrigger | kMsegHold);
}

TEST(FunctionNode, OutputsMapTheEngineStep) {
  const std::vector<float> c = controls(0.0f);
  FunctionGeneratorState s = MsegNode::make(48000.0, true, 2, c);
  std::vector<float> out(9);
  std::vector<float> in = {1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
  // 240 samples at 48 kHz are 5 ms, half of the first 10 ms segment.
  for (int n = 0; n < 240; ++n) MsegNode::process(s, in, c, out);
  // Doubling a float is exact here, so the sum is rounded once and can be compared for equality.
  EXPECT_EQ(out[0], 2.0f * out[1] + 0.5f);
  EXPECT_GT(out[1], 0.0f);
  EXPECT_EQ(out[3], 1.0f);  // first segment, counted from 1
  EXPECT_EQ(out[4], 1.0f);
  // The total of 2240 samples is about 46.7 ms, well beyond the 20 ms that both segments take.
  for (int n = 0; n < 2000; ++n) MsegNode::process(s, in, c, out);
  EXPECT_EQ(out[7], 1.0f);  // complete
  EXPECT_EQ(out[3], 0.0f);
}

}  // namespace
}  // namespace qz::synth
