#include "synth-core/modular/runtime/event_adapters.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "synth-core/modular/runtime/output_limit.hpp"

namespace qz::synth {
namespace {

constexpr float kNaN32 = std::numeric_limits<float>::quiet_NaN();

// Rate, steps, gate fraction and eight step pitches 10, 11, ... 17.
std::vector<float> sequencer_controls(float rate, float steps, float gate) {
  std::vector<float> c = {rate, steps, gate};
  for (int i = 0; i < 32; ++i) c.push_back(10.0f + static_cast<float>(i));
  return c;
}

TEST(StepClock, InternalStepsLastOneOverTheRateWithTheGateForItsFraction) {
  StepClockState s;
  const std::vector<float> c = sequencer_controls(4.0f, 8.0f, 0.5f);
  const std::vector<float> in = {0.0f, 1.0f};
  int gate_high = 0;
  for (int n = 0; n < 12000; ++n) {
    const auto [pitch, gate] = StepClock::process(s, in, c, false, 48000.0f);
    ASSERT_EQ(pitch, 10.0f) << n;
    gate_high += gate == 1.0f ? 1 : 0;
    if (n < 6000) {
      ASSERT_EQ(gate, 1.0f) << n;
    }
  }
  EXPECT_EQ(gate_high, 6000);
  EXPECT_EQ(StepClock::process(s, in, c, false, 48000.0f).first, 11.0f);

  StepClockState held;
  const std::vector<float> still = sequencer_controls(0.0f, 8.0f, 0.5f);
  for (int n = 0; n < 100; ++n) EXPECT_EQ(StepClock::process(held, in, still, false, 48000.0f), std::pair(10.0f, 0.0f));
}

TEST(StepClock, ShortenedSequenceWrapsAndDisabledClockStandsStill) {
  StepClockState s;
  s.index = 5;
  EXPECT_EQ(
      StepClock::process(s, std::vector<float>{0.0f, 0.0f}, sequencer_controls(4.0f, 3.0f, 0.5f), false, 48000.0f),
      std::pair(12.0f, 0.0f));
  EXPECT_EQ(s.index, 2u);
  EXPECT_EQ(s.phase, 0.0);
}

TEST(StepClock, FirstExternalEdgePlaysStepZeroAndTheGateFollowsTheClock) {
  StepClockState s;
  const std::vector<float> c = sequencer_controls(4.0f, 8.0f, 0.5f);
  const auto at = [&](float clock) {
    return StepClock::process(s, std::vector<float>{clock, 1.0f}, c, true, 48000.0f);
  };
  EXPECT_EQ(at(1.0f), std::pair(10.0f, 1.0f));
  EXPECT_EQ(at(0.0f), std::pair(10.0f, 0.0f));
  EXPECT_EQ(at(1.0f), std::pair(11.0f, 1.0f));
  EXPECT_EQ(at(1.0f), std::pair(11.0f, 1.0f));
  EXPECT_EQ(at(kNaN32), std::pair(11.0f, 0.0f));
  EXPECT_EQ(at(0.7f), std::pair(12.0f, 1.0f));
}

TEST(SwitchControls, DirectionAndCountsAreReadAsBytes) {
  const struct {
    float direction;
    std::uint8_t mode;
  } cases[] = {{2.9f, 2}, {3.0f, 0}, {1.0f, 1}, {kNaN32, 0}, {-4.0f, 0}, {300.0f, 0}};
  for (const auto& k : cases) {
    const std::vector<float> c = {4.0f, 1.0f, k.direction, 0.5f, 0.1f};
    EXPECT_EQ(physical::read_count_controls(c).mode, k.mode) << k.direction;
    const std::vector<double> c64(c.begin(), c.end());
    EXPECT_EQ(physical::read_value_controls(c64).mode, k.mode) << k.direction;
  }
  const SwitchSettings s = physical::read_value_controls(std::vector<double>{kNaN32, 300.0, 0.0, 0.1, 0.2});
  EXPECT_EQ(s.count, 0);
  EXPECT_EQ(s.reset_step, 255);
  EXPECT_EQ(s.threshold, 0.1f);
  EXPECT_EQ(s.width, 0.2f);
}

// Four stages; gain 2, offset 0.5; stage gains 1, -1, 3, 4.
std::vector<float> switch_controls(float stages, float reset_stage) {
  return {stages, reset_stage, 0.0f, 0.5f, 0.0f, 0.0f, 2.0f, 0.5f, 1.0f, -1.0f, 3.0f, 4.0f};
}

TEST(SwitchAdapter, RestartSettlesOnTheClampedResetStage) {
  SwitchAdapter s;
  SwitchAdapter::restart(s, switch_controls(4.0f, 9.0f));
  EXPECT_EQ(s.state.step, 3);
  EXPECT_EQ(s.state.count, 4);
  SwitchAdapter::restart(s, switch_controls(0.0f, 9.0f));
  EXPECT_EQ(s.state.count, 1);
  EXPECT_EQ(s.state.step, 0);
}

TEST(SwitchAdapter, ClockAdvancesAndDisabledSwitchMutesValueAndStages) {
  SwitchAdapter s;
  s.clock_wired = true;
  const std::vector<float> c = switch_controls(4.0f, 0.0f);
  SwitchAdapter::restart(s, c);
  std::vector<float> out(8);
  const auto at = [&](float clock, float enable) {
    std::fill(out.begin(), out.end(), 0.0f);
    SwitchAdapter::process(s, std::vector<float>{clock, 0.0f, enable, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f}, c, out);
  };
  at(0.0f, 1.0f);
  EXPECT_EQ(out, (std::vector<float>{1.0f * 1.0f * 2.0f + 0.5f, 0, 0, 0, 1, 0, 0, 0}));
  at(1.0f, 1.0f);
  EXPECT_EQ(out, (std::vector<float>{2.0f * -1.0f * 2.0f + 0.5f, 1, 1, 0, 0, 1, 0, 0}));
  at(0.0f, 0.0f);
  EXPECT_EQ(out[0], 0.0f);
  EXPECT_EQ(out[1], 1.0f);
  for (std::size_t i = 4; i < 8; ++i) EXPECT_EQ(out[i], 0.0f);
}

// The run forms against their epochs one by one, in rows with a slot on
// either side: clocks, resets, enables and addresses that move inside the
// runs (a NaN among them), every wiring of the switch and both clocks of
// the sequencer, with the controls changed between runs. The switch in
// rows of 2, 4, 7 and 19 stage outputs, some with fewer stages counted
// than outputs, the last with three past the most stages a switch counts.
TEST(SwitchAdapter, RunsOfStillControlsGiveTheirEpochsBits) {
  constexpr std::size_t kStride = 9;
  const auto input = [](std::size_t n, std::size_t port, float address_step) {
    if (n % 37 == 36) return kNaN32;
    switch (port) {
      case 0: return (n / 3) % 2 == 0 ? 0.0f : 1.0f;  // clock
      case 1: return n % 23 == 5 ? 1.0f : 0.0f;       // reset
      case 2: return n % 41 < 35 ? 1.0f : 0.0f;       // enable
      case 3:  // address: halves both sides of 0 and values past any count among them
        if (n % 13 == 6) return static_cast<float>(n % 9) - 3.5f;
        if (n % 31 == 20) {
          const float past[] = {3.0e9f, -1.0e30f, std::numeric_limits<float>::infinity()};
          return past[(n / 31) % 3];
        }
        return static_cast<float>(n % 11) * address_step;
      default: return 0.25f * static_cast<float>(port) - 0.01f * static_cast<float>(n % 5);
    }
  };
  // Sixteen stages back and forth, reset to stage 12.
  std::vector<float> sixteen = {16.0f, 12.0f, 2.0f, 0.5f, 0.0f, 0.0f, 1.5f, -0.25f};
  for (int i = 0; i < 16; ++i) sixteen.push_back(0.5f + 0.125f * static_cast<float>(i));
  const struct {
    std::size_t stride, outputs;
    float address_step;
    std::vector<std::vector<float>> controls;
  } shapes[] = {{kStride,
                 8,
                 0.4f,
                 {switch_controls(4.0f, 1.0f),
                  switch_controls(3.0f, 0.0f),
                  {2.0f, 0.0f, 2.0f, kNaN32, 1.0f, 0.0f, -1.5f, 0.0f, 1.0f, 2.0f}}},
                {6, 6, 0.2f, {switch_controls(2.0f, 1.0f), switch_controls(1.0f, 0.0f)}},
                {12,
                 11,
                 0.7f,
                 {switch_controls(4.0f, 2.0f), {7.0f, 6.0f, 1.0f, 0.5f, 0.2f, 0.0f, 3.0f, 1.0f, 1, 2, 3, 4, 5, 6, 7}}},
                {20, 23, 1.6f, {sixteen, switch_controls(4.0f, 3.0f)}}};
  for (const auto& shape : shapes) {
    const std::size_t stride = shape.stride, outputs = shape.outputs, width = outputs + 2;
    for (int wiring = 0; wiring < 8; ++wiring) {
      SCOPED_TRACE("wiring " + std::to_string(wiring) + ", " + std::to_string(outputs) + " outputs");
      SwitchAdapter run, epochs;
      for (SwitchAdapter* s : {&run, &epochs}) {
        s->clock_wired = (wiring & 1) != 0;
        s->reset_wired = (wiring & 2) != 0;
        s->address_wired = (wiring & 4) != 0;
        SwitchAdapter::restart(*s, shape.controls[0]);
      }
      std::size_t n = 0;
      for (const std::size_t length : {std::size_t{1}, std::size_t{17}, std::size_t{64}, std::size_t{5}}) {
        const std::vector<float>& c = shape.controls[n % shape.controls.size()];
        std::vector<float> in(length * stride), rows(length * width, -7.0f);
        for (std::size_t e = 0; e < length; ++e) {
          for (std::size_t p = 0; p < stride; ++p) in[e * stride + p] = input(n + e, p, shape.address_step);
        }
        SwitchAdapter::process_run(run, in.data(), stride, c, length, rows.data() + 1, width, outputs);
        for (std::size_t e = 0; e < length; ++e, ++n) {
          std::vector<float> expect(outputs, 0.0f);
          SwitchAdapter::process(epochs, std::span<const float>(in).subspan(e * stride, stride), c, expect);
          EXPECT_EQ(rows[e * width], -7.0f);
          EXPECT_EQ(rows[e * width + width - 1], -7.0f);
          for (std::size_t o = 0; o < outputs; ++o) {
            ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * width + 1 + o]), std::bit_cast<std::uint32_t>(expect[o]))
                << "epoch " << n << " output " << o;
          }
        }
        EXPECT_EQ(run, epochs);
      }
    }
  }
  for (const bool external : {false, true}) {
    SCOPED_TRACE(external ? "external clock" : "internal clock");
    StepClockState run, epochs;
    std::size_t n = 0;
    const auto check = [&](std::size_t length, const std::vector<float>& c) {
      std::vector<float> in(length * kStride), rows(length * 3, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        for (std::size_t p = 0; p < kStride; ++p) in[e * kStride + p] = input(n + e, p == 1 ? 2 : p, 0.4f);
      }
      StepClock::process_run(run, in.data(), kStride, c, external, 48000.0f, length, rows.data(), 3);
      for (std::size_t e = 0; e < length; ++e, ++n) {
        const auto [pitch, gate] =
            StepClock::process(epochs, std::span<const float>(in).subspan(e * kStride, kStride), c, external, 48000.0f);
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * 3]), std::bit_cast<std::uint32_t>(pitch)) << "epoch " << n;
        ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * 3 + 1]), std::bit_cast<std::uint32_t>(gate)) << "epoch " << n;
        EXPECT_EQ(rows[e * 3 + 2], -7.0f);
      }
      EXPECT_EQ(run, epochs);
    };
    for (const std::size_t length : {std::size_t{1}, std::size_t{40}, std::size_t{7}, std::size_t{200}}) {
      check(length, sequencer_controls(n % 2 == 0 ? 900.0f : 2500.0f, n % 3 == 0 ? 5.0f : 3.0f, 0.25f));
    }
    // An index past fewer steps than it was left on wraps at the run's
    // start; a stopped clock and a wide gate.
    const struct {
      std::uint64_t index;
      float rate, steps, gate;
    } runs[] = {{4, 2500.0f, 3.0f, 0.25f}, {7, 0.0f, 5.0f, 0.5f}, {2, 4000.0f, 2.0f, 0.9f}};
    for (const auto& r : runs) {
      run.index = epochs.index = r.index;
      check(150, sequencer_controls(r.rate, r.steps, r.gate));
    }
  }
}

