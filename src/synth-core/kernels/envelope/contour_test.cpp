/*
 * Checks the contour's stage lengths, curves, gate rules and reloads, mostly at 48000 Hz, where 1
 * ms is 48 samples. Most tests run ContourAdapter::process sample by sample and then read the
 * state behind it. The shared-cache test instead sets stage and elapsed by hand and compares whole
 * states, so the cached path must give exactly the bits of the direct one.
 */
#include "synth-core/kernels/envelope/contour.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <vector>

namespace qz::synth {
namespace {

// Controls: the nine settings, reset on gate, contour level.
std::array<float, 11> controls(ContourSettings s, float reset = 1.0f, float level = 1.0f) {
  return {s.delay,        s.attack,      s.hold,          s.decay, s.sustain, s.release,
          s.attack_curve, s.decay_curve, s.release_curve, reset,   level};
}

TEST(ContourState, SanitisingAndLengths) {
  const float nan = std::nanf("");
  // All nine fallbacks must match the member defaults in the header, since the result is compared
  // with a default-constructed ContourSettings.
  EXPECT_EQ(ContourSettings::sanitise({nan, nan, nan, nan, nan, nan, nan, nan, nan}), ContourSettings{});
  EXPECT_EQ(ContourSettings::sanitise({-1, 1e6f, 1e6f, 1e6f, 2, 1e6f, 9, -9, 9}),
            (ContourSettings{0, 20000, 20000, 20000, 1, 30000, 8, -8, 8}));
  const ContourState s = ContourState::make(48000.0f, {});
  EXPECT_EQ(s.samples_for(1.0f), 48u);
  EXPECT_EQ(s.samples_for(0.01f), 1u);
  EXPECT_EQ(s.samples_for(0.0f), 0u);
  ContourState slow = ContourState::make(1536000.0f, {});
  // The rate is written directly because make limits it to 1536000, at which even 20000 ms is only
  // 30720000 samples.
  slow.sample_rate = 1e12;  // the whole part saturates at 32 bits, plus one
  EXPECT_EQ(slow.samples_for(20000.0f), 4294967296u);
  slow.sample_rate = 4294967295.0;
  // Exactly 2^32 - 1 samples with no fraction left over, so nothing is added.
  EXPECT_EQ(slow.samples_for(1000.0f), 4294967295u);
}

TEST(ContourAdapter, ZeroStagesPassWithinTheGateSample) {
  ContourSettings s{0, 0, 0, 10, 0.5f, 10, 0, 0, 0};
  ContourAdapter a = ContourAdapter::make(48000.0f, s);
  const auto c = controls(s);
  // Delay, attack and hold all have length 0 and pass in this one call. The first of the 480 decay
  // samples then also runs, giving 1 - 0.5/480, just below 1.
  const float first = a.process(1.0f, c, false);
  EXPECT_EQ(a.state.stage, ContourStage::Decay);
  EXPECT_LT(first, 1.0f);
  s.decay = 0;
  ContourAdapter b = ContourAdapter::make(48000.0f, s);
  // With a zero decay as well, four advances lead to the sustain inside one sample, and the level
  // is the sustain value itself.
  EXPECT_EQ(b.process(1.0f, controls(s), false), 0.5f);
  EXPECT_EQ(b.state.stage, ContourStage::Sustain);
}

TEST(ContourAdapter, StraightAttackAndCurves) {
  ContourSettings s{0, 1, 0, 10, 0.5f, 10, 0, 0, 0};
  ContourAdapter a = ContourAdapter::make(48000.0f, s);
  std::vector<float> levels;
  for (int n = 0; n < 48; ++n) levels.push_back(a.process(1.0f, controls(s), false));
  // Index 23 is the 24th of 48 attack samples, so the straight line stands at 24/48.
  EXPECT_FLOAT_EQ(levels[23], 0.5f);
  // An exact comparison is right here: the step that completes the attack assigns 1.0 instead of
  // keeping the accumulated sum.
  EXPECT_EQ(levels[47], 1.0f);
  EXPECT_EQ(a.state.stage, ContourStage::Hold);  // a zero hold passes on the next sample
  for (float k : {8.0f, -8.0f}) {
    ContourSettings curved = s;
    curved.attack_curve = k;
    ContourAdapter b = ContourAdapter::make(48000.0f, curved);
    float mid = 0.0f;
    for (int n = 0; n < 24; ++n) mid = b.process(1.0f, controls(curved), false);
    // The closed form of the curve at its midpoint: about 0.018 for curvature 8 and 0.982 for -8.
    const double expected = std::expm1(k * 0.5) / std::expm1(k);
    EXPECT_NEAR(mid, expected, 1e-6) << k;  // low then steep for 8, the opposite for -8
  }
  // The contour level scales the output, not the level.
  ContourAdapter c = ContourAdapter::make(48000.0f, s);
  for (int n = 0; n < 48; ++n) c.process(1.0f, controls(s, 1.0f, 2.0f), false);
  // The 49th sample passes the empty hold and takes the first decay step, so the level is a little
  // below 1 and the output a little below 2.
  const float doubled = c.process(1.0f, controls(s, 1.0f, 2.0f), false);
  EXPECT_EQ(doubled, static_cast<float>(c.state.level) * 2.0f);
  EXPECT_LE(c.state.level, 1.0);
}

TEST(ContourAdapter, GateRules) {
  ContourSettings s{0, 1, 0, 1, 0.6f, 100, 0, 0, 0};
  ContourAdapter a = ContourAdapter::make(48000.0f, s);
  // Attack and decay take 48 samples each, so 200 samples are well into the sustain.
  for (int n = 0; n < 200; ++n) a.process(1.0f, controls(s, 0.0f), false);
  EXPECT_EQ(a.state.stage, ContourStage::Sustain);
  EXPECT_EQ(a.state.level, static_cast<double>(0.6f));
  // The release lasts 4800 samples, so one of them leaves the stage running.
  a.process(0.0f, controls(s, 0.0f), false);
  EXPECT_EQ(a.state.stage, ContourStage::Release);
  // A rising gate without the level reset starts the delay from the level.
  ContourAdapter keep = a;
  keep.state.level = 0.6;
  keep.process(1.0f, controls(s, 0.0f), false);
  // The zero delay passes straight into the attack, which captures the same level again. The
  // sample's own step moves level but not start_level.
  EXPECT_EQ(keep.state.start_level, 0.6);
  ContourAdapter reset = a;
  reset.process(1.0f, controls(s, 1.0f), false);
  EXPECT_EQ(reset.state.start_level, 0.0);
  // A gate falling at level 0 (during a delay from 0) goes idle.
  ContourSettings delayed = s;
  delayed.delay = 10;
  ContourAdapter d = ContourAdapter::make(48000.0f, delayed);
  d.process(1.0f, controls(delayed), false);
  // The delay lasts 480 samples and holds level 0 after the reset, so there is nothing to release.
  d.process(std::nanf(""), controls(delayed), false);  // NaN is low
  EXPECT_EQ(d.state.stage, ContourStage::Idle);
}

TEST(ContourAdapter, ProgramReloadRetimesOnlyTheRunningStage) {
  ContourSettings s{0, 10, 0, 10, 0.7f, 10, 0, 0, 0};
  ContourAdapter a = ContourAdapter::make(48000.0f, s);
  // Leaves the attack at sample 100 of 480.
  for (int n = 0; n < 100; ++n) a.process(1.0f, controls(s), true);
  const ContourState before = a.state;
  ContourSettings curve = s;
  curve.release_curve = 3;
  a.state.configure(curve);  // a release change leaves the attack alone
  EXPECT_EQ(a.state.c1, before.c1);
  EXPECT_EQ(a.state.length, before.length);
  ContourSettings longer = s;
  longer.attack = 20;
  ContourAdapter off = a;
  off.process(1.0f, controls(longer), false);  // flag clear: nothing changes
  EXPECT_EQ(off.state.length, 480u);
  a.process(1.0f, controls(longer), true);
  EXPECT_EQ(a.state.length, 960u);
  // The retime keeps the 100 samples already run, and the same call then steps once more.
  EXPECT_EQ(a.state.elapsed, 101u);
}

TEST(ContourState, SustainChangeGlidesOverTheDecay) {
  ContourSettings s{0, 0, 0, 1, 0.7f, 10, 0, 2, 0};
  ContourAdapter a = ContourAdapter::make(48000.0f, s);
  // The decay is 48 samples, so 60 are enough to reach the sustain.
  for (int n = 0; n < 60; ++n) a.process(1.0f, controls(s), false);
  ASSERT_EQ(a.state.stage, ContourStage::Sustain);
  s.sustain = 0.2f;
  a.state.configure(s);
  EXPECT_EQ(a.state.stage, ContourStage::Decay);
  EXPECT_EQ(a.state.length, 48u);
  for (int n = 0; n < 48; ++n) a.process(1.0f, controls(s), false);
  EXPECT_EQ(a.state.stage, ContourStage::Sustain);
  // Decay ends by assigning the sustain, so the glide lands on it exactly despite its curvature of
  // 2.
  EXPECT_EQ(a.state.level, static_cast<double>(0.2f));
}

TEST(ContourState, SharedCacheGivesTheDirectCoefficients) {
  ContourCurveCache cache;
  ContourSettings s{0, 10, 0, 10, 0.7f, 10, 3, 0, 0};
  ContourState shared = ContourState::make(48000.0f, {});
  ContourState direct = shared;
  // Placed in the attack because configure retimes only a running stage; from Idle the cache
  // entries would stay untouched.
  shared.stage = direct.stage = ContourStage::Attack;
  shared.elapsed = direct.elapsed = 7;
  shared.configure_shared(&cache, s);
  direct.configure(s);
  EXPECT_EQ(shared, direct);
  EXPECT_TRUE(cache.valid);
  // The attack is 480 samples and 7 have elapsed, so the coefficients are those for 473.
  EXPECT_EQ(cache.entries[cache.last_used].n, 473u);
  // A second contour with the same raw settings reuses the memo and entry.
  ContourState other = ContourState::make(48000.0f, {});
  other.stage = ContourStage::Attack;
  other.elapsed = 7;
  other.configure_shared(&cache, s);
  EXPECT_EQ(other, direct);
}

}  // namespace
}  // namespace qz::synth
