/*
 * Steps envelopes of both numeric forms through their stages and checks durations, landing values
 * and what reloads and copies keep. Stages are entered by set_stage, and some tests also write the
 * level into the law directly, to start a stage from a chosen point. Step counts are compared with
 * the times in ms at 48 samples each, with a small tolerance for rounding at the crossing.
 */
#include "synth-core/kernels/envelope/adsr.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace qz::synth {
namespace {

// Steps until the stage leaves `stage`, returning the step count.
int steps_in(AdsrEnvelope& e, AdsrStage stage, int limit, float* last = nullptr) {
  // The step that changes the stage is counted too, and last receives its value, so callers see
  // the landing value of the stage. The limit ends the loop if the stage never changes.
  int n = 0;
  while (e.stage() == stage && n < limit) {
    const float v = e.next();
    EXPECT_GE(v, 0.0f);
    EXPECT_LE(v, 1.0f);
    if (last != nullptr) *last = v;
    ++n;
  }
  return n;
}

TEST(AdsrEnvelope, SanitisingAndCoefficients) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ((AdsrConfig{nan, nan, nan, nan}.sanitised()), (AdsrConfig{5.0f, 150.0f, 0.7f, 250.0f}));
  // Finite values outside the range go to the nearest limit, not to the fallback that NaN takes.
  EXPECT_EQ((AdsrConfig{0.0f, 0.0f, -1.0f, 0.0f}.sanitised()), (AdsrConfig{0.5f, 1.0f, 0.0f, 2.0f}));
  EXPECT_EQ((AdsrConfig{1e9f, 1e9f, 2.0f, 1e9f}.sanitised()), (AdsrConfig{20000.0f, 20000.0f, 1.0f, 30000.0f}));

  const AdsrEnvelope wide = AdsrEnvelope::make_wide(48000.0, {10.0f, 100.0f, 0.5f, 200.0f});
  const AdsrWide& w = std::get<AdsrWide>(wide.law);
  // At 48 samples per ms, 10, 100 and 200 ms are 480, 4800 and 9600 samples.
  EXPECT_EQ(w.attack, -std::expm1(-1.4663370687934272 / 480.0));
  EXPECT_EQ(w.sustain_tracking, -std::expm1(-6.907755278982137 / 4800.0));
  EXPECT_EQ(w.release, -std::expm1(-9.210440366976517 / 9600.0));
  EXPECT_EQ(std::get<AdsrWide>(AdsrEnvelope::make_wide(100.0, {}).law).sample_rate, 8000.0);
  EXPECT_EQ(std::get<AdsrNarrow>(AdsrEnvelope::make(std::nanf(""), {}).law).sample_rate, 48000.0f);
}

TEST(AdsrEnvelope, WideAttackReachesOneAfterItsTime) {
  AdsrEnvelope e = AdsrEnvelope::make_wide(48000.0, {10.0f, 100.0f, 0.5f, 200.0f});
  e.set_stage(AdsrStage::Attack);
  float last = 0.0f;
  const int n = steps_in(e, AdsrStage::Attack, 10000, &last);
  // After 480 steps the ideal level is 1.3 x (1 - 3/13) = 1, right on the edge, so rounding
  // decides which step crosses it.
  EXPECT_NEAR(n, 480, 2);
  EXPECT_EQ(last, 1.0f);
  EXPECT_EQ(e.stage(), AdsrStage::Decay);
  EXPECT_EQ(std::get<AdsrWide>(e.law).level, 1.0);
  // The decay lands on the sustain after about its time, then holds it.
  const int d = steps_in(e, AdsrStage::Decay, 100000, &last);
  EXPECT_NEAR(d, 4800, 3);
  EXPECT_EQ(last, 0.5f);
  // The landing set the level to the sustain and cleared the compensation, so each further step
  // adds exactly 0.
  for (int i = 0; i < 100; ++i) EXPECT_EQ(e.next(), 0.5f);
  // The wide release runs to exactly 0; from the sustain 0.5 it takes
  // ln(5001) / ln(10001) of its time.
  e.set_stage(AdsrStage::Release);
  const int r = steps_in(e, AdsrStage::Release, 100000, &last);
  // The distance to the target -0.0001 is 0.5001 at the start and 0.0001 at level 0, a ratio of
  // 5001. That gives about 8878 steps instead of 9600.
  EXPECT_NEAR(r, 9600.0 * std::log(5001.0) / std::log(10001.0), 3);
  EXPECT_EQ(last, 0.0f);
  EXPECT_EQ(e.stage(), AdsrStage::Idle);
  EXPECT_EQ(e.next(), 0.0f);
}