// Clocks and resets held for long stretches against a threshold with
// hysteresis (0.5, width 0.5: set at 0.75 or more, cleared below 0.25),
// landing on both bounds, just inside them and on values that are not
// finite while the latch is set and while it is clear, with the enable
// moving within the holds (infinite and NaN among its values): runs
// against their epochs, in rows of 5, 7, 12
// and 20 outputs, for every wiring that steps by edges.
TEST(SwitchAdapter, HeldClocksAndResetsAcrossTheHysteresisBoundsGiveTheirEpochsBits) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  // One value held for each stretch of 9 epochs, over 20 stretches.
  const float clocks[] = {0.0f,  0.75f,   0.5f,  0.25f, 0.2499f, 1.0f, kInf, 0.8f,  kNaN32, -kInf,
                          0.75f, 0.7499f, 0.25f, 0.74f, 2.0f,    0.0f, 0.9f, -kInf, kInf,   0.1f};
  const float resets[] = {0.0f, 0.0f,  0.8f, 0.3f, 0.25f, 0.0f,  0.0f, 0.0f, kNaN32, 1.0f,
                          0.0f, 0.75f, kInf, 0.0f, 0.6f,  0.76f, 0.2f, 0.0f, 1.0f,   -kInf};
  constexpr std::size_t kStride = 24, kHold = 9, kLength = 20 * kHold;
  std::vector<float> in(kLength * kStride);
  for (std::size_t e = 0; e < kLength; ++e) {
    float* x = in.data() + e * kStride;
    x[0] = clocks[e / kHold];
    x[1] = resets[e / kHold];
    const float enable = e % 47 < 41 ? 1.0f : 0.0f;
    x[2] = e % 29 == 13 ? kNaN32 : e % 11 == 3 ? (enable != 0.0f ? kInf : -kInf) : enable;
    for (std::size_t p = 3; p < kStride; ++p) x[p] = 0.125f * static_cast<float>(p) - 0.03f * static_cast<float>(e % 7);
  }
  const struct {
    std::size_t outputs;
    float count, mode;
  } shapes[] = {{5, 1.0f, 0.0f}, {7, 3.0f, 1.0f}, {12, 8.0f, 2.0f}, {20, 16.0f, 0.0f}};
  for (const auto& shape : shapes) {
    std::vector<float> c = {shape.count, 1.0f, shape.mode, 0.5f, 0.5f, 0.0f, 1.5f, -0.25f};
    for (int i = 0; i < 16; ++i) c.push_back(0.75f - 0.1f * static_cast<float>(i));
    const std::size_t width = shape.outputs + 1;
    for (const int wiring : {0, 1, 2, 3}) {
      SCOPED_TRACE("wiring " + std::to_string(wiring) + ", " + std::to_string(shape.outputs) + " outputs");
      SwitchAdapter run, epochs;
      for (SwitchAdapter* s : {&run, &epochs}) {
        s->clock_wired = (wiring & 1) != 0;
        s->reset_wired = (wiring & 2) != 0;
        SwitchAdapter::restart(*s, c);
      }
      std::vector<float> rows(kLength * width, -7.0f);
      SwitchAdapter::process_run(run, in.data(), kStride, c, kLength, rows.data(), width, shape.outputs);
      for (std::size_t e = 0; e < kLength; ++e) {
        std::vector<float> expect(shape.outputs, 0.0f);
        SwitchAdapter::process(epochs, std::span<const float>(in).subspan(e * kStride, kStride), c, expect);
        EXPECT_EQ(rows[e * width + width - 1], -7.0f);
        for (std::size_t o = 0; o < shape.outputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * width + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << e << " output " << o;
        }
      }
      EXPECT_EQ(run, epochs);
    }
  }
  // Disabled throughout, a switch whose controls hold no stage gains reads
  // none (the value is 0, the stage outputs clear).
  const std::vector<float> no_gains = {3.0f, 1.0f, 0.0f, 0.5f, 0.5f, 0.0f, 1.5f, -0.25f};
  std::vector<float> disabled = in;
  for (std::size_t e = 0; e < kLength; ++e) disabled[e * kStride + 2] = 0.0f;
  SwitchAdapter run, epochs;
  for (SwitchAdapter* s : {&run, &epochs}) {
    s->clock_wired = true;
    s->reset_wired = true;
    SwitchAdapter::restart(*s, no_gains);
  }
  std::vector<float> rows(kLength * 7, -7.0f);
  SwitchAdapter::process_run(run, disabled.data(), kStride, no_gains, kLength, rows.data(), 7, 7);
  for (std::size_t e = 0; e < kLength; ++e) {
    std::vector<float> expect(7, 0.0f);
    SwitchAdapter::process(epochs, std::span<const float>(disabled).subspan(e * kStride, kStride), no_gains, expect);
    EXPECT_EQ(rows[e * 7], 0.0f);
    for (std::size_t o = 0; o < 7; ++o) ASSERT_EQ(rows[e * 7 + o], expect[o]) << "epoch " << e << " output " << o;
  }
  EXPECT_EQ(run, epochs);
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

