/*
 * Tests the lane bank one sample at a time, first with hand-counted cases and then against
 * references. `Bank` wraps a bank with its settings and inputs, and its helper counts samples
 * until a lane fires, which the timing tests build on. Two longer tests run a pair of banks from
 * the same starting state through the same inputs and compare outputs and state after every
 * sample: one pair sets `process` against `plain_process`, the other sets outputs kept between
 * calls against fresh ones.
 */
#include "synth-core/kernels/trigger_delay/lanes.hpp"

#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <span>
#include <string>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth {
namespace {

// A bank at 48000 Hz driven one sample at a time.
struct Bank {
  TriggerDelayLanes lanes;
  std::vector<TriggerLaneSettings> settings;
  std::uint8_t coupling = 0;
  TriggerDelayInputs in{};

  explicit Bank(std::uint8_t count, std::uint8_t coupling_mode = 0)
      : lanes(TriggerDelayLanes::make(48000.0f, count)), settings(count), coupling(coupling_mode) {
    // Every input is connected but stays at 0, so with the default threshold of 0.5 only trigger
    // 0, which `step` drives, makes edges.
    for (auto& t : in.triggers) t.connected = 1;
  }
  TriggerDelayOutputs step(float trigger0 = 0.0f) {
    in.triggers[0].value = trigger0;
    return lanes.process(settings, coupling, in);
  }
  // Steps until lane j fires, returning how many samples after this call's
  // first sample it fired (or -1).
  int samples_until_event(std::size_t j, int limit) {
    // Each step here drives trigger 0 low, so the wait itself adds no arrival and re-arms the
    // input for the next edge. Samples stepped before the call are not in the count.
    for (int n = 0; n < limit; ++n) {
      if (step().lanes[j].event != 0) return n;
    }
    return -1;
  }
};

TEST(TriggerDelayLanes, LaneCountAndSanitising) {
  EXPECT_EQ(TriggerDelayLanes::make(48000.0f, 0).lane_count, 1u);
  EXPECT_EQ(TriggerDelayLanes::make(48000.0f, 40).lane_count, 32u);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const TriggerLaneSettings s = TriggerLaneSettings::sanitise({nan, nan, nan, nan, nan, 7});
  // A NaN left in any field would fail this comparison, since NaN is not equal to itself. The 7
  // shows that a policy is not clamped.
  EXPECT_EQ(s, (TriggerLaneSettings{0.0f, 10.0f, 0.5f, 0.0f, 1.0f, 7}));
  const TriggerLaneSettings c = TriggerLaneSettings::sanitise({-1.0f, 1e9f, 20.0f, 40.0f, -20.0f, 0});
  EXPECT_EQ(c, (TriggerLaneSettings{0.0f, 60000.0f, 16.0f, 32.0f, -16.0f, 0}));
}

TEST(TriggerDelayLanes, SchmittEdges) {
  Bank b(1);
  // The band of 0.2 around 0.5 puts the rising level at 0.6 and the falling level at 0.4. Width 0
  // keeps the lane from ever pulsing, so each event shows an edge and nothing else.
  b.settings[0] = {0.0f, 0.0f, 0.5f, 0.2f, 1.0f, 1};
  EXPECT_EQ(b.step(0.59f).lanes[0].event, 0);
  EXPECT_EQ(b.step(0.6f).lanes[0].event, 1);
  EXPECT_EQ(b.step(0.7f).lanes[0].event, 0);
  EXPECT_EQ(b.step(0.5f).lanes[0].event, 0);  // not re-armed
  EXPECT_EQ(b.step(0.7f).lanes[0].event, 0);
  EXPECT_EQ(b.step(0.39f).lanes[0].event, 0);  // re-armed
  EXPECT_EQ(b.step(0.6f).lanes[0].event, 1);
  b.step(0.0f);
  EXPECT_EQ(b.step(std::numeric_limits<float>::quiet_NaN()).lanes[0].event, 0);
}

TEST(TriggerDelayLanes, DelaysAndWidthsInExactSamples) {
  struct Case {
    float delay, offset;
    int fires_after;
  };
  // At 48000 Hz a millisecond is 48 samples, so 0.01 ms is 0.48 of a sample and is expected to
  // fire one sample late, not at once. An offset of -20 against a delay of 10 must stop at 0 and
  // not wrap round in the unsigned count.
  const Case cases[] = {{0.0f, 0.0f, 0}, {1.0f, 0.0f, 48}, {0.01f, 0.0f, 1}, {10.0f, -20.0f, 0}};
  for (const Case& c : cases) {
    Bank b(1);
    b.settings[0].delay = c.delay;
    b.in.delay_offsets[0] = c.offset;
    const TriggerDelayOutputs first = b.step(1.0f);
    // The helper counts from the sample after the edge, hence the 1: a delay of 48 samples comes
    // back from it as 47.
    const int after = first.lanes[0].event != 0 ? 0 : 1 + b.samples_until_event(0, 100);
    EXPECT_EQ(after, c.fires_after) << c.delay;
  }
  // Width 2 ms: the gate is high in the firing sample and 95 samples after.
  Bank b(1);
  // The negative level shows that `active`, not the sign of the gate, tells whether a pulse is
  // running.
  b.settings[0] = {0.0f, 2.0f, 0.5f, 0.0f, -0.75f, 1};
  TriggerDelayOutputs o = b.step(1.0f);
  EXPECT_EQ(o.lanes[0], (TriggerLaneOutput{-0.75f, 1, 1, 1}));
  EXPECT_EQ(o.any_event, 1);
  // Starts at 1 for the firing sample, which has already been stepped. The trigger stays at 1.0 in
  // the loop, so no second edge can restart the pulse.
  int high = 1;
  while (b.step(1.0f).lanes[0].active != 0) ++high;
  EXPECT_EQ(high, 96);
  // Width 0 fires the event only.
  Bank z(1);
  z.settings[0].width = 0.0f;
  EXPECT_EQ(z.step(1.0f).lanes[0], (TriggerLaneOutput{0.0f, 0, 1, 0}));
}

TEST(TriggerDelayLanes, BusyPolicies) {
  // One low sample lets the Schmitt state fall, so the next high sample is a new edge. It also
  // moves time on by one, which the counts below include.
  auto rearm = [](Bank& b) { b.step(0.0f); };
  {  // ignore: the second edge while pending changes nothing
    Bank b(1);
    b.settings[0] = {1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0};
    b.step(1.0f);
    for (int i = 0; i < 9; ++i) rearm(b);
    b.step(1.0f);  // 10 samples after the first edge
    // The first edge is sample 0 and is due at sample 48. The second edge is sample 10, so the
    // helper starts at sample 11, and 48 - 11 = 37.
    EXPECT_EQ(b.samples_until_event(0, 100), 37);
  }
  {  // restart: the delay counts again from the second edge
    Bank b(1);
    b.settings[0] = {1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1};
    b.step(1.0f);
    for (int i = 0; i < 9; ++i) rearm(b);
    b.step(1.0f);
    // The delay starts again at sample 10 and is due at sample 58, which is 47 steps after the
    // helper starts at sample 11.
    EXPECT_EQ(b.samples_until_event(0, 100), 47);
  }
  {  // extend while pulsing: the pulse lasts the larger width, no new event
    Bank b(1);
    b.settings[0] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 2};
    b.step(1.0f);  // fires, 48 samples wide
    for (int i = 0; i < 9; ++i) rearm(b);
    // Width is read when an arrival is taken, so this change has no effect on the running pulse
    // until the second edge brings in 96 samples.
    b.settings[0].width = 2.0f;
    const TriggerDelayOutputs o = b.step(1.0f);
    EXPECT_EQ(o.lanes[0].event, 0);
    int high = 1;
    while (b.step(1.0f).lanes[0].active != 0) ++high;
    EXPECT_EQ(high, 96);  // max(48 - 11, 96) samples from the second edge
  }
}

