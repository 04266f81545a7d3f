/*
 * Checks the compressor from the gain computer up to the bus. Channel tests compare single steps
 * with hand-worked points of the static curve and with the attack, hold and release formulas;
 * detector tests run constant levels until the gains settle, then change the link or listen
 * setting. Bus tests compare against a bare limiter and follow the channel through being disabled
 * and enabled. State carries over from frame to frame, so the order of steps and updates inside a
 * test matters.
 */
#include "fx-core/dynamics/compressor.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "base/testing/allocation_counter.hpp"

namespace qz::fx {
namespace {

using Settings = CompressorChannel::Settings;

// A channel whose gain lands on the static curve in one step.
CompressorChannel instant(float threshold, float ratio, float knee) {
  CompressorChannel c(48000.0f, {threshold, ratio, 10.0f, 120.0f, knee, 0.0f});
  // With a coefficient of 1 the first step from gain 0 lands on the target itself. The fields are
  // overwritten after construction, and a later update would compute them anew.
  c.attack_coefficient = 1.0f;
  c.release_coefficient = 1.0f;
  return c;
}

TEST(CompressorChannel, SettingsFallBackAndClamp) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  EXPECT_EQ((Settings{nan, nan, nan, nan, nan, nan}.sanitise()), (Settings{-20, 4, 10, 120, 6, 0}));
  EXPECT_EQ((Settings{-200, 0, 0, 0, -1, -30}.sanitise()), (Settings{-120, 1, 0.01f, 1, 0, -24}));
  EXPECT_EQ((Settings{5, 500, 5000, 9000, 60, 60}.sanitise()), (Settings{0, 100, 1000, 5000, 48, 48}));
  // 500 Hz is raised to 1000 Hz, so the expected coefficients use 1000. The slow release is 4 x
  // 120 ms = 0.48 s.
  const CompressorChannel slow(500.0f, {-20, 4, 10, 120, 6, 6});
  EXPECT_EQ(slow.sample_rate, 1000.0f);
  EXPECT_EQ(slow.attack_coefficient, 1.0f - std::exp(-1.0f / (0.01f * 1000.0f)));
  EXPECT_EQ(slow.slow_release_coefficient, 1.0f - std::exp(-1.0f / (0.48f * 1000.0f)));
  EXPECT_EQ(slow.makeup, std::pow(10.0f, 6.0f / 20.0f));
  // A NaN rate ends at the minimum too.
  EXPECT_EQ(CompressorChannel(NAN, {}).sample_rate, 1000.0f);
}

TEST(CompressorChannel, StaticCurveWithKneeAndRange) {
  // Level and y are in dB, and a range of 0 means no limit. In the last row the slope is 1 / 100 -
  // 1 = -0.99, and 30 dB over gives -29.7.
  struct Case {
    float threshold, ratio, knee, range, level, y;
  };
  const Case cases[] = {
      {-20, 4, 6, 0, -20, -0.5625f},  // at the threshold, inside the knee: -0.75 x 3^2 / 12
      {-20, 4, 0, 0, -10, -7.5f},     // 10 dB over, hard knee
      {-20, 4, 0, 6, -10, -6.0f},     // limited by the range
      {-20, 4, 6, 0, -23, 0.0f},      // the knee's lower edge
      {-20, 4, 6, 0, -17, -2.25f},    // its upper edge meets the line
      {-20, 4, 0, 0, -40, 0.0f},      // below the threshold
      {-20, 1, 6, 0, 0, 0.0f},        // ratio 1 never compresses
      {-30, 100, 0, 0, 0, -29.7f},
  };
  for (const Case& c : cases) {
    // A fresh channel for each row, since the gain and hold of an earlier one would carry over.
    CompressorChannel ch = instant(c.threshold, c.ratio, c.knee);
    ch.set_dynamics(c.range, 0, 0, 48000);
    EXPECT_FLOAT_EQ(ch.step_gain(c.level), c.y) << c.threshold << " " << c.ratio << " " << c.knee << " " << c.level;
  }
}

TEST(CompressorChannel, AttackHoldAndRelease) {
  CompressorChannel ch(48000.0f, {-20, 4, 10, 120, 0, 0});
  ch.set_dynamics(0, 100, 0, 48000);
  EXPECT_EQ(ch.hold_frames, 4800u);
  const float first = ch.step_gain(-10);  // attack towards -7.5
  // Exact because the gain starts at 0: the step is the target times the coefficient.
  EXPECT_EQ(first, -7.5f * ch.attack_coefficient);
  // 2000 frames are about four attack times of 480 frames, so the gain is close to -7.5, and the
  // hold counter is reloaded on each of them.
  for (int i = 0; i < 2000; ++i) (void)ch.step_gain(-10);
  const float held = ch.gain;
  // -60 is below the threshold and asks for no reduction, yet the gain must stay bit for bit the
  // same for the whole hold. The release begins with frame 4801.
  for (int i = 0; i < 4800; ++i) ASSERT_EQ(ch.step_gain(-60), held) << i;
  const float released = ch.step_gain(-60);
  EXPECT_EQ(released, held + (0.0f - held) * ch.release_coefficient);
  // A shorter hold cuts a running counter.
  ch.set_dynamics(0, 100, 0, 48000);
  (void)ch.step_gain(-10);
  ch.set_dynamics(0, 1, 0, 48000);
  // The step before reloaded the counter to 4800; 1 ms allows 48.
  EXPECT_EQ(ch.hold_counter, 48u);
}

// A run of levels gives step_gain's gains and state, with a knee, a range,
// a hold and the program-dependent release.
TEST(CompressorChannel, RunsOfLevelsGiveTheStepsGains) {
  struct Case {
    Settings settings;
    float range, hold_ms, program;
  };
  const Case cases[] = {
      {{-20, 4, 10, 120, 6, 0}, 0, 0, 0},
      {{-30, 20, 0.5f, 40, 0, 3}, 12, 0, 0},
      {{-10, 2, 5, 300, 12, 0}, 0, 2, 0.8f},
      {{-40, 100, 0.01f, 1, 48, -6}, 72, 0.5f, 1},
  };
  for (const Case& c : cases) {
    // Both channels live through the four run lengths, so each run starts from the state the last
    // one left. That also tests the write-back after a run.
    CompressorChannel run(48000.0f, c.settings), steps(48000.0f, c.settings);
    for (CompressorChannel* ch : {&run, &steps}) ch->set_dynamics(c.range, c.hold_ms, c.program, 48000.0f);
    std::uint32_t seed = 7u;
    for (const std::size_t n : {1u, 5u, 64u, 500u}) {
      std::vector<float> levels(n);
      for (float& v : levels) {
        // A fixed seed and unsigned wrap-around give the same levels on each run of the test.
        seed = seed * 1664525u + 1013904223u;
        // The top 24 bits fit a float exactly. Divided by 2^24 they lie in 0 to just under 1,
        // which maps to levels from -80 up to 10 dB, on both sides of the thresholds above.
        v = static_cast<float>(seed >> 8) / 16777216.0f * 90.0f - 80.0f;
      }
      std::vector<float> gains = levels;
      run.step_gains(gains.data(), n);
      for (std::size_t i = 0; i < n; ++i) ASSERT_EQ(gains[i], steps.step_gain(levels[i])) << n << ", " << i;
      ASSERT_EQ(run.gain, steps.gain);
      ASSERT_EQ(run.program_state, steps.program_state);
      ASSERT_EQ(run.hold_counter, steps.hold_counter);
    }
  }
}

TEST(CompressorChannel, DeepRecentReductionSlowsTheRelease) {
  CompressorChannel plain(48000.0f, {-40, 10, 1, 50, 0, 0});
  // Copied before any step, so the program release is the sole difference between the two.
  CompressorChannel program = plain;
  program.set_dynamics(0, 0, 1, 48000);
  for (int i = 0; i < 48000; ++i) {
    (void)plain.step_gain(0);
    (void)program.step_gain(0);
  }
  // One second is over eight time constants of 0.12 s, leaving about exp(-8.3) = 0.0002 of the
  // distance.
  EXPECT_NEAR(program.program_state, 1.0f, 1e-3f);  // 36 dB of reduction counts fully
  // 2400 frames are 50 ms, one release time: the plain channel is back to about -36 / e = -13 dB,
  // while the other lags behind it.
  for (int i = 0; i < 2400; ++i) {
    (void)plain.step_gain(-80);
    (void)program.step_gain(-80);
  }
  EXPECT_LT(program.gain, plain.gain);
}

TEST(CompressorChannel, RatioOneReleasesToZero) {
  CompressorChannel ch(48000.0f, {-20, 4, 0.01f, 1, 0, 0});
  for (int i = 0; i < 1000; ++i) (void)ch.step_gain(0);
  EXPECT_LT(ch.gain, -14.0f);
  // Ratio 1 makes the slope 0, so the target is 0 even 20 dB over the threshold. update keeps the
  // gain, which has to release from near -15 dB.
  ch.update({-20, 1, 0.01f, 1, 0, 0});
  for (int i = 0; i < 48000; ++i) (void)ch.step_gain(0);
  EXPECT_GT(ch.gain, -1e-6f);
}

// The settings are positional, in the order of DetectorSettings. They are applied before any
// frame, so link and listen take their values at once without a fade.
CompressorDetector detector(float link, bool listen = false) {
  CompressorDetector d(48000.0f, {-30, 4, 1, 100, 0, 0});
  d.apply_settings({0, 0, 12, 0, 0, 0, 0, link, listen});
  return d;
}

TEST(CompressorDetector, LinkedDetectionFollowsTheLouderChannel) {
  CompressorDetector d = detector(1.0f);
  DetectorOutput out{};
  for (int i = 0; i < 4800; ++i) out = d.process(0.5f, 0.01f);
  EXPECT_EQ(out.left_gain, out.right_gain);
  // 0.5 is -6.02 dB: 23.98 dB over, reduced by three quarters.
  EXPECT_NEAR(d.gain_reading(), -0.75 * (20 * std::log10(0.5) + 30), 1e-3);
  EXPECT_EQ(d.left().gain, 0.0f);  // the per-channel computers do not run while fully linked
  EXPECT_EQ(out.input, (Stereo<float>{0.5f, 0.01f}));
  EXPECT_EQ(out.filtered, (Stereo<float>{0.5f, 0.01f}));  // both cuts off
}

TEST(CompressorDetector, OpeningTheLinkStartsTheChannelsFromTheLinkedGain) {
  CompressorDetector d = detector(1.0f);
  DetectorOutput out{};
  for (int i = 0; i < 4800; ++i) out = d.process(0.5f, 0.01f);
  const float before = out.right_gain;
  d.apply_settings({0, 0, 12, 0, 0, 0, 0, 0.5f, false});
  // The first frame after the change opens the link only slightly. The quiet channel stays near
  // its old gain because it takes over the linked state.
  out = d.process(0.5f, 0.01f);
  EXPECT_NEAR(out.right_gain, before, 1e-4f);  // no jump on the quiet channel
  for (int i = 0; i < 48000; ++i) out = d.process(0.5f, 0.01f);
  EXPECT_GT(out.right_gain, out.left_gain);  // half way to its own detection
  // std::fmin returns the reading itself only if it is no higher than the right gain in dB. Makeup
  // is 0 dB here, so the linear gain converts straight back.
  EXPECT_EQ(d.gain_reading(), std::fmin(d.gain_reading(), 20 * std::log10(out.right_gain)));
  EXPECT_NEAR(20 * std::log10(out.right_gain), 0.5 * d.linked().gain, 1e-3);  // the quiet side alone is uncompressed
}

TEST(CompressorDetector, ListenFadesInAndBackToExactZero) {
  CompressorDetector d = detector(1.0f);
  (void)d.process(0.0f, 0.0f);  // running: the listen switch now fades
  d.apply_settings({0, 0, 12, 0, 0, 0, 0, 1.0f, true});
  float listen = 0.0f;
  for (int i = 0; i < 48000; ++i) listen = d.process(0.1f, 0.1f).listen;
  EXPECT_GT(listen, 0.999999f);
  d.apply_settings({0, 0, 12, 0, 0, 0, 0, 1.0f, false});
  int frames = 0;
  while ((listen = d.process(0.1f, 0.1f).listen) != 0.0f) ASSERT_LT(++frames, 48000);
  // 8 ms are 384 frames, and a decay by 1e8 takes ln(1e8) = 18.42 time constants, about 7074
  // frames.
  EXPECT_NEAR(frames, 384 * std::log(1e8), 2.0);  // 8 ms at 48 kHz down to 1e-8
  EXPECT_EQ(d.process(0.1f, 0.1f).listen, 0.0f);
}

TEST(CompressorDetector, SettingsApplyOnlyWhenChanged) {
  CompressorDetector d = detector(1.0f);
  (void)d.process(0.3f, 0.3f);
  const float gain = d.linked().gain;
  d.apply_channel_settings({-30, 4, 1, 100, 0, 0});  // unchanged: the state carries on
  EXPECT_EQ(d.linked().gain, gain);
  // A real change reaches the channels but leaves the running gain where it was.
  d.apply_channel_settings({-30, 8, 1, 100, 0, 0});
  EXPECT_EQ(d.linked().ratio, 8.0f);
  EXPECT_EQ(d.linked().gain, gain);
  d.apply_settings({0, 0, 12, 0, 6, 100, 0, 1.0f, false});
  // The side channels receive range and hold too, though they do not run while the link is 1, so
  // they are ready when it opens.
  EXPECT_EQ(d.left().range, 6.0f);
  EXPECT_EQ(d.right().hold_frames, 4800u);
  d.reset();
  EXPECT_EQ(d.linked().gain, 0.0f);
  EXPECT_EQ(d.gain_reading(), 0.0f);
}

TEST(BusCompressor, DisabledIsTheLimiterAlone) {
  BusCompressorDescriptor off;
  off.ceiling = 0.5f;
  BusCompressor bus(48000.0f, off);
  PeakLimiter limiter(48000.0f, {});
  // The release must match the descriptor's default of 60 ms, or the two limiters would drift
  // apart.
  limiter.set(0.5f, 60.0f);
  for (int n = 0; n < 2000; ++n) {
    // Stretches of 250 frames alternate between well over and well under the 0.5 ceiling, so the
    // limiter has to both reduce and recover.
    const float x = std::sin(static_cast<float>(n) * 0.05f) * (n % 500 < 250 ? 2.0f : 0.1f);
    ASSERT_EQ(bus.process_frame(x, -x), limiter.process_frame(x, -x)) << n;
  }
}

TEST(BusCompressor, CompressesTheLouderChannelThenGuardsTheCeiling) {
  BusCompressorDescriptor on;
  on.compressor_enabled = true;
  on.channel = {-20, 4, 0.01f, 120, 0, 0};
  BusCompressor bus(48000.0f, on);
  Stereo<float> out{};
  for (int n = 0; n < 4800; ++n) out = bus.process_frame(1.0f, 0.0f);
  // 20 dB over at ratio 4: 15 dB down, under the 0.95 ceiling.
  EXPECT_NEAR(out.left, std::pow(10.0f, -15.0f / 20.0f), 1e-4f);
  // The NaN becomes 0 before the gain is applied, and the level then comes from the right sample.
  EXPECT_EQ(bus.process_frame(NAN, 0.1f).left, 0.0f);
  on.channel.makeup_db = 30;  // the guard catches what makeup pushes over
  bus.update(on);
  // About 15 dB of reduction plus 30 dB of makeup would give roughly +15 dB, so the limiter has to
  // hold this very first frame at the ceiling.
  EXPECT_EQ(bus.process_frame(1.0f, 0.0f).left, 0.95f);
  on.compressor_enabled = false;
  bus.update(on);
  EXPECT_FALSE(bus.compressor_enabled());
  on.compressor_enabled = true;
  bus.update(on);
  EXPECT_EQ(bus.channel()->gain, 0.0f);  // enabled again: a fresh channel
  bus.reset();
  // The limiter was reducing a moment ago; reset brings it back to unity.
  EXPECT_EQ(bus.limiter().gain(), 1.0f);
}

TEST(Dynamics, FramesAllocateNothing) {
  BusCompressorDescriptor on;
  on.compressor_enabled = true;
  BusCompressor bus(48000.0f, on);
  CompressorDetector d(48000.0f, {});
  d.apply_settings({80, 8000, 20, 0.5f, 12, 20, 0.5f, 0.5f, true});
  // Opened after construction, so that just the frames, updates and resets are counted.
  base::testing::AllocationScope scope(base::testing::Counted::ThisThread);
  float sum = 0.0f;
  for (int n = 0; n < 4096; ++n) {
    const float x = std::sin(static_cast<float>(n) * 0.01f);
    sum += bus.process_frame(x, 0.5f * x).left;
    sum += d.process(x, -x).left_gain;
    if (n % 512 == 0) {
      bus.update(on);
      // The hold time differs from the one applied before at each of these calls, so the settings
      // take the full path instead of the early return for unchanged values.
      d.apply_settings({80, 8000, 20, 0.5f, 12, static_cast<float>(n % 7), 0.5f, 0.5f, n % 1024 == 0});
    }
  }
  bus.reset();
  d.reset();
  EXPECT_EQ(scope.allocations(), 0u);
  EXPECT_TRUE(std::isfinite(sum));
}

}  // namespace
}  // namespace qz::fx