TEST(TriggerDelayAdapter, LaneZeroAlwaysHearsItsTriggerAndUnwiredLanesDoNot) {
  TriggerDelayAdapter a = TriggerDelayAdapter::make(48000.0f, 2, [](std::size_t) { return false; });
  // Independent lanes, no delay, 10 ms pulses, busy retrigger 3 (restart).
  std::vector<float> c = {0.0f, 0.0f};
  for (int lane = 0; lane < 2; ++lane) c.insert(c.end(), {0.0f, 10.0f, 0.5f, 0.0f, 3.0f, 0.75f});
  const std::vector<float> in = {0.0f, 1.0f, 1.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f};
  std::vector<float> out(8);
  for (int n = 0; n < 4; ++n) TriggerDelayAdapter::process(a, in, c, out);
  EXPECT_EQ(a.settings[0].policy, 1);
  EXPECT_EQ(a.settings[1].policy, 1);
  EXPECT_EQ(out[0], 1.0f);   // any busy
  EXPECT_EQ(out[2], 0.75f);  // lane 0's pulse at its live level
  EXPECT_EQ(out[4], 1.0f);   // lane 0 busy
  EXPECT_EQ(out[5], 0.0f);   // lane 1: no trigger without a cable
  EXPECT_EQ(out[7], 0.0f);

  TriggerDelayAdapter wired = TriggerDelayAdapter::make(48000.0f, 2, [](std::size_t port) { return port == 5; });
  for (int n = 0; n < 4; ++n) TriggerDelayAdapter::process(wired, in, c, out);
  EXPECT_EQ(out[7], 1.0f);
}

// A run of still controls gives the bits and state of its epochs stepped
// one by one, for each coupling, lane counts of one to three, the reset
// and the later lanes' triggers wired or not, a stride that ends before
// the last lane's offsets (which then read 0), and controls changed
// between runs.
TEST(TriggerDelayAdapter, RunsOfStillControlsGiveTheirEpochsBits) {
  const auto controls = [](float coupling, float delay, float policy) {
    std::vector<float> c = {coupling, 0.0f};
    for (int i = 0; i < 3; ++i) {
      const float k = static_cast<float>(i);
      c.insert(c.end(), {delay * (1.0f + k), 2.0f + k, 0.5f, 0.2f, policy, 1.0f - 0.3f * k});
    }
    return c;
  };
  const std::vector<std::vector<float>> settings = {controls(0.0f, 0.5f, 1.0f), controls(1.0f, 1.2f, 0.0f),
                                                    controls(2.0f, 0.25f, 2.0f), controls(1.0f, kNaN32, 1.0f)};
  const auto input = [](std::size_t n, std::size_t port) {
    if (n % 97 == 96) return kNaN32;
    if (port == 0) return n % 410 == 300 ? 1.0f : 0.0f;  // reset
    if (port == 1) return n % 530 < 480 ? 1.0f : 0.0f;   // enable
    const std::size_t k = (port - 2) % 3;
    if (k == 0) return ((n + 29 * port) / 70) % 2 == 0 ? 0.0f : 1.0f;  // trigger
    return 0.05f * static_cast<float>((n / 150 + port) % 4) - 0.05f;   // offsets
  };
  // Shown: the lanes whose outputs fit the row (0 for all of them). Lanes
  // past the three the controls set keep the default settings.
  const struct {
    std::uint8_t lanes;
    std::uint32_t wiring;
    std::size_t stride;
    std::size_t shown;
  } cases[] = {
      {1, 0x0u, 5, 0},  {2, 0x1u | 0x20u, 8, 0},   {3, 0x20u, 11, 0},  {3, 0x1u | 0x100u, 9, 0},    {2, 0x0u, 8, 0},
      {2, 0x20u, 8, 1}, {4, 0x1u | 0x820u, 14, 0}, {4, 0x100u, 13, 0}, {6, 0x1u | 0x20004u, 20, 0}, {6, 0x800u, 20, 4}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.lanes) + " lanes, wiring " + std::to_string(k.wiring) + ", stride " +
                 std::to_string(k.stride) + ", shown " + std::to_string(k.shown));
    // The adapter asks about every port it has; ports past the word are unwired.
    const auto wired = [&k](std::size_t port) { return port < 32 && ((k.wiring >> port) & 1u) != 0; };
    TriggerDelayAdapter run = TriggerDelayAdapter::make(48000.0f, k.lanes, wired);
    TriggerDelayAdapter epochs = run;
    const std::size_t outputs = 2 + 3 * (k.shown != 0 ? k.shown : static_cast<std::size_t>(k.lanes)), row = outputs + 2;
    std::size_t n = 0;
    std::size_t r = 0;
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{400}, std::size_t{64}, std::size_t{3}, std::size_t{900}, std::size_t{250}}) {
      const std::vector<float>& c = settings[r++ % settings.size()];
      std::vector<float> in(length * k.stride), rows(length * row, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        for (std::size_t p = 0; p < k.stride; ++p) in[e * k.stride + p] = input(n + e, p);
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(e * row + 1), outputs, 0.0f);
      }
      TriggerDelayAdapter::process_run(run, in.data(), k.stride, c, length, rows.data() + 1, row, outputs);
      for (std::size_t e = 0; e < length; ++e, ++n) {
        std::vector<float> expect(outputs, 0.0f);
        TriggerDelayAdapter::process(epochs, std::span<const float>(in).subspan(e * k.stride, k.stride), c, expect);
        ASSERT_EQ(rows[e * row], -7.0f);
        ASSERT_EQ(rows[e * row + row - 1], -7.0f);
        for (std::size_t o = 0; o < outputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * row + 1 + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << n << " output " << o;
        }
      }
      ASSERT_EQ(run.lanes.edge_states, epochs.lanes.edge_states);
      ASSERT_EQ(run.lanes.lanes, epochs.lanes.lanes);
      ASSERT_EQ(run.lanes.reset_edge_state, epochs.lanes.reset_edge_state);
      ASSERT_EQ(run.settings, epochs.settings);
    }
  }
}

TEST(TriggerDelayAdapter, SettingsKeptSanitisedGiveTheBitsOfSanitisingEverySample) {
  // Two wired lanes in series against a bank that sanitises the raw
  // controls every sample: settings in range, out of range, not a number,
  // -0 and the bound a clamp gave before, so that a value read again as the
  // bits it was sanitised to is told from one that is not.
  TriggerDelayAdapter a = TriggerDelayAdapter::make(48000.0f, 2, [](std::size_t port) { return port == 5; });
  TriggerDelayLanes plain = TriggerDelayLanes::make(48000.0f, 2);
  const float levels[] = {0.75f, -0.0f, 0.0f, 20.0f, 16.0f, kNaN32, 1.0f, -16.0f};
  const float delays[] = {0.0f, 0.05f, 1e9f, 60000.0f, -1.0f, -0.0f, kNaN32};
  const float thresholds[] = {0.5f, kNaN32, 40.0f, 16.0f, 0.2f};
  std::vector<float> c(14);
  std::vector<float> out(8);
  for (int n = 0; n < 6000; ++n) {
    // One setting moves at a time, every seven samples.
    const std::size_t k = static_cast<std::size_t>(n / 7);
    c[0] = 2.0f;
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const std::size_t at = 2 + 6 * lane;
      c[at] = delays[(k / 4 + lane) % std::size(delays)];
      c[at + 1] = 0.1f;  // ms: pulses of five samples
      c[at + 2] = thresholds[((k + 2) / 8 + lane) % std::size(thresholds)];
      c[at + 3] = lane == 0 ? 0.0f : 0.3f;
      c[at + 4] = static_cast<float>(((k + 6) / 16) % 3);
      c[at + 5] = levels[((k + 3) / 4 + 3 * lane) % std::size(levels)];
    }
    const float trigger = n % 9 < 4 ? 1.0f : 0.0f;
    const std::vector<float> in = {0.0f, 1.0f, trigger, 0.0f, 0.0f, n % 13 < 6 ? 1.0f : 0.0f, 0.0f, 0.0f};
    TriggerDelayAdapter::process(a, in, c, out);

    std::array<TriggerLaneSettings, 2> raw;
    for (std::size_t lane = 0; lane < 2; ++lane) {
      const std::size_t at = 2 + 6 * lane;
      raw[lane] = {c[at], c[at + 1], c[at + 2], c[at + 3], c[at + 5], static_cast<std::uint8_t>(c[at + 4])};
    }
    TriggerDelayInputs inputs;
    inputs.triggers[0] = {1, in[2]};
    inputs.triggers[1] = {1, in[5]};
    const TriggerDelayOutputs want = plain.process(raw, 2, inputs);
    ASSERT_EQ(out[0], want.any_busy != 0 ? 1.0f : 0.0f) << n;
    ASSERT_EQ(out[1], want.any_event != 0 ? 1.0f : 0.0f) << n;
    for (std::size_t lane = 0; lane < 2; ++lane) {
      ASSERT_EQ(std::bit_cast<std::uint32_t>(out[2 + 3 * lane]), std::bit_cast<std::uint32_t>(want.lanes[lane].gate))
          << n << ", lane " << lane;
      ASSERT_EQ(out[3 + 3 * lane], want.lanes[lane].event != 0 ? 1.0f : 0.0f) << n;
      ASSERT_EQ(out[4 + 3 * lane], want.lanes[lane].busy != 0 ? 1.0f : 0.0f) << n;
    }
  }
  EXPECT_EQ(a.lanes.lanes, plain.lanes);
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

