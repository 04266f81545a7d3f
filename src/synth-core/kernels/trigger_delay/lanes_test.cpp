#include "synth-core/kernels/trigger_delay/lanes.hpp"

#include <gtest/gtest.h>

#include <limits>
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
    for (auto& t : in.triggers) t.connected = 1;
  }
  TriggerDelayOutputs step(float trigger0 = 0.0f) {
    in.triggers[0].value = trigger0;
    return lanes.process(settings, coupling, in);
  }
  // Steps until lane j fires, returning how many samples after this call's
  // first sample it fired (or -1).
  int samples_until_event(std::size_t j, int limit) {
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
  EXPECT_EQ(s, (TriggerLaneSettings{0.0f, 10.0f, 0.5f, 0.0f, 1.0f, 7}));
  const TriggerLaneSettings c = TriggerLaneSettings::sanitise({-1.0f, 1e9f, 20.0f, 40.0f, -20.0f, 0});
  EXPECT_EQ(c, (TriggerLaneSettings{0.0f, 60000.0f, 16.0f, 32.0f, -16.0f, 0}));
}

TEST(TriggerDelayLanes, SchmittEdges) {
  Bank b(1);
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
  const Case cases[] = {{0.0f, 0.0f, 0}, {1.0f, 0.0f, 48}, {0.01f, 0.0f, 1}, {10.0f, -20.0f, 0}};
  for (const Case& c : cases) {
    Bank b(1);
    b.settings[0].delay = c.delay;
    b.in.delay_offsets[0] = c.offset;
    const TriggerDelayOutputs first = b.step(1.0f);
    const int after = first.lanes[0].event != 0 ? 0 : 1 + b.samples_until_event(0, 100);
    EXPECT_EQ(after, c.fires_after) << c.delay;
  }
  // Width 2 ms: the gate is high in the firing sample and 95 samples after.
  Bank b(1);
  b.settings[0] = {0.0f, 2.0f, 0.5f, 0.0f, -0.75f, 1};
  TriggerDelayOutputs o = b.step(1.0f);
  EXPECT_EQ(o.lanes[0], (TriggerLaneOutput{-0.75f, 1, 1, 1}));
  EXPECT_EQ(o.any_event, 1);
  int high = 1;
  while (b.step(1.0f).lanes[0].active != 0) ++high;
  EXPECT_EQ(high, 96);
  // Width 0 fires the event only.
  Bank z(1);
  z.settings[0].width = 0.0f;
  EXPECT_EQ(z.step(1.0f).lanes[0], (TriggerLaneOutput{0.0f, 0, 1, 0}));
}

TEST(TriggerDelayLanes, BusyPolicies) {
  auto rearm = [](Bank& b) { b.step(0.0f); };
  {  // ignore: the second edge while pending changes nothing
    Bank b(1);
    b.settings[0] = {1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 0};
    b.step(1.0f);
    for (int i = 0; i < 9; ++i) rearm(b);
    b.step(1.0f);  // 10 samples after the first edge
    EXPECT_EQ(b.samples_until_event(0, 100), 37);
  }
  {  // restart: the delay counts again from the second edge
    Bank b(1);
    b.settings[0] = {1.0f, 1.0f, 0.5f, 0.0f, 1.0f, 1};
    b.step(1.0f);
    for (int i = 0; i < 9; ++i) rearm(b);
    b.step(1.0f);
    EXPECT_EQ(b.samples_until_event(0, 100), 47);
  }
  {  // extend while pulsing: the pulse lasts the larger width, no new event
    Bank b(1);
    b.settings[0] = {0.0f, 1.0f, 0.5f, 0.0f, 1.0f, 2};
    b.step(1.0f);  // fires, 48 samples wide
    for (int i = 0; i < 9; ++i) rearm(b);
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
  for (std::size_t j = 0; j < 3; ++j) p.settings[j].delay = static_cast<float>(j);  // 0, 48, 96 samples
  const TriggerDelayOutputs first = p.step(1.0f);
  EXPECT_EQ(first.lanes[0].event, 1);
  EXPECT_EQ(first.lanes[1].busy, 1);
  EXPECT_EQ(p.samples_until_event(1, 200), 47);
  EXPECT_EQ(p.samples_until_event(2, 200), 47);

  Bank s(3, 2);
  s.settings[1].delay = 1.0f;
  const TriggerDelayOutputs start = s.step(1.0f);
  EXPECT_EQ(start.lanes[0].event, 1);
  EXPECT_EQ(start.lanes[1].busy, 1);  // scheduled in lane 0's firing sample
  EXPECT_EQ(start.lanes[2].busy, 0);
  EXPECT_EQ(s.samples_until_event(1, 200), 47);
  // Lane 2 has delay 0: it fires in lane 1's firing sample.
  Bank s2(3, 2);
  s2.settings[1].delay = 1.0f;
  s2.step(1.0f);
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
    const TriggerDelayOutputs o = b.step(n % 2 == 0 ? 1.0f : 0.0f);  // edges while paused are lost
    ASSERT_EQ(o.lanes[0], (TriggerLaneOutput{0.0f, 0, 0, 1}));
    ASSERT_EQ(o.any_busy, 1);
  }
  b.in.enable = 1;
  EXPECT_EQ(b.samples_until_event(0, 100), 37);  // the countdown resumes where it froze

  // A reset edge clears every lane and swallows the arrival of its sample.
  Bank r(1);
  r.settings[0].delay = 1.0f;
  r.step(1.0f);
  r.step(0.0f);
  r.in.reset = {1, 1.0f};
  const TriggerDelayOutputs o = r.step(1.0f);
  EXPECT_EQ(o.lanes[0].busy, 0);
  EXPECT_EQ(r.lanes.lanes[0], TriggerLane{});
  r.in.reset = {1, 0.0f};
  EXPECT_EQ(r.samples_until_event(0, 200), -1);
}

TEST(TriggerDelayLanes, ProcessDoesNotAllocate) {
  Bank b(32, 2);
  base::testing::AllocationScope scope;
  for (int n = 0; n < 1000; ++n) b.step(n % 50 == 0 ? 1.0f : 0.0f);
  EXPECT_EQ(scope.allocations(), 0u);
}

}  // namespace
}  // namespace qz::synth
