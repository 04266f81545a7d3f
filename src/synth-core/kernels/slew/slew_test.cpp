/*
 * Drives the slew kernel one step at a time and compares its values, changes and coefficients,
 * mostly with exact equality. Law 0 moves at a constant rate in units per second; law 1 approaches
 * the target exponentially, with its times in milliseconds. Each step changes the state, so the
 * order of calls within a test matters.
 */
#include "synth-core/kernels/slew/slew.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>

namespace qz::synth {
namespace {

constexpr float kNaNf = std::numeric_limits<float>::quiet_NaN();

// A gate held from the second step on, so that steps slew.
SlewInput toward(double target) { return {target, 0, 0, 0}; }

TEST(Slew, PreparedRateAndSettings) {
  // A NaN rate falls back to 48000, while finite ones are held to 1..1536000.
  EXPECT_EQ(Slew::prepare(kNaNf, 0, {}).sample_rate, 48000.0);
  EXPECT_EQ(Slew::prepare(0.5f, 0, {}).sample_rate, 1.0);
  EXPECT_EQ(Slew::prepare(2000000.0f, 0, {}).sample_rate, 1536000.0);
  struct Case {
    std::uint8_t law;
    SlewTimes in, out;
  };
  const Case cases[] = {
      {0, {kNaNf, kNaNf, kNaNf}, {24.0f, 36.0f, 0.0f}},
      {0, {-1.0f, 2e9f, 5e6f}, {0.0f, 1e9f, 1e6f}},
      {1, {kNaNf, kNaNf, -5e6f}, {120.0f, 250.0f, -1e6f}},
      {1, {0.001f, 100000.0f, 0.5f}, {0.01f, 60000.0f, 0.5f}},
  };
  for (const Case& c : cases) EXPECT_EQ(Slew::clamp_times(c.in, c.law), c.out);
  EXPECT_EQ(Slew::clamp_times({0.001f, 1.0f, 0.0f}, 1).rise, 0.009999999776482582f);
}

TEST(Slew, LinearRampLandsExactlyAndNeverPasses) {
  Slew s = Slew::prepare(48000.0f, 0, {24.0f, 36.0f, 0.0f});
  EXPECT_EQ(s.rise_coefficient, 24.0 / 48000.0);
  int steps = 0;
  double last = 0.0;
  // 24 units a second at 48000 Hz is 0.0005 a step, so going from 0 to 1 takes 2000 steps. The cap
  // ends the loop if the value never equals 1.0 exactly.
  while (s.value != 1.0 && steps < 3000) {
    const SlewStep r = s.step(toward(1.0));
    ASSERT_LE(r.value, 1.0);
    ASSERT_GE(r.value, last);
    EXPECT_EQ(r.change, r.value - last);
    last = r.value;
    ++steps;
  }
  EXPECT_EQ(steps, 2000);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(s.step(toward(1.0)).value, 1.0);
  // A rate of 0 never moves.
  Slew still = Slew::prepare(48000.0f, 0, {0.0f, 0.0f, 0.25f});
  for (int i = 0; i < 10; ++i) EXPECT_EQ(still.step(toward(-1.0)).value, 0.25);
}

TEST(Slew, ExponentialApproachNeverOvershoots) {
  Slew s = Slew::prepare(48000.0f, 1, {120.0f, 250.0f, 0.0f});
  // 120 ms at 48000 Hz is 5760 samples; expm1 keeps the digits that 1 - exp(-1/5760) would lose to
  // cancellation.
  EXPECT_EQ(s.rise_coefficient, -std::expm1(-1.0 / 5760.0));
  EXPECT_NEAR(s.rise_coefficient, 0.00017360, 1e-8);
  double v = 0.0;
  for (int i = 0; i < 200000; ++i) {
    const double expected = v + (1.0 - v) * s.rise_coefficient;
    const double got = s.step(toward(1.0)).value;
    ASSERT_EQ(got, std::min(expected, 1.0));
    v = got;
  }
  EXPECT_LE(v, 1.0);
}

TEST(Slew, GateHoldJumpAndTargetRules) {
  Slew s = Slew::prepare(48000.0f, 0, {24.0f, 36.0f, 0.5f});
  // Moves the value off the initial 0.5, so that the restart shows.
  s.value = 3.0;
  // The first gated step restarts from the initial value, whatever the flags.
  EXPECT_EQ(s.step({100.0, 1, 1, 1}).value, 0.5);
  EXPECT_GT(s.step({100.0, 1, 0, 0}).value, 0.5);  // then slews
  EXPECT_EQ(s.step({7.0, 1, 0, 1}).value, 7.0);    // jump
  EXPECT_EQ(s.step({-7.0, 1, 1, 0}).value, 7.0);   // hold
  EXPECT_EQ(s.step({5e6, 0, 0, 1}).value, 1e6);    // clamped target; gate clear re-arms
  // A NaN target reads as 0, and the jump flag makes that visible in one step.
  EXPECT_EQ(s.step({std::numeric_limits<double>::quiet_NaN(), 0, 0, 1}).value, 0.0);
  EXPECT_EQ(s.step({9.0, 1, 0, 0}).value, 0.5);  // a new gate restarts

  SlewAdapter a{Slew::prepare(48000.0f, 0, {24.0f, 36.0f, 0.0f})};
  // The packed input holds the target's float bits in bits 0..31, the gate at bit 32 and the jump
  // flag at bit 48.
  const std::uint64_t jump_to_two = std::bit_cast<std::uint32_t>(2.0f) | (std::uint64_t{1} << 48);
  const SlewAdapterStep r = a.step(jump_to_two);
  EXPECT_EQ(r.value, 2.0f);
  EXPECT_EQ(r.change, 2.0);
  EXPECT_EQ(a.step(std::bit_cast<std::uint32_t>(kNaNf) | (std::uint64_t{1} << 48)).value, 0.0f);
  EXPECT_EQ(a.step(std::uint64_t{1} << 32).value, 0.0f);  // first gate: the initial value
}

TEST(Slew, CoefficientsAreDerivedOnlyOnChange) {
  Slew s = Slew::prepare(48000.0f, 1, {120.0f, 250.0f, 0.0f});
  const double rise = s.rise_coefficient;
  s.rise_coefficient = rise;  // keep the exact bits
  s.set_times({120.0f, 500.0f, 0.25f});
  EXPECT_EQ(std::bit_cast<std::uint64_t>(s.rise_coefficient), std::bit_cast<std::uint64_t>(rise));
  EXPECT_EQ(s.fall_coefficient, -std::expm1(-1000.0 / (500.0 * 48000.0)));
  EXPECT_EQ(s.initial_value, 0.25f);
  // A law change keeps the value, derives both coefficients and clears the
  // compensation.
  Slew l = Slew::prepare(48000.0f, 0, {24.0f, 36.0f, 0.0f});
  for (int i = 0; i < 7; ++i) l.step(toward(1.0));
  const double value = l.value;
  // Plants a nonzero compensation, so that the clearing by the law change can be seen.
  l.compensation = 1e-20;
  // The NaN rise takes law 1's default of 120, not law 0's 24.
  l.update(1, {kNaNf, 10.0f, 0.0f});
  EXPECT_EQ(l.value, value);
  EXPECT_EQ(l.compensation, 0.0);
  EXPECT_EQ(l.rise_setting, 120.0f);
  EXPECT_EQ(l.fall_coefficient, -std::expm1(-1000.0 / (10.0 * 48000.0)));
}

}  // namespace
}  // namespace qz::synth