TEST(ControlSequenceSettings, ReadFromTheControlsAndClamped) {
  const auto settings = [](float rate, float active, float reset, float direction, float traversal) {
    return control_sequence::clamp_settings(ControlSequenceSettings::from_controls(
        std::vector<float>{rate, active, reset, direction, 0.5f, 0.0f, 0.0f, traversal}));
  };
  EXPECT_EQ(settings(kNaN32, 4, 0, 0, 1).rate, 4.0f);
  EXPECT_EQ(settings(5000, 4, 0, 0, 1).rate, 1000.0f);
  EXPECT_EQ(settings(4, 0, 0, 0, 1).active_steps, 1);
  EXPECT_EQ(settings(4, 4, 9, 0, 1).reset_step, 3);
  EXPECT_EQ(settings(4, 4, 0, 2.5f, 1).direction, 2);
  EXPECT_EQ(settings(4, 4, 0, 3, 1).direction, 0);
  EXPECT_FALSE(settings(4, 4, 0, 0, 0.2f).loop);
  const ControlSequenceSettings within = control_sequence::clamp_settings_within(
      ControlSequenceSettings::from_controls(std::vector<float>{4, 12, 10, 0, 0.5f, 0, 0, 1}), 8);
  EXPECT_EQ(within.active_steps, 8);
  EXPECT_EQ(within.reset_step, 7);
}

TEST(ControlSequenceAdapter, RowsAreMappedAndTheActiveStageIsMarked) {
  // Two steps, rows (1, 2, 3) and (4, 5, 6); row gains 2, 3, 4 and offsets
  // 0.5, 0, -1.
  std::vector<float> c = {4.0f, 2.0f, 0.0f, 0.0f, 0.5f, 0.0f, 0.0f, 1.0f, 2.0f, 3.0f, 4.0f, 0.5f, 0.0f, -1.0f};
  c.insert(c.end(), {1.0f, 2.0f, 3.0f, 1.0f, 0.5f, 7.0f});
  c.insert(c.end(), {4.0f, 5.0f, 6.0f, 1.0f, 0.5f, 0.0f});
  ControlSequenceAdapter a = ControlSequenceAdapter::make(48000.0f, 2, c, 9, [](std::size_t) { return false; });
  std::vector<float> in(9, 0.0f);
  in[2] = 1.0f;
  std::vector<float> out(12);
  ControlSequenceAdapter::process(a, in, c, out);
  EXPECT_EQ(a.steps[0].mode, 0);  // mode 7 is normal
  EXPECT_EQ(out[0], 1.0f * 2.0f + 0.5f);
  EXPECT_EQ(out[1], 6.0f);
  EXPECT_EQ(out[2], 11.0f);
  EXPECT_EQ(out[3], 0.0f);
  EXPECT_EQ(out[10], 1.0f);
  EXPECT_EQ(out[11], 0.0f);
  std::fill(out.begin(), out.end(), 0.0f);
  in[2] = 0.0f;
  ControlSequenceAdapter::process(a, in, c, out);
  EXPECT_EQ(out[10], 0.0f);
}

// A run of still controls gives the bits and state of its epochs stepped
// one by one, for wirings of the clock, reset, address, start, stop and
// single triggers (the last one wired before unwired ones, and none),
// with records that skip, stop, go NaN or past their ranges, each
// direction, once and looped traversal, at rates of many steps a run and
// of many epochs a step.
TEST(ControlSequenceAdapter, RunsOfStillControlsGiveTheirEpochsBits) {
  constexpr std::size_t kSteps = 6, kStride = 7 + kSteps, kOutputs = 10 + kSteps, kWidth = kOutputs + 2;
  const auto controls = [](float rate, float active, float reset, float direction, float loop) {
    std::vector<float> c = {rate, active, reset, direction, 0.5f,  0.1f, 0.0f,
                            loop, 2.0f,   -1.0f, 0.5f,      0.25f, 0.0f, 1.0f};
    const float records[kSteps][6] = {{1, 2, 3, 1.0f, 0.5f, 0},          {4, kNaN32, 6, 0.25f, 0.75f, 1},
                                      {7, 8, 2e6f, kNaN32, 2.0f, 0},     {-1, -2, -3, 200.0f, kNaN32, 2},
                                      {0.5f, 0, 1, 0.125f, -1.0f, 9.0f}, {3, 3, 3, 0.5f, 0.25f, 0}};
    for (const auto& r : records) c.insert(c.end(), std::begin(r), std::end(r));
    return c;
  };
  const std::vector<std::vector<float>> settings = {
      controls(4000.0f, 6.0f, 0.0f, 0.0f, 1.0f), controls(9000.0f, 4.0f, 3.0f, 1.0f, 1.0f),
      controls(kNaN32, 6.0f, 9.0f, 2.0f, 0.0f),  controls(6000.0f, 40.0f, 1.0f, 2.0f, 1.0f),
      controls(2500.0f, 3.0f, 2.0f, 0.0f, 0.0f), controls(150.0f, 6.0f, 1.0f, 0.0f, 0.0f),
      controls(400.0f, 5.0f, 4.0f, 2.0f, 1.0f)};
  const auto input = [](std::size_t n, std::size_t port) {
    if (n % 53 == 52) return kNaN32;
    switch (port) {
      case 0: return (n / 5) % 2 == 0 ? 0.0f : 1.0f;            // clock
      case 1: return n % 97 == 40 ? 1.0f : 0.0f;                // reset
      case 2: return n % 71 < 63 ? 1.0f : 0.0f;                 // enable
      case 3: return static_cast<float>((n / 9) % 8) * 0.7f;    // address
      case 4: return n % 61 < 30 ? 0.0f : 2000.0f;              // rate offset
      case 5: return n % 43 == 7 ? 1.0f : 0.0f;                 // start
      case 6: return n % 59 == 20 ? 1.0f : 0.0f;                // stop
      default: return (n + 11 * port) % 31 == 0 ? 1.0f : 0.0f;  // triggers
    }
  };
  // Bits of the wired ports: 0 clock ... 6 stop, 7 + i trigger i.
  const std::uint32_t wirings[] = {0u,
                                   1u << 4,
                                   1u,
                                   1u << 1,
                                   1u << 3,
                                   (1u << 5) | (1u << 6),
                                   1u << 9,
                                   1u << 12,
                                   (1u << 8) | (1u << 11),
                                   0x1FFFu,
                                   (1u << 0) | (1u << 10)};
  for (const std::uint32_t wiring : wirings) {
    SCOPED_TRACE("wiring " + std::to_string(wiring));
    const auto wired = [wiring](std::size_t port) { return ((wiring >> port) & 1u) != 0; };
    ControlSequenceAdapter run = ControlSequenceAdapter::make(48000.0f, kSteps, settings[0], kStride, wired);
    ControlSequenceAdapter epochs = run;
    std::size_t n = 0;
    std::size_t r = 0;
    for (const std::size_t length : {std::size_t{1}, std::size_t{300}, std::size_t{64}, std::size_t{0}, std::size_t{17},
                                     std::size_t{500}, std::size_t{2}, std::size_t{250}}) {
      const std::vector<float>& c = settings[r++ % settings.size()];
      std::vector<float> in(std::max<std::size_t>(length, 1) * kStride), rows(length * kWidth, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        for (std::size_t p = 0; p < kStride; ++p) in[e * kStride + p] = input(n + e, p);
      }
      // The run writes its rows whole: what they held before is no output.
      std::fill(rows.begin(), rows.end(), -7.0f);
      for (std::size_t e = 0; e < length; ++e) std::fill_n(rows.begin() + e * kWidth + 1, kOutputs, 3.0f);
      ControlSequenceAdapter::process_run(run, in.data(), kStride, c, length, rows.data() + 1, kWidth, kOutputs);
      if (length == 0) {
        // The records are still taken from the controls.
        std::vector<float> out(kOutputs, 0.0f);
        ControlSequenceAdapter probe = epochs;
        ControlSequenceAdapter::process(probe, std::span<const float>(in).first(kStride), c, out);
        ASSERT_EQ(std::memcmp(run.steps.data(), probe.steps.data(), sizeof run.steps), 0);
        epochs.steps = probe.steps;
      }
      for (std::size_t e = 0; e < length; ++e, ++n) {
        std::vector<float> expect(kOutputs, 0.0f);
        ControlSequenceAdapter::process(epochs, std::span<const float>(in).subspan(e * kStride, kStride), c, expect);
        ASSERT_EQ(rows[e * kWidth], -7.0f);
        ASSERT_EQ(rows[e * kWidth + kWidth - 1], -7.0f);
        for (std::size_t o = 0; o < kOutputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * kWidth + 1 + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << n << " output " << o;
        }
      }
      // (Compared by their bytes.)
      ASSERT_EQ(std::memcmp(run.steps.data(), epochs.steps.data(), sizeof run.steps), 0);
      ASSERT_EQ(run.engine, epochs.engine);
    }
  }
}