TEST(TriggerDelayLanes, ParallelAndSeriesCoupling) {
  Bank p(3, 1);
  // Only trigger 0 ever rises, so lanes 1 and 2 can start only through the coupling.
  for (std::size_t j = 0; j < 3; ++j) p.settings[j].delay = static_cast<float>(j);  // 0, 48, 96 samples
  const TriggerDelayOutputs first = p.step(1.0f);
  EXPECT_EQ(first.lanes[0].event, 1);
  EXPECT_EQ(first.lanes[1].busy, 1);
  EXPECT_EQ(p.samples_until_event(1, 200), 47);
  // The wait for lane 1 ended on sample 48, so this one starts at sample 49 and finds the event at
  // sample 96.
  EXPECT_EQ(p.samples_until_event(2, 200), 47);

  Bank s(3, 2);
  s.settings[1].delay = 1.0f;
  const TriggerDelayOutputs start = s.step(1.0f);
  EXPECT_EQ(start.lanes[0].event, 1);
  EXPECT_EQ(start.lanes[1].busy, 1);  // scheduled in lane 0's firing sample
  EXPECT_EQ(start.lanes[2].busy, 0);
  // Lane 1 is ticked in the sample that gives it its arrival, so its 48 samples count from lane
  // 0's firing sample and it fires at sample 48.
  EXPECT_EQ(s.samples_until_event(1, 200), 47);
  // Lane 2 has delay 0: it fires in lane 1's firing sample.
  Bank s2(3, 2);
  s2.settings[1].delay = 1.0f;
  s2.step(1.0f);
  // These steps cover samples 1 to 47, so the next step is sample 48, where lane 1 is due.
  for (int n = 0; n < 47; ++n) s2.step();
  const TriggerDelayOutputs o = s2.step();
  EXPECT_EQ(o.lanes[1].event, 1);
  EXPECT_EQ(o.lanes[2].event, 1);
}