TEST(AdsrEnvelope, SustainExtremes) {
  for (bool wide : {true, false}) {
    AdsrEnvelope one = wide ? AdsrEnvelope::make_wide(48000.0, {1.0f, 50.0f, 1.0f, 10.0f})
                            : AdsrEnvelope::make(48000.0f, {1.0f, 50.0f, 1.0f, 10.0f});
    one.set_stage(AdsrStage::Decay);
    if (wide)
      std::get<AdsrWide>(one.law).level = 1.0;
    else
      std::get<AdsrNarrow>(one.law).level = 1.0f;
    // Level 1 is already at the sustain: the decay ends on its first step
    // (the binary64 form snaps to the sustain, the binary32 one keeps its step).
    const float first = one.next();
    EXPECT_EQ(one.stage(), AdsrStage::Sustain);
    if (wide)
      EXPECT_EQ(first, 1.0f);
    else
      EXPECT_NEAR(first, 1.0f, 1e-6f);
    // The binary32 level sits a little under 1 after its decay step, and the sustain steps must
    // keep it there or draw it back.
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(one.next(), 1.0f, 1e-6f);
  }
  // With sustain 0 the decay aims at -0.001, so the level passes 0 and is set to exactly 0; aimed
  // at 0 itself it would only approach it.
  AdsrEnvelope zero = AdsrEnvelope::make_wide(48000.0, {1.0f, 5.0f, 0.0f, 10.0f});
  zero.set_stage(AdsrStage::Decay);
  std::get<AdsrWide>(zero.law).level = 1.0;
  steps_in(zero, AdsrStage::Decay, 100000);
  EXPECT_EQ(std::get<AdsrWide>(zero.law).level, 0.0);
}

TEST(AdsrEnvelope, NarrowReleaseEndsAtItsThreshold) {
  AdsrEnvelope e = AdsrEnvelope::make(48000.0f, {0.5f, 1.0f, 0.8f, 2.0f});
  e.set_stage(AdsrStage::Attack);
  float last = 0.0f;
  steps_in(e, AdsrStage::Attack, 1000, &last);
  EXPECT_EQ(last, 1.0f);
  // Release is entered from level 1 directly, skipping the decay.
  e.set_stage(AdsrStage::Release);
  auto& n = std::get<AdsrNarrow>(e.law);
  float before = n.level;
  while (e.stage() == AdsrStage::Release) {
    // Holds the level ahead of each step, so after the loop it is the last one that had not yet
    // ended the release.
    before = n.level;
    e.next();
  }
  EXPECT_GT(before, 0.0001f);
  EXPECT_EQ(n.level, 0.0f);
  // The stepped value that ended the release was positive, not below 0.
  AdsrEnvelope w = AdsrEnvelope::make_wide(48000.0, {0.5f, 1.0f, 0.8f, 2.0f});
  w.set_stage(AdsrStage::Release);
  // One step moves this by about 0.0915 of its distance 0.00019 to the target, to roughly
  // 0.000073. That is under the binary32 threshold but above 0, where the binary64 release ends.
  std::get<AdsrWide>(w.law).level = 0.00009;
  w.next();
  EXPECT_EQ(w.stage(), AdsrStage::Release);  // continues below 0.0001
}

TEST(AdsrEnvelope, ReloadsKeepLevelAndStage) {
  AdsrEnvelope e = AdsrEnvelope::make(48000.0f, {});
  e.set_stage(AdsrStage::Attack);
  // Twenty steps stay well inside the 240-sample attack, so the reload meets a moving level.
  for (int i = 0; i < 20; ++i) e.next();
  const float level = std::get<AdsrNarrow>(e.law).level;
  AdsrConfig c{std::nanf(""), 3.0f, 5.0f, 1.0f};
  e.reload(c);
  EXPECT_EQ(c, (AdsrConfig{5.0f, 3.0f, 1.0f, 2.0f}));  // written back
  EXPECT_EQ(std::get<AdsrNarrow>(e.law).level, level);
  EXPECT_EQ(e.stage(), AdsrStage::Attack);

  AdsrEnvelope w = AdsrEnvelope::make_wide(48000.0, {});
  // The binary64 reload takes its config as const, so the held times are read from the law itself.
  const AdsrConfig given{1.0f, 2.0f, 9.0f, 3.0f};
  w.reload_wide(given);
  // The sustain is stored twice, as the authored float and as the double that the step uses, and a
  // reload must update both.
  EXPECT_EQ(std::get<AdsrWide>(w.law).times.sustain, 1.0f);
  EXPECT_EQ(std::get<AdsrWide>(w.law).sustain, 1.0);

  // The twin starts at another sample rate, so equality shows that the copy takes the whole law,
  // rate and coefficients included.
  AdsrEnvelope twin = AdsrEnvelope::make_wide(44100.0, {});
  twin.copy_from(w);
  EXPECT_EQ(std::get<AdsrWide>(twin.law), std::get<AdsrWide>(w.law));
  // Here e holds the binary32 law and twin the binary64 one, and copying across forms must stop
  // the program.
  EXPECT_DEATH(twin.copy_from(e), "checkpoint envelope law is bound by its Program");
}

}  // namespace
}  // namespace qz::synth