// Unwired runs give the bits and state of their epochs stepped one by one
// for 1 to 32 steps (rows of every length the run copies), once traversals
// that end within a run in each direction and a looped one, while the
// records change between runs by a row's sign of zero, a NaN and a value
// past its range.
TEST(ControlSequenceAdapter, UnwiredRunsGiveTheirEpochsBitsAsTheRecordsChange) {
  struct Case {
    std::size_t steps;
    float rate, active, reset, direction, loop;
  };
  const Case cases[] = {{3, 20000.0f, 3, 0, 0, 0},  {4, 20000.0f, 4, 3, 1, 0}, {13, 15000.0f, 5, 0, 2, 0},
                        {32, 9000.0f, 32, 0, 0, 1}, {1, 700.0f, 1, 0, 0, 0},   {8, 4000.0f, 8, 2, 2, 1}};
  const auto controls = [](const Case& k, std::size_t run) {
    std::vector<float> c = {k.rate, k.active, k.reset, k.direction, 0.5f,  0.0f, 0.0f,
                            k.loop, 2.0f,     -1.0f,   0.5f,        0.25f, 0.0f, 1.0f};
    for (std::size_t i = 0; i < k.steps; ++i) {
      const float zero = run % 2 == 0 ? 0.0f : -0.0f;
      const float third = run == 3 && i % 2 == 0 ? kNaN32 : run == 4 ? 2e6f : static_cast<float>(i) * 0.5f;
      const float mode = i == 1 ? 1.0f : 0.0f;  // step 1 skips
      c.insert(c.end(), {static_cast<float>(i) - 3.0f, zero, third, 0.125f * static_cast<float>(1 + i % 5),
                         0.25f * static_cast<float>(i % 4), mode});
    }
    return c;
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("steps " + std::to_string(k.steps) + ", direction " + std::to_string(k.direction));
    const std::size_t stride = 7 + k.steps, outputs = 10 + k.steps, width = outputs + 3;
    const auto unwired = [](std::size_t) { return false; };
    ControlSequenceAdapter run =
        ControlSequenceAdapter::make(48000.0f, static_cast<std::uint8_t>(k.steps), controls(k, 0), stride, unwired);
    ControlSequenceAdapter epochs = run;
    std::size_t n = 0;
    std::size_t r = 0;
    for (const std::size_t length : {1, 32, 7, 32, 200, 32}) {
      const std::vector<float> c = controls(k, r++);
      std::vector<float> in(length * stride), rows(length * width, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        in[e * stride + 2] = (n + e) % 29 == 5 ? 0.0f : 1.0f;  // enable
        in[e * stride + 4] = (n + e) % 41 == 40 ? kNaN32 : (n + e) % 37 < 20 ? 0.0f : 3000.0f;
      }
      ControlSequenceAdapter::process_run(run, in.data(), stride, c, length, rows.data(), width, outputs);
      for (std::size_t e = 0; e < length; ++e, ++n) {
        std::vector<float> expect(outputs, 0.0f);
        ControlSequenceAdapter::process(epochs, std::span<const float>(in).subspan(e * stride, stride), c, expect);
        for (std::size_t o = 0; o < outputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * width + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << n << " output " << o;
        }
        ASSERT_EQ(rows[e * width + outputs], -7.0f);
      }
      ASSERT_EQ(std::memcmp(run.steps.data(), epochs.steps.data(), sizeof run.steps), 0);
      ASSERT_EQ(run.engine, epochs.engine);
      // The records are those the controls give, sanitised.
      for (std::size_t i = 0; i < k.steps; ++i) {
        const std::size_t at = 14 + 6 * i;
        ControlStep raw{{c[at], c[at + 1], c[at + 2]}, c[at + 3], c[at + 4], static_cast<std::uint8_t>(c[at + 5])};
        const ControlStep want = raw.sanitise();
        ASSERT_EQ(std::memcmp(&run.steps[i].rows, &want.rows, sizeof want.rows), 0) << "step " << i << ", run " << r;
        ASSERT_EQ(run.steps[i], want);
      }
    }
  }
}