TEST(TriggerDelayLanes, PauseAndReset) {
  Bank b(1);
  b.settings[0].delay = 1.0f;
  b.step(1.0f);
  for (int n = 0; n < 10; ++n) b.step();
  b.in.enable = 0;
  for (int n = 0; n < 100; ++n) {
    // The loop ends on a low sample, so the Schmitt state is low again when the bank resumes. The
    // edges were tracked while paused but led to no arrival.
    const TriggerDelayOutputs o = b.step(n % 2 == 0 ? 1.0f : 0.0f);  // edges while paused are lost
    ASSERT_EQ(o.lanes[0], (TriggerLaneOutput{0.0f, 0, 0, 1}));
    ASSERT_EQ(o.any_busy, 1);
  }
  b.in.enable = 1;
  // Eleven samples ran before the pause, so samples 11 to 47 of running time remain before the
  // event: 37 steps find nothing and the next one fires.
  EXPECT_EQ(b.samples_until_event(0, 100), 37);  // the countdown resumes where it froze

  // A reset edge clears every lane and swallows the arrival of its sample.
  Bank r(1);
  r.settings[0].delay = 1.0f;
  r.step(1.0f);
  // Re-arms the trigger, so that the high sample sent along with the reset is a true edge and its
  // loss can be put down to the reset.
  r.step(0.0f);
  r.in.reset = {1, 1.0f};
  const TriggerDelayOutputs o = r.step(1.0f);
  EXPECT_EQ(o.lanes[0].busy, 0);
  EXPECT_EQ(r.lanes.lanes[0], TriggerLane{});
  r.in.reset = {1, 0.0f};
  // 200 samples is well past the 48 of the delay, so neither the first arrival nor the swallowed
  // one is still waiting.
  EXPECT_EQ(r.samples_until_event(0, 200), -1);
}

