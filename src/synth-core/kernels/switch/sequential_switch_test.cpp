#include "synth-core/kernels/switch/sequential_switch.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

namespace qz::synth {
namespace {

SequentialSwitchState make(std::uint8_t count, std::uint8_t mode, std::uint8_t reset_step = 0) {
  return sequential_switch::encode_settings(sequential_switch::clamp_settings({0.5f, 0.0f, count, reset_step, mode}));
}

// A trigger edge: high, then low again.
std::uint32_t pulse(SequentialSwitchState& s) {
  const std::uint32_t word = s.advance({1, 1.0f, 0, 0.0f, 0, 0.0f, 1});
  s.advance({1, 0.0f, 0, 0.0f, 0, 0.0f, 1});
  return word;
}

TEST(SequentialSwitch, ClampedSettings) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ(sequential_switch::clamp_settings({nan, nan, 0, 9, 2}), (SwitchSettings{0.5f, 0.0f, 1, 0, 2}));
  EXPECT_EQ(sequential_switch::clamp_settings({40.0f, 50.0f, 30, 20, 7}), (SwitchSettings{16.0f, 32.0f, 16, 15, 7}));
  const SequentialSwitchState s = make(4, 1, 2);
  EXPECT_EQ(s.step, 2);
  EXPECT_EQ(s.configuration, 0x010204u);
}

TEST(SequentialSwitch, StepsByMode) {
  struct Case {
    std::uint8_t count, mode;
    std::vector<std::uint32_t> steps;  // after each edge
  };
  const Case cases[] = {
      {4, 0, {1, 2, 3, 0, 1}}, {4, 1, {3, 2, 1, 0, 3}}, {4, 2, {1, 2, 3, 2, 1, 0, 1}},
      {1, 2, {0, 0, 0}},       {0, 0, {0, 0}},
  };
  for (const Case& c : cases) {
    SequentialSwitchState s = make(c.count, c.mode);
    for (std::uint32_t expected : c.steps) EXPECT_EQ(switch_result_step(pulse(s)), expected) << int(c.mode);
  }
  // Forward from the last of 4 steps wraps with the wrap and changed bits.
  SequentialSwitchState f = make(4, 0, 3);
  EXPECT_EQ(pulse(f), (0u << 24) | kSwitchWrapped | kSwitchChanged | 1u);
  EXPECT_EQ(pulse(f), (1u << 24) | kSwitchChanged | 1u);
  // One step in back and forth mode never reports a change.
  SequentialSwitchState one = make(1, 2);
  EXPECT_EQ(pulse(one), 1u);
}

TEST(SequentialSwitch, SchmittTriggerAndReset) {
  SequentialSwitchState s = sequential_switch::encode_settings({0.5f, 0.2f, 4, 2, 0});
  EXPECT_EQ(switch_result_step(s.advance({1, 0.59f, 0, 0, 0, 0, 1})), 2u);
  EXPECT_EQ(switch_result_step(s.advance({1, 0.6f, 0, 0, 0, 0, 1})), 3u);   // exactly threshold + width/2
  EXPECT_EQ(switch_result_step(s.advance({1, 0.45f, 0, 0, 0, 0, 1})), 3u);  // still latched
  EXPECT_EQ(switch_result_step(s.advance({1, 0.7f, 0, 0, 0, 0, 1})), 3u);
  EXPECT_EQ(switch_result_step(s.advance({1, std::nanf(""), 0, 0, 0, 0, 1})), 3u);  // clears the latch
  EXPECT_EQ(s.trigger_latch, 0);
  EXPECT_EQ(switch_result_step(s.advance({1, 0.7f, 0, 0, 0, 0, 1})), 0u);
  // A reset edge goes to the reset step and reports the gate byte as its mark.
  const std::uint32_t word = s.advance({1, 0.0f, 1, 1.0f, 0, 0, 7});
  EXPECT_EQ(word, (2u << 24) | kSwitchChanged | 7u);
  // Gate off: no running mark and no stepping.
  EXPECT_EQ(s.advance({1, 1.0f, 1, 1.0f, 0, 0, 0}), 2u << 24);
}

TEST(SequentialSwitch, SelectModeRoundsAndHoldsTheIndex) {
  struct Case {
    double index;
    std::uint32_t step;
  };
  for (const Case c :
       {Case{2.6, 3}, Case{9.0, 3}, Case{std::numeric_limits<double>::quiet_NaN(), 0}, Case{-4.0, 0}, Case{1.2, 1}}) {
    SequentialSwitchState s = make(4, 0, 2);
    EXPECT_EQ(switch_result_step(s.advance_wide({0, 0.0, 0, 0.0, 1, c.index, 1})), c.step) << c.index;
    SequentialSwitchState n = make(4, 0, 2);
    EXPECT_EQ(switch_result_step(n.advance({0, 0.0f, 0, 0.0f, 1, static_cast<float>(c.index), 1})), c.step);
  }
}

// The index rounding without the library call gives std::round's bits in
// both widths: halves away from zero, negative values that round to zero
// keep their sign, values past the whole-number bound are their own.
TEST(SequentialSwitch, IndexRoundingIsTheLibraryRound) {
  const double values[] = {0.0,
                           -0.0,
                           0.3,
                           -0.3,
                           0.5,
                           -0.5,
                           0.49999997,
                           1.5,
                           -1.5,
                           2.5,
                           -2.5,
                           2.4999,
                           3.75,
                           -3.75,
                           8388607.5,
                           -8388607.5,
                           8388608.0,
                           16777215.0,
                           1e10,
                           -1e10,
                           4503599627370495.5,
                           -4503599627370495.5,
                           4503599627370496.0,
                           1e300};
  for (const double x : values) {
    const auto f = static_cast<float>(x);
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sequential_switch::round_finite(f)),
              std::bit_cast<std::uint32_t>(std::round(f)))
        << x;
    EXPECT_EQ(std::bit_cast<std::uint64_t>(sequential_switch::round_finite(x)),
              std::bit_cast<std::uint64_t>(std::round(x)))
        << x;
  }
  for (float x = -20.0f; x <= 20.0f; x += 0.0625f) {
    EXPECT_EQ(std::bit_cast<std::uint32_t>(sequential_switch::round_finite(x)),
              std::bit_cast<std::uint32_t>(std::round(x)))
        << x;
  }
}

}  // namespace
}  // namespace qz::synth