// Only the three row values can pass the node output limit (which the
// node's run form limits alone): the index, gate, phase, flags and stage
// outputs stay within it for records and row mappings far past their
// ranges, NaN and infinite, the shortest and longest steps next to each
// other at the lowest and highest sample rates, the rate at its bound with
// offsets past it, each direction and traversal, and every port wired,
// none, or the clock, the address or the triggers alone.
TEST(ControlSequenceAdapter, OnlyTheRowValuesCanPassTheOutputLimit) {
  constexpr std::size_t kSteps = 5, kStride = 7 + kSteps, kOutputs = 10 + kSteps;
  constexpr float kInf32 = std::numeric_limits<float>::infinity();
  const auto controls = [](float rate, float direction, float loop) {
    std::vector<float> c = {rate, kSteps, 0.0f,    direction, 0.5f,  0.0f,  0.0f,
                            loop, 1e30f,  -kInf32, kNaN32,    3e38f, -2e6f, kInf32};
    const float records[kSteps][6] = {{3e6f, -kInf32, kNaN32, 128.0f, 1.0f, 0},
                                      {-1e30f, 2e6f, 0.5f, 0.125f, 0.0f, 0},
                                      {kInf32, 1.0f, -3e38f, 1e9f, kNaN32, 1},
                                      {0.25f, kNaN32, 1e7f, -5.0f, 2.0f, 0},
                                      {1.0f, -1.0f, 0.0f, 0.0f, 0.5f, 2}};
    for (const auto& r : records) c.insert(c.end(), std::begin(r), std::end(r));
    return c;
  };
  const std::vector<std::vector<float>> settings = {controls(1000.0f, 0.0f, 1.0f), controls(kNaN32, 1.0f, 1.0f),
                                                    controls(1000.0f, 2.0f, 0.0f), controls(3e38f, 2.0f, 1.0f)};
  const auto input = [](std::size_t n, std::size_t port) {
    switch (port) {
      case 0: return (n / 3) % 2 == 0 ? 0.0f : 1.0f;                                              // clock
      case 1: return n % 401 == 200 ? 1.0f : 0.0f;                                                // reset
      case 2: return n % 97 < 90 ? 1.0f : 0.0f;                                                   // enable
      case 3: return n % 57 == 0 ? kInf32 : static_cast<float>((n / 7) % 9) * 0.6f;               // address
      case 4: return n % 89 < 40 ? 1e30f : n % 89 == 50 ? kNaN32 : n % 2 == 0 ? -kInf32 : -3.0f;  // rate offset
      case 5: return n % 37 == 3 ? 1.0f : 0.0f;                                                   // start
      case 6: return n % 211 == 100 ? 1.0f : 0.0f;                                                // stop
      default: return (n + 13 * port) % 23 == 0 ? 1.0f : 0.0f;                                    // triggers
    }
  };
  // Bits of the wired ports, as in the runs above.
  const std::uint32_t wirings[] = {0u, 1u, 1u << 3, (1u << 7) | (1u << 8) | (1u << 10), 0xFFFu};
  bool past = false;
  for (const float rate : {8000.0f, 1536000.0f}) {
    for (const std::uint32_t wiring : wirings) {
      for (std::size_t k = 0; k < settings.size(); ++k) {
        SCOPED_TRACE("rate " + std::to_string(rate) + ", wiring " + std::to_string(wiring) + ", settings " +
                     std::to_string(k));
        const std::vector<float>& c = settings[k];
        const auto wired = [wiring](std::size_t port) { return ((wiring >> port) & 1u) != 0; };
        ControlSequenceAdapter run = ControlSequenceAdapter::make(rate, kSteps, c, kStride, wired);
        ControlSequenceAdapter epochs = run;
        constexpr std::size_t kLength = 3000;
        std::vector<float> in(kLength * kStride), rows(kLength * kOutputs), out(kOutputs);
        for (std::size_t e = 0; e < kLength; ++e) {
          for (std::size_t p = 0; p < kStride; ++p) in[e * kStride + p] = input(e, p);
        }
        ControlSequenceAdapter::process_run(run, in.data(), kStride, c, kLength, rows.data(), kOutputs, kOutputs);
        for (std::size_t e = 0; e < kLength; ++e) {
          std::fill(out.begin(), out.end(), 0.0f);
          ControlSequenceAdapter::process(epochs, std::span<const float>(in).subspan(e * kStride, kStride), c, out);
          for (const std::span<const float> row :
               {std::span<const float>(out), std::span<const float>(rows).subspan(e * kOutputs, kOutputs)}) {
            for (std::size_t o = 0; o < 3; ++o) past = past || !(std::abs(row[o]) <= kNodeOutputLimit);
            for (std::size_t o = 3; o < kOutputs; ++o) {
              ASSERT_TRUE(std::abs(row[o]) <= kNodeOutputLimit) << "epoch " << e << " output " << o << ": " << row[o];
            }
          }
        }
      }
    }
  }
  EXPECT_TRUE(past);
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

// One lane: mode, threshold 0.5, width 0.2, gain, offset, reset value 0.25.
std::vector<float> bank_controls(float mode, float gain = 1.0f, float offset = 0.0f) {
  return {0.0f, mode, 0.5f, 0.2f, gain, offset, 0.25f};
}

struct BankStep {
  float raw, mapped, sampled, tracking;
};

BankStep bank_step(SampleHoldAdapter& a, const std::vector<float>& c, float clock, float signal, float enable = 1.0f,
                   float reset = 0.0f, float lane_clock = 0.0f) {
  std::vector<float> out(6);
  SampleHoldAdapter::process(a, std::vector<float>{clock, reset, enable, signal, lane_clock, 0.0f}, c, out);
  return {out[2], out[3], out[4], out[5]};
}

SampleHoldAdapter one_lane(bool reset_wired = false, bool clock_wired = false) {
  return SampleHoldAdapter::make(
      1, [&](std::size_t port) { return (port == 1 && reset_wired) || (port == 4 && clock_wired); });
}

TEST(SampleHoldBank, SchmittClockCapturesOnRisingEdges) {
  SampleHoldAdapter a = one_lane();
  const std::vector<float> c = bank_controls(0.0f);
  EXPECT_EQ(bank_step(a, c, 0.55f, 1.0f).raw, 0.25f);  // the first sample loads the reset value
  const BankStep second = bank_step(a, c, 0.61f, 2.0f);
  EXPECT_EQ(second.raw, 2.0f);
  EXPECT_EQ(second.sampled, 1.0f);
  EXPECT_EQ(bank_step(a, c, 0.39f, 3.0f).raw, 2.0f);
  EXPECT_EQ(bank_step(a, c, 0.61f, 4.0f).raw, 4.0f);
  // A non-finite signal at an edge leaves the held value.
  bank_step(a, c, 0.0f, 0.0f);
  const BankStep nan = bank_step(a, c, 1.0f, kNaN32);
  EXPECT_EQ(nan.raw, 4.0f);
  EXPECT_EQ(nan.sampled, 0.0f);
}

TEST(SampleHoldBank, TrackingModesAndEnable) {
  SampleHoldAdapter high = one_lane();
  const std::vector<float> track_high = bank_controls(3.0f);
  const BankStep h = bank_step(high, track_high, 1.0f, 5.0f);
  EXPECT_EQ(h.raw, 5.0f);
  EXPECT_EQ(h.tracking, 1.0f);
  EXPECT_EQ(bank_step(high, track_high, 1.0f, 6.0f).raw, 6.0f);
  EXPECT_EQ(bank_step(high, track_high, 0.0f, 7.0f).tracking, 0.0f);

  SampleHoldAdapter low = one_lane();
  const std::vector<float> track_low = bank_controls(4.7f);  // mode 4
  EXPECT_EQ(bank_step(low, track_low, 0.0f, 8.0f).tracking, 1.0f);
  const BankStep invalid = bank_step(low, track_low, kNaN32, 9.0f);
  EXPECT_EQ(invalid.tracking, 0.0f);
  EXPECT_EQ(invalid.raw, 8.0f);

  SampleHoldAdapter muted = one_lane();
  const std::vector<float> c = bank_controls(0.0f);
  bank_step(muted, c, 0.0f, 1.0f);
  const BankStep off = bank_step(muted, c, 1.0f, 2.0f, 0.0f);  // the edge is consumed, nothing captured
  EXPECT_EQ(off.raw, 0.25f);
  EXPECT_EQ(off.sampled, 0.0f);
  EXPECT_EQ(bank_step(muted, c, 1.0f, 3.0f).raw, 0.25f);  // still high: no new edge
}

TEST(SampleHoldBank, ModeControlsResetsWiredClocksAndMapping) {
  for (const float mode : {5.0f, 300.0f, -2.0f, kNaN32}) {
    SampleHoldAdapter a = one_lane();
    bank_step(a, bank_controls(mode), 0.0f, 1.0f);
    EXPECT_EQ(a.settings[0].mode, 0) << mode;
  }
  SampleHoldAdapter a = one_lane(true);
  const std::vector<float> c = bank_controls(3.0f, 20.0f, 2000000.0f);
  bank_step(a, c, 1.0f, 5.0f);
  const BankStep reset = bank_step(a, c, 1.0f, 6.0f, 1.0f, 1.0f);
  EXPECT_EQ(reset.raw, 0.25f);
  EXPECT_EQ(reset.tracking, 0.0f);
  EXPECT_EQ(reset.mapped, 1000000.0f);  // gain 16, offset 1000000, saturated

  SampleHoldAdapter lane_clock = one_lane(false, true);
  const std::vector<float> rising = bank_controls(0.0f);
  bank_step(lane_clock, rising, 0.0f, 1.0f, 1.0f, 0.0f, 0.0f);
  EXPECT_EQ(bank_step(lane_clock, rising, 1.0f, 2.0f, 1.0f, 0.0f, 0.0f).sampled, 0.0f);
  EXPECT_EQ(bank_step(lane_clock, rising, 1.0f, 3.0f, 1.0f, 0.0f, 1.0f).raw, 3.0f);
}

// A run of still controls gives the bits and state of its epochs stepped
// one by one: three lanes (the third past the controls, so its settings
// are the ones it kept), every capture mode, settings that go NaN or past
// their ranges, lane clocks and resets wired or not, the global reset, and
// controls changed between runs; the first run loads the reset values.
TEST(SampleHoldBank, RunsOfStillControlsGiveTheirEpochsBits) {
  constexpr std::size_t kLanes = 3, kStride = 3 + 3 * kLanes, kOutputs = 2 + 4 * kLanes, kWidth = kOutputs + 2;
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<std::vector<float>> controls = {
      {0.0f, 0.0f, 0.5f, 0.2f, 2.0f, 0.25f, -0.5f, 3.0f, 0.0f, 0.0f, 0.5f, kNaN32, 7.0f},
      {0.0f, 1.0f, kNaN32, 40.0f, kNaN32, 2e6f, kNaN32, 4.0f, -0.3f, 0.1f, 30.0f, 0.0f, 1e7f},
      {0.0f, 2.0f, 20.0f, kNaN32, -30.0f, -inf, 0.5f, 9.0f, 0.25f, 0.0f, 1.0f, 1.0f, 0.0f},
      {0.0f, 3.0f, -0.1f, 0.5f, 1.0f, 0.0f, 2.0f}};
  const auto input = [](std::size_t n, std::size_t port) {
    if (n % 47 == 46) return kNaN32;
    switch (port) {
      case 0: return std::sin(0.21f * static_cast<float>(n));  // common clock
      case 1: return n % 89 == 30 ? 1.0f : 0.0f;               // global reset
      case 2: return n % 53 < 45 ? 1.0f : 0.0f;                // enable
      default: break;
    }
    const std::size_t k = (port - 3) % 3;
    if (k == 0) return 0.1f * static_cast<float>((n * 7 + port) % 23) - 1.0f;  // signal
    if (k == 1) return ((n + 3 * port) / 4) % 2 == 0 ? 0.0f : 1.0f;            // lane clock
    return (n + port) % 61 == 0 ? 1.0f : 0.0f;                                 // lane reset
  };
  for (const std::uint32_t wiring : {0u, 0x2u, 0x10u | 0x20u, 0x7FFu, 0x80u | 0x100u}) {
    SCOPED_TRACE("wiring " + std::to_string(wiring));
    const auto wired = [wiring](std::size_t port) { return ((wiring >> port) & 1u) != 0; };
    SampleHoldAdapter run = SampleHoldAdapter::make(kLanes, wired);
    // The third lane keeps settings of its own.
    run.settings[2] = {0.25f, 0.1f, -2.0f, 0.5f, 0.75f, 2};
    SampleHoldAdapter epochs = run;
    std::size_t n = 0;
    std::size_t r = 0;
    for (const std::size_t length : {std::size_t{1}, std::size_t{200}, std::size_t{0}, std::size_t{33},
                                     std::size_t{128}, std::size_t{5}, std::size_t{300}}) {
      const std::vector<float>& c = controls[r++ % controls.size()];
      std::vector<float> in(std::max<std::size_t>(length, 1) * kStride), rows(length * kWidth, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        for (std::size_t p = 0; p < kStride; ++p) in[e * kStride + p] = input(n + e, p);
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(e * kWidth + 1), kOutputs, 3.0f);
      }
      SampleHoldAdapter::process_run(run, in.data(), kStride, c, length, rows.data() + 1, kWidth, kOutputs);
      for (std::size_t e = 0; e < length; ++e, ++n) {
        std::vector<float> expect(kOutputs, 0.0f);
        SampleHoldAdapter::process(epochs, std::span<const float>(in).subspan(e * kStride, kStride), c, expect);
        ASSERT_EQ(rows[e * kWidth], -7.0f);
        ASSERT_EQ(rows[e * kWidth + kWidth - 1], -7.0f);
        for (std::size_t o = 0; o < kOutputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * kWidth + 1 + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << n << " output " << o;
        }
      }
      // (The settings hold NaN: compared by their bits.)
      const auto bits = [](float x) { return std::bit_cast<std::uint32_t>(x); };
      ASSERT_EQ(run.clock_latches, epochs.clock_latches);
      ASSERT_EQ(run.reset_latches, epochs.reset_latches);
      ASSERT_EQ(run.global_reset_latch, epochs.global_reset_latch);
      ASSERT_EQ(run.initialised, epochs.initialised);
      for (std::size_t i = 0; i < kSampleHoldLanes; ++i) {
        const SampleHoldLaneSettings& a = run.settings[i];
        const SampleHoldLaneSettings& b = epochs.settings[i];
        ASSERT_EQ(bits(run.held[i]), bits(epochs.held[i])) << i;
        ASSERT_EQ(a.mode, b.mode) << i;
        for (const auto field :
             {&SampleHoldLaneSettings::threshold, &SampleHoldLaneSettings::width, &SampleHoldLaneSettings::gain,
              &SampleHoldLaneSettings::offset, &SampleHoldLaneSettings::reset_value}) {
          ASSERT_EQ(bits(a.*field), bits(b.*field)) << i;
        }
      }
    }
  }
}

}  // namespace
}  // namespace qz::synth