// The bank's law written plainly, a loop at a time: every lane's settings
// sanitised, every input's edge, the reset, then the lanes.
TriggerDelayOutputs plain_process(TriggerDelayLanes& b, std::span<const TriggerLaneSettings> settings,
                                  std::uint8_t coupling, const TriggerDelayInputs& inputs) {
  // Unlike the bank, this sanitises defaults for the lanes without settings too. The results agree
  // only while the defaults are their own sanitised form, which the test below checks first.
  std::array<TriggerLaneSettings, kTriggerLanes> lane_settings;
  for (std::size_t j = 0; j < kTriggerLanes; ++j) {
    lane_settings[j] = TriggerLaneSettings::sanitise(j < settings.size() ? settings[j] : TriggerLaneSettings{});
  }
  std::array<bool, kTriggerLanes> edges{};
  // All 32 edges are settled before any lane moves. This may be split from the lane loop because
  // an edge does not depend on lane state.
  for (std::size_t j = 0; j < kTriggerLanes; ++j) {
    const TriggerInput in = j < inputs.trigger_count ? inputs.triggers[j] : TriggerInput{};
    const TriggerLaneSettings& s = lane_settings[j];
    if (in.connected == 0 || !std::isfinite(in.value)) {
      b.edge_states[j] = 0;
    } else if (b.edge_states[j] == 0) {
      if (in.value >= s.threshold + s.hysteresis * 0.5f) {
        b.edge_states[j] = 1;
        edges[j] = true;
      }
    } else if (in.value < s.threshold - s.hysteresis * 0.5f) {
      b.edge_states[j] = 0;
    }
  }
  bool reset = false;
  if (inputs.reset.connected == 0 || !std::isfinite(inputs.reset.value)) {
    b.reset_edge_state = 0;
  } else if (b.reset_edge_state == 0) {
    if (inputs.reset.value >= 0.5f) {
      b.reset_edge_state = 1;
      reset = true;
    }
  } else if (inputs.reset.value < 0.5f) {
    b.reset_edge_state = 0;
  }
  TriggerDelayOutputs out;
  if (reset) {
    for (TriggerLane& lane : b.lanes) lane = TriggerLane{};
  }
  // Returns after the edge states were updated, so an edge that falls in a held sample is used up
  // and does not fire later.
  if (reset || inputs.enable != 1) {
    for (std::size_t j = 0; j < b.lane_count; ++j) {
      out.lanes[j].busy = (b.lanes[j].pending != 0 || b.lanes[j].pulse_remaining > 0) ? 1 : 0;
      out.any_busy |= out.lanes[j].busy;
    }
    return out;
  }
  bool carry = false;
  for (std::size_t j = 0; j < b.lane_count; ++j) {
    TriggerLane& lane = b.lanes[j];
    const TriggerLaneSettings& s = lane_settings[j];
    TriggerLaneOutput& o = out.lanes[j];
    if (edges[j] || (coupling == 1 && edges[0]) || carry) {
      lane.arrive(fraction::exact_product(b.clock, s.delay, inputs.delay_offsets[j]),
                  fraction::exact_product(b.clock, s.width, inputs.width_offsets[j]), coupling == 2 || carry, s.policy);
    }
    const bool fires = lane.delay_remaining == 0 && lane.pending != 0;
    // Must come before `busy` is worked out, or a firing lane of width 0 would still report itself
    // as busy.
    if (fires) lane.pending = 0;
    const std::uint64_t p = fires ? lane.width : lane.pulse_remaining;
    o.event = fires ? 1 : 0;
    o.active = p > 0 ? 1 : 0;
    o.busy = (lane.pending != 0 || o.active != 0) ? 1 : 0;
    o.gate = o.active != 0 ? s.level : 0.0f;
    lane.pulse_remaining = p > 0 ? p - 1 : 0;
    carry = fires && lane.chain != 0;
    // Counting down after the firing test makes a delay of d fire exactly d samples after its
    // arrival: with 1, the arrival sample sees 1 and the next one sees 0.
    if (lane.delay_remaining > 0) --lane.delay_remaining;
    out.any_busy |= o.busy;
    out.any_event |= o.event;
  }
  return out;
}

