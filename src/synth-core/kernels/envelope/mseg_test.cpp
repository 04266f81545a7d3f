/*
 * Checks the function generator's stage machine sample by sample, mostly by running one test body
 * against both the binary32 and the binary64 form. A fixture builds either form from one binary32
 * description, and a free helper sends each control word to the step that fits. Gate, trigger and
 * reset act on changes between successive words, so the order of steps within a test matters. A
 * final unparameterised test covers clamping and copying of state.
 */
#include "synth-core/kernels/envelope/mseg.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::synth {
namespace {

// 1 ms at 8000 Hz is 8 samples.
constexpr double kRate = 8000.0;

// Picks the call from the variant's held alternative, so the test bodies need not know which form
// they drive.
MsegStep step(MsegEngine& e, std::uint32_t w) {
  return std::holds_alternative<MsegForm<double>>(e.form) ? e.step_wide(w) : e.step(w);
}

class MsegForms : public ::testing::TestWithParam<bool> {
 protected:
  // Both forms built from the same binary32 description.
  MsegEngine make(bool gated, const std::vector<MsegSegment>& segments, const MsegSettings& settings) {
    if (!GetParam()) return MsegEngine::make(kRate, gated, segments, settings);
    std::vector<MsegSegmentWide> wide;
    // Widening float to double is exact, so both forms start from identical numbers.
    for (const MsegSegment& s : segments) wide.push_back({s.time, s.value, s.curve});
    // Positional initialisation: the order must follow the field order of MsegSettingsOf.
    const MsegSettingsWide w{settings.initial_value, settings.time_multiplier, settings.first_loop,
                             settings.last_loop,     settings.release_segment, settings.loop_mode,
                             settings.hold_enabled,  settings.hold_segment,    settings.restart_from_initial};
    return MsegEngine::make_wide(kRate, gated, wide, w);
  }
};

TEST_P(MsegForms, StraightSegmentMovesLinearlyAndCompletes) {
  MsegEngine e = make(true, {{1.0f, 1.0f, 0.0f}}, {0.0f, 1.0f, 0, 0, 1, 0, false, 0, true});
  std::vector<double> levels;
  MsegStep s;
  for (int n = 0; n < 8; ++n) {
    s = step(e, kMsegGate);
    levels.push_back(s.level);
  }
  // The first step already moves the level by 1/8, so index 3 is the fourth sample, 4/8.
  EXPECT_EQ(levels[3], 0.5);  // half the samples, half the way
  EXPECT_EQ(levels[7], 1.0);
  EXPECT_TRUE(s.segment_end);
  EXPECT_TRUE(s.complete);
  EXPECT_EQ(s.phase, 1.0);
  EXPECT_EQ(step(e, kMsegGate).level, 1.0);  // the endpoint is kept
}

TEST_P(MsegForms, ZeroTimeLoopIsBlocked) {
  // Loop mode 2 repeats segment 0 regardless of the gate, and at 0 ms a pass would take no
  // samples, so the engine parks at the segment's value.
  MsegEngine e = make(true, {{0.0f, 0.5f, 0.0f}}, {0.0f, 1.0f, 0, 0, 1, 2, false, 0, true});
  const MsegStep s = step(e, kMsegGate);
  EXPECT_TRUE(s.blocked_loop);
  EXPECT_TRUE(s.active);
  EXPECT_EQ(s.level, 0.5);
  // Editing the segment resumes it.
  if (GetParam())
    e.set_segment_wide(0, {1.0, 0.25, 0.0});
  else
    e.set_segment(0, {1.0f, 0.25f, 0.0f});
  EXPECT_FALSE(step(e, kMsegGate).blocked_loop);
}

TEST_P(MsegForms, HoldFreezesLevelButEdgesStillLaunch) {
  MsegEngine e = make(true, {{1.0f, 1.0f, 0.0f}}, {0.0f, 1.0f, 0, 0, 1, 0, false, 0, true});
  step(e, kMsegGate);
  // Two of eight samples are done here, so the frozen level is 0.25.
  const double held = step(e, kMsegGate).level;
  for (int n = 0; n < 5; ++n) EXPECT_EQ(step(e, kMsegGate | kMsegHold).level, held);
  const MsegStep released = step(e, kMsegHold);  // the release still happens
  EXPECT_TRUE(released.complete);                // release start 1 = count: complete at once
  EXPECT_EQ(released.level, held);
}

TEST_P(MsegForms, ResetWinsOverASimultaneousGate) {
  MsegEngine e = make(true, {{1.0f, 1.0f, 0.0f}}, {0.25f, 1.0f, 0, 0, 1, 0, false, 0, true});
  step(e, kMsegGate);
  // Drops the gate so that the next word carries a fresh rising edge together with the reset.
  step(e, 0);
  const MsegStep r = step(e, kMsegGate | kMsegReset);
  EXPECT_EQ(r.level, 0.25);
  EXPECT_FALSE(r.active);
  EXPECT_EQ(r.phase, 0.0);
  // The gate edge was consumed: holding the gate does not launch later.
  EXPECT_FALSE(step(e, kMsegGate).active);
}

TEST_P(MsegForms, SustainGlidesToAnEditedValue) {
  MsegEngine e = make(true, {{1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 0.0f}}, {0.0f, 1.0f, 0, 0, 1, 0, true, 0, true});
  MsegStep s;
  // Eight samples reach the value and two more stay at the sustain point.
  for (int n = 0; n < 10; ++n) s = step(e, kMsegGate);
  EXPECT_EQ(s.phase, 1.0);
  EXPECT_EQ(s.level, 1.0);
  EXPECT_EQ(e.stage(), MsegStage::Sustaining);
  if (GetParam())
    e.set_segment_wide(0, {1.0, 0.5, 0.0});
  else
    e.set_segment(0, {1.0f, 0.5f, 0.0f});
  // The edit itself leaves the sustain, before any further step; the glide then takes the
  // segment's own 1 ms, 8 samples.
  EXPECT_EQ(e.stage(), MsegStage::Running);
  for (int n = 0; n < 8; ++n) s = step(e, kMsegGate);
  EXPECT_EQ(s.level, 0.5);
  EXPECT_EQ(e.stage(), MsegStage::Sustaining);
  // Releasing goes to the release segment, 1 -> 0 over 8 samples.
  s = step(e, 0);
  EXPECT_EQ(s.segment, 1);
  // The step that saw the gate fall was the first of the release's eight samples, so seven remain.
  for (int n = 0; n < 7; ++n) s = step(e, 0);
  EXPECT_EQ(s.level, 0.0);
  EXPECT_TRUE(s.complete);
}

TEST_P(MsegForms, OneShotIgnoresTheRelease) {
  // With gated false a falling gate is no release; 2 ms is 16 samples, so two steps leave the
  // segment under way.
  MsegEngine e = make(false, {{2.0f, 1.0f, 0.0f}}, {0.0f, 1.0f, 0, 0, 0, 0, false, 0, true});
  step(e, kMsegGate);
  const MsegStep s = step(e, 0);
  EXPECT_EQ(e.stage(), MsegStage::Running);
  EXPECT_EQ(s.segment, 0);
  EXPECT_GT(s.level, 0.0);
}

TEST_P(MsegForms, LoopsReportTheirCycle) {
  // Two 1 ms segments looped while the gate is high.
  MsegEngine e = make(true, {{1.0f, 1.0f, 0.0f}, {1.0f, 0.0f, 2.0f}}, {0.0f, 1.0f, 0, 1, 2, 1, false, 0, true});
  int cycles = 0;
  // Opened after the build, so only stepping is counted.
  base::testing::AllocationScope scope;
  for (int n = 0; n < 64; ++n) cycles += step(e, kMsegGate).cycle ? 1 : 0;
  EXPECT_EQ(scope.allocations(), 0u);
  // One pass is 8 + 8 samples, so 64 samples hold 4 passes.
  EXPECT_EQ(cycles, 4);
  // The gate falls: the loop is left and the function completes.
  MsegStep s;
  // The bound of 20 makes a function that never completes fail the test instead of hanging it.
  for (int n = 0; n < 20 && !s.complete; ++n) s = step(e, 0);
  EXPECT_TRUE(s.complete);
}

INSTANTIATE_TEST_SUITE_P(Forms, MsegForms, ::testing::Values(false, true),
                         [](const auto& p) { return p.param ? "Binary64" : "Binary32"; });

TEST(MsegEngine, SanitisingAndTwins) {
  const MsegSegment s = MsegSegment{std::nanf(""), 5e6f, -20.0f}.sanitise();
  EXPECT_EQ(s, (MsegSegment{100.0f, 1e6f, -8.0f}));
  // With 3 segments the loop indices clamp to 2, but the release start may be 3, meaning complete.
  // Hold segment 3 names no segment, so hold is switched off while the index stays.
  const MsegSettings t = MsegSettings{std::nanf(""), 0.0f, 9, 9, 9, 2, true, 3, false}.sanitise(3);
  EXPECT_EQ(t, (MsegSettings{0.0f, 0.001f, 2, 2, 3, 2, false, 3, false}));
  EXPECT_EQ(MsegSettingsWide{}.sanitise(1).time_multiplier, 1.0);
  // The wide form's floor is the binary32 0.001 widened, not the binary64 0.001, so both forms
  // share one limit.
  EXPECT_EQ((MsegSettingsWide{0.0, 0.0}.sanitise(1).time_multiplier), static_cast<double>(0.001f));

  MsegEngine a = MsegEngine::make(48000.0, true, std::vector<MsegSegment>{{1.0f, 1.0f, 0.0f}}, {});
  MsegEngine b = MsegEngine::make(44100.0, true, std::vector<MsegSegment>{{5.0f, 0.0f, 0.0f}}, {});
  a.step(kMsegGate);
  b.copy_from(a);
  // Equality spans the whole form, so the copy also replaced b's sample rate and segment table.
  EXPECT_EQ(std::get<MsegForm<float>>(b.form), std::get<MsegForm<float>>(a.form));
  MsegEngine c = MsegEngine::make(48000.0, true, std::vector<MsegSegment>(2), {});
  // Unlike b, c has a different segment count from a, and that mismatch ends the process.
  EXPECT_DEATH(c.copy_from(a), "checkpoint function law is bound by its Program");
}

}  // namespace
}  // namespace qz::synth