namespace qz::synth {
namespace {

const auto kNoCables = [](std::size_t) { return false; };

TEST(WideValue, SampleAndHoldTakesTheFirstHighSampleAndANaNGateIsLow) {
  WideValue v = WideValueAdapter::make(NodeKindCode::sample_hold, 0, {}, kNoCables);
  std::vector<double> out(1);
  const auto step = [&](double value, double gate) {
    out[0] = 0.0;
    WideValueAdapter::render(v, std::vector<double>{value, gate}, {}, {}, out);
    return out[0];
  };
  EXPECT_EQ(step(0.1, 1.0), 0.1);  // binary64, not rounded
  EXPECT_EQ(step(0.2, 1.0), 0.1);
  EXPECT_EQ(step(0.3, std::numeric_limits<double>::quiet_NaN()), 0.1);
  EXPECT_FALSE(v.previous_gate);
  EXPECT_EQ(step(0.4, 0.5), 0.4);
}

TEST(WideValue, BankLanesBeyondTheOutputsAreComputedButNotWritten) {
  // Two lanes, lane clocks wired, six outputs: only lane 0's four appear.
  const auto lane_clocks = [](std::size_t port) { return port == 4 || port == 7; };
  WideValue v = WideValueAdapter::make(NodeKindCode::sample_hold_bank, 2, {}, lane_clocks);
  std::vector<double> c(13, 0.0);
  c[1] = 4.7;  // track low
  c[2] = 0.5;
  c[4] = 2.0;  // gain
  c[5] = 0.25;
  c[7] = 0.0;  // lane 1 rising
  c[8] = 0.5;
  c[10] = 1.0;
  std::vector<double> in = {0.0, 0.0, 1.0, 0.1, 0.0, 0.0, 0.3, 1.0, 0.0};
  std::vector<double> out(6, 0.0);
  WideValueAdapter::render(v, in, {}, c, out);
  EXPECT_EQ(v.bank->settings[0].mode, 4);
  EXPECT_EQ(out, (std::vector<double>{1.0, 1.0, 0.1, 0.25 + 2.0 * 0.1, 1.0, 1.0}));
  EXPECT_EQ(v.bank->held[1], 0.3);  // lane 1 rose on its own clock

  // A twin takes the values without a new block.
  WideValue twin = WideValueAdapter::make(NodeKindCode::sample_hold_bank, 2, {}, lane_clocks);
  const WideSampleHoldBank* block = twin.bank.get();
  twin = v;
  EXPECT_EQ(twin.bank.get(), block);
  EXPECT_EQ(*twin.bank, *v.bank);
}

TEST(WideValue, SwitchValueIsTheStageInputTimesItsGainsAndDisabledMutes) {
  // Three stages, reset stage 2; output gain 3, offset 1, stage 3's gain 2.
  std::vector<double> c(11, 1.0);
  c[0] = 3.0;
  c[1] = 2.0;
  c[2] = 0.0;
  c[3] = 0.5;
  c[4] = 0.0;
  c[5] = 0.0;
  c[6] = 3.0;
  c[7] = 1.0;
  c[10] = 2.0;
  const std::vector<float> c32(c.begin(), c.end());
  WideValue v = WideValueAdapter::make(NodeKindCode::sequential_switch, 0, c32, kNoCables);
  std::vector<double> in = {0.0, 0.0, 1.0, 0.0, 0.0, 0.0, 0.5};
  std::vector<double> out(7, 0.0);
  WideValueAdapter::render(v, in, c32, c, out);
  EXPECT_EQ(out, (std::vector<double>{4.0, 2.0, 0.0, 0.0, 0.0, 0.0, 1.0}));
  in[2] = 0.25;
  std::fill(out.begin(), out.end(), 0.0);
  WideValueAdapter::render(v, in, c32, c, out);
  EXPECT_EQ(out, (std::vector<double>{0.0, 2.0, 0.0, 0.0, 0.0, 0.0, 0.0}));
}

TEST(WideValue, AUnitDelayWritesNothing) {
  WideValue v = WideValueAdapter::make(NodeKindCode::unit_delay, 0, {}, kNoCables);
  v.held = 0.5;
  std::vector<double> out(1, 0.0);
  WideValueAdapter::render(v, std::vector<double>{9.0}, {}, {}, out);
  EXPECT_EQ(out[0], 0.0);
  EXPECT_EQ(v.held, 0.5);
}

// Runs whose controls set every lane, for one to five lanes, against the
// same epochs one by one: every capture mode, clocks that go non-finite,
// rows that show fewer lanes than the bank has, and a wired reset or lane
// clock beside the unwired banks.
TEST(SampleHoldBank, RunsWithEveryLaneSetGiveTheirEpochsBits) {
  const auto controls = [](std::size_t lanes, float shift) {
    std::vector<float> c = {0.0f};
    for (std::size_t i = 0; i < lanes; ++i) {
      const float k = static_cast<float>(i);
      c.insert(c.end(), {static_cast<float>((i + static_cast<std::size_t>(shift)) % 5), 0.2f * k - 0.3f,
                         0.1f + 0.3f * k, i == 3 ? kNaN32 : 1.5f - k, 0.25f * k + shift, i == 1 ? 2e6f : 0.5f * k});
    }
    return c;
  };
  const auto input = [](std::size_t n, std::size_t port) {
    if (n % 41 == 40) return port == 0 ? kNaN32 : std::numeric_limits<float>::infinity();
    switch (port) {
      case 0: return std::sin(0.17f * static_cast<float>(n));  // common clock
      case 1: return n % 83 == 20 ? 1.0f : 0.0f;               // global reset
      case 2: return n % 59 < 50 ? 1.0f : 0.0f;                // enable
      default: break;
    }
    const std::size_t k = (port - 3) % 3;
    if (k == 0) return 0.1f * static_cast<float>((n * 5 + port) % 19) - 0.9f;  // signal
    if (k == 1) return ((n + 5 * port) / 6) % 2 == 0 ? 0.0f : 1.0f;            // lane clock
    return (n + port) % 37 == 0 ? 1.0f : 0.0f;                                 // lane reset
  };
  // `extra` outputs past the lanes shown, which stay 0.
  const struct {
    std::uint8_t lanes;
    std::uint32_t wiring;
    std::size_t shown;
    std::size_t extra;
  } cases[] = {{1, 0x0u, 1, 0}, {2, 0x0u, 2, 0}, {3, 0x0u, 1, 3},  {4, 0x0u, 4, 0},
               {5, 0x0u, 5, 0}, {2, 0x2u, 2, 1}, {4, 0x10u, 3, 2}, {2, 0x0u, 2, 5}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.lanes) + " lanes, wiring " + std::to_string(k.wiring));
    const auto wired = [&k](std::size_t port) { return ((k.wiring >> port) & 1u) != 0; };
    const std::size_t stride = 3 + 3 * static_cast<std::size_t>(k.lanes), outputs = 2 + 4 * k.shown + k.extra,
                      width = outputs + 2;
    SampleHoldAdapter run = SampleHoldAdapter::make(k.lanes, wired);
    SampleHoldAdapter epochs = run;
    std::size_t n = 0;
    float shift = 0.0f;
    for (const std::size_t length :
         {std::size_t{1}, std::size_t{200}, std::size_t{0}, std::size_t{33}, std::size_t{128}, std::size_t{300}}) {
      const std::vector<float> c = controls(k.lanes, shift);
      shift += 1.0f;
      std::vector<float> in(std::max<std::size_t>(length, 1) * stride), rows(length * width, -7.0f);
      for (std::size_t e = 0; e < length; ++e) {
        for (std::size_t p = 0; p < stride; ++p) in[e * stride + p] = input(n + e, p);
        // The run writes its rows whole: what they held before is no output.
        std::fill_n(rows.begin() + static_cast<std::ptrdiff_t>(e * width + 1), outputs, 3.0f);
      }
      SampleHoldAdapter::process_run(run, in.data(), stride, c, length, rows.data() + 1, width, outputs);
      for (std::size_t e = 0; e < length; ++e, ++n) {
        std::vector<float> expect(outputs, 0.0f);
        SampleHoldAdapter::process(epochs, std::span<const float>(in).subspan(e * stride, stride), c, expect);
        ASSERT_EQ(rows[e * width], -7.0f);
        ASSERT_EQ(rows[e * width + width - 1], -7.0f);
        for (std::size_t o = 0; o < outputs; ++o) {
          ASSERT_EQ(std::bit_cast<std::uint32_t>(rows[e * width + 1 + o]), std::bit_cast<std::uint32_t>(expect[o]))
              << "epoch " << n << " output " << o;
        }
      }
      ASSERT_EQ(run.clock_latches, epochs.clock_latches);
      ASSERT_EQ(run.reset_latches, epochs.reset_latches);
      ASSERT_EQ(run.global_reset_latch, epochs.global_reset_latch);
      ASSERT_EQ(run.initialised, epochs.initialised);
      for (std::size_t i = 0; i < kSampleHoldLanes; ++i) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(run.held[i]), std::bit_cast<std::uint32_t>(epochs.held[i])) << i;
      }
    }
  }
}