TEST(TriggerDelayLanes, ProcessFollowsThePlainLawBitForBit) {
  EXPECT_EQ(TriggerLaneSettings::sanitise(TriggerLaneSettings{}), TriggerLaneSettings{});
  struct Case {
    std::uint8_t lanes;
    std::uint8_t coupling;
    std::size_t settings;  // given
    std::uint8_t triggers;
  };
  // One lane, settings for fewer lanes than the bank, for more, inputs past
  // the lanes connected or not, every coupling.
  const Case cases[] = {{1, 0, 1, 32}, {2, 1, 2, 2},    {2, 2, 1, 32},   {5, 2, 5, 0},
                        {5, 1, 8, 3},  {32, 0, 32, 32}, {32, 2, 32, 32}, {3, 0, 0, 32}};
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const float odd[] = {nan, inf, -inf, -0.0f, 1e9f, -1e9f};
  for (const Case& k : cases) {
    // At 44100 Hz a millisecond is 44.1 samples, so most delays and widths here do not fall on
    // whole samples.
    TriggerDelayLanes bank = TriggerDelayLanes::make(44100.0f, k.lanes);
    TriggerDelayLanes plain = bank;
    std::vector<TriggerLaneSettings> settings(k.settings);
    TriggerDelayInputs in{};
    in.trigger_count = k.triggers;
    for (auto& t : in.triggers) t.connected = 1;
    in.triggers[1].connected = 0;
    // The seed is fixed for each lane count, so a failure comes back at the same sample and lane
    // on every run.
    std::uint32_t seed = 12345u + k.lanes;
    const auto next = [&seed](std::uint32_t n) {
      seed = seed * 1664525u + 1013904223u;
      // The low bits of such a generator repeat after few steps, so the lowest eight are dropped
      // before the remainder is taken.
      return (seed >> 8) % n;
    };
    for (int n = 0; n < 4000; ++n) {
      // Settings move now and then, to odd values among them.
      if (!settings.empty() && next(40) == 0) {
        TriggerLaneSettings& s = settings[next(static_cast<std::uint32_t>(settings.size()))];
        const float x = next(4) == 0 ? odd[next(6)] : static_cast<float>(next(300)) * 0.01f;
        switch (next(6)) {
          case 0: s.delay = x; break;
          case 1: s.width = x; break;
          case 2: s.threshold = x - 1.0f; break;
          case 3: s.hysteresis = x; break;
          case 4: s.level = x - 1.5f; break;
          default: s.policy = static_cast<std::uint8_t>(next(3)); break;
        }
      }
      // Cables come and go, and for a while every input counts.
      in.trigger_count = n % 1000 < 700 ? k.triggers : 32;
      for (std::size_t j = 0; j < kTriggerLanes; ++j) {
        if (next(64) == 0) in.triggers[j].connected ^= 1;
        const std::uint32_t r = next(16);
        // Gives -0.25, 0.25 or 0.75, on both sides of the default threshold, with NaN about once
        // in 16 draws.
        in.triggers[j].value = r == 0 ? nan : static_cast<float>(r % 3) * 0.5f - 0.25f;
        in.delay_offsets[j] = next(50) == 0 ? odd[next(6)] : static_cast<float>(next(5)) * 0.1f;
        in.width_offsets[j] = next(50) == 0 ? odd[next(6)] : static_cast<float>(next(5)) * -0.1f;
      }
      // A braced list is evaluated from left to right, so the two draws come in a fixed order and
      // the sequence does not depend on the compiler.
      in.reset = {static_cast<std::uint8_t>(next(8) == 0 ? 0 : 1), next(100) < 3 ? 1.0f : 0.0f};
      in.enable = next(50) == 0 ? 0 : 1;
      const TriggerDelayOutputs got = bank.process(settings, k.coupling, in);
      const TriggerDelayOutputs want = plain_process(plain, settings, k.coupling, in);
      ASSERT_EQ(got.any_busy, want.any_busy) << n;
      ASSERT_EQ(got.any_event, want.any_event) << n;
      for (std::size_t j = 0; j < kTriggerLanes; ++j) {
        ASSERT_EQ(got.lanes[j], want.lanes[j]) << "lanes " << int{k.lanes} << ", sample " << n << ", lane " << j;
        // The comparison above takes 0.0 and -0.0 as equal; comparing the bits tells them apart.
        ASSERT_EQ(std::bit_cast<std::uint32_t>(got.lanes[j].gate), std::bit_cast<std::uint32_t>(want.lanes[j].gate));
      }
      // Comparing state as well as outputs stops the test at the sample where the banks first
      // part, which can be long before a gate shows it.
      ASSERT_EQ(bank.edge_states, plain.edge_states) << n;
      ASSERT_EQ(bank.lanes, plain.lanes) << n;
      ASSERT_EQ(bank.reset_edge_state, plain.reset_edge_state) << n;
    }
  }
}