// A run says that its rows lie within the output limit only when every
// value it wrote does: a held value sampled past the limit (by one step, or
// far), or one carried into the run from the run before, makes it say no;
// values at the limit, subnormals, -0 and signals that are not finite
// (never sampled) do not. The banks of one to four unwired lanes take the
// run form that can tell; a wired one always says no.
TEST(SampleHoldBank, ARunSaysWhetherItsRowsLieWithinTheLimit) {
  constexpr float kLimit = 1000000.0f;
  const float above = std::nextafter(kLimit, 2 * kLimit);
  const struct {
    float signal;
    bool within;
  } cases[] = {{0.5f, true},
               {kLimit, true},
               {-kLimit, true},
               {std::numeric_limits<float>::denorm_min(), true},
               {-0.0f, true},
               {kNaN32, true},
               {std::numeric_limits<float>::infinity(), true},
               {above, false},
               {-above, false},
               {3e38f, false}};
  for (const std::uint8_t lanes : {std::uint8_t{1}, std::uint8_t{2}, std::uint8_t{4}}) {
    for (const auto& k : cases) {
      SCOPED_TRACE(::testing::Message() << static_cast<int>(lanes) << " lanes, signal " << k.signal);
      SampleHoldAdapter run = SampleHoldAdapter::make(lanes, [](std::size_t) { return false; });
      // Every lane captures on a rising clock, its held value shown as it is.
      std::vector<float> c = {0.0f};
      for (std::size_t i = 0; i < lanes; ++i) c.insert(c.end(), {0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.25f});
      const std::size_t stride = 3 + 3 * std::size_t{lanes}, outputs = 2 + 4 * std::size_t{lanes};
      const std::size_t length = 40;
      std::vector<float> in(length * stride, 0.0f), rows(length * outputs);
      for (std::size_t e = 0; e < length; ++e) {
        in[e * stride] = (e / 3) % 2 == 0 ? 0.0f : 1.0f;
        in[e * stride + 2] = 1.0f;
        for (std::size_t i = 0; i < lanes; ++i) in[e * stride + 3 + 3 * i] = i + 1 == lanes ? k.signal : 0.75f;
      }
      const auto rows_within = [&rows] {
        return std::all_of(rows.begin(), rows.end(), [](float x) { return std::fabs(x) <= kLimit; });
      };
      const bool said =
          SampleHoldAdapter::process_run(run, in.data(), stride, c, length, rows.data(), outputs, outputs);
      EXPECT_EQ(rows_within(), k.within);
      EXPECT_EQ(said, k.within);
      // The next run samples nothing (the clock stays low) and shows the
      // held values it was given.
      for (std::size_t e = 0; e < length; ++e) in[e * stride] = 0.0f;
      const bool again =
          SampleHoldAdapter::process_run(run, in.data(), stride, c, length, rows.data(), outputs, outputs);
      EXPECT_EQ(rows_within(), k.within);
      EXPECT_EQ(again, k.within);
    }
  }
  // A wired reset takes the epoch form, which never says yes.
  SampleHoldAdapter wired = SampleHoldAdapter::make(1, [](std::size_t port) { return port == 1; });
  std::vector<float> in(6, 0.0f), rows(6);
  EXPECT_FALSE(SampleHoldAdapter::process_run(
      wired, in.data(), 6, std::vector<float>{0.0f, 0.0f, 0.5f, 0.0f, 1.0f, 0.0f, 0.0f}, 1, rows.data(), 6, 6));
}

}  // namespace
}  // namespace qz::synth