TEST(TriggerDelayLanes, ProcessDoesNotAllocate) {
  // Built before the scope opens, because its vector of settings allocates. With default delays of
  // 0, each edge runs through all 32 lanes in a single sample.
  Bank b(32, 2);
  base::testing::AllocationScope scope;
  for (int n = 0; n < 1000; ++n) b.step(n % 50 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(scope.allocations(), 0u);
}

// Stepping into one set of outputs sample after sample (the edges past the
// lanes cleared on the first sample only) gives each sample's outputs and
// the bank's state as process_sanitised does, for lane and trigger counts
// below, at and past each other, every coupling, triggers that go NaN, a
// reset and enable that toggle, and offsets that move.
TEST(TriggerDelayLanes, SteppingIntoKeptOutputsGivesTheSamplesBits) {
  const struct {
    std::uint8_t lanes, triggers, coupling;
  } cases[] = {{1, 1, 0}, {2, 2, 1}, {3, 5, 2}, {4, 2, 0}, {32, 32, 1}, {5, 0, 2}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.lanes) + " lanes, " + std::to_string(k.triggers) + " triggers, coupling " +
                 std::to_string(k.coupling));
    TriggerDelayLanes kept = TriggerDelayLanes::make(48000.0f, k.lanes);
    // Edges past the lanes stepped, which the first sample must clear.
    for (std::size_t j = 0; j < kTriggerLanes; ++j) kept.edge_states[j] = static_cast<std::uint8_t>(j % 2);
    // Copied after the edges are seeded, so both banks start from the same stale states and both
    // must clear them on the first sample.
    TriggerDelayLanes each = kept;
    std::vector<TriggerLaneSettings> settings(k.lanes);
    for (std::size_t j = 0; j < settings.size(); ++j) {
      // Neither of the two methods compared sanitises its settings, so that has to happen here.
      settings[j] = TriggerLaneSettings::sanitise(
          {static_cast<float>(j % 3) * 0.4f, 0.2f + 0.1f * static_cast<float>(j), 0.5f, 0.2f,
           1.0f - 0.25f * static_cast<float>(j % 4), static_cast<std::uint8_t>(j % 3)});
    }
    TriggerDelayInputs in{};
    in.trigger_count = k.triggers;
    TriggerDelayOutputs out;
    for (int n = 0; n < 3000; ++n) {
      for (std::size_t j = 0; j < kTriggerLanes; ++j) {
        // Shifts each input's wave by 37 samples from the one before, so lanes see their edges at
        // different times. A wave is 60 samples low, then 60 high.
        const int at = n + 37 * static_cast<int>(j);
        in.triggers[j] = {static_cast<std::uint8_t>(j % 5 != 4 ? 1 : 0),
                          at % 211 == 5 ? std::numeric_limits<float>::quiet_NaN() : ((at / 60) % 2 == 0 ? 0.0f : 1.0f)};
        in.delay_offsets[j] = static_cast<float>((n / 400) % 3) * 0.1f;
        in.width_offsets[j] = static_cast<float>((n / 700) % 2) * -0.05f;
      }
      in.reset = {1, n % 1100 == 900 ? 1.0f : 0.0f};
      in.enable = n % 1300 < 1200 ? 1 : 0;
      // Clearing once is enough because the lane and trigger counts do not change within a case;
      // with a changing count, stale edges could be left past the lanes stepped.
      kept.step_sanitised(settings, k.coupling, in, out, n == 0);
      const TriggerDelayOutputs want = each.process_sanitised(settings, k.coupling, in);
      ASSERT_EQ(out.any_busy, want.any_busy) << n;
      ASSERT_EQ(out.any_event, want.any_event) << n;
      // Runs over all 32 lanes, so it also shows that the outputs past the lane count stay at the
      // zeros they started with.
      for (std::size_t j = 0; j < kTriggerLanes; ++j) {
        ASSERT_EQ(std::bit_cast<std::uint32_t>(out.lanes[j].gate), std::bit_cast<std::uint32_t>(want.lanes[j].gate))
            << n << " lane " << j;
        ASSERT_EQ(out.lanes[j].active, want.lanes[j].active) << n << " lane " << j;
        ASSERT_EQ(out.lanes[j].event, want.lanes[j].event) << n << " lane " << j;
        ASSERT_EQ(out.lanes[j].busy, want.lanes[j].busy) << n << " lane " << j;
      }
      ASSERT_EQ(kept.edge_states, each.edge_states) << n;
      ASSERT_EQ(kept.lanes, each.lanes) << n;
      ASSERT_EQ(kept.reset_edge_state, each.reset_edge_state) << n;
    }
  }
}

}  // namespace
}  // namespace qz::synth
