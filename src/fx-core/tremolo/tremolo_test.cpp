/*
 * Checks both tremolo processors against values worked out by hand and checks their block calls
 * against their frame calls. run() renders a signal frame by frame, and
 * expect_block_matches_frames() uses that render as the reference for process(). The remaining
 * tests call the static LFO functions directly or read state such as rate, lamp and duck after a
 * known number of frames.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"
#include "fx-core/tremolo/harmonic.hpp"
#include "fx-core/tremolo/motion.hpp"

namespace qz::fx {
namespace {

using testing::Signal;

// The processor is taken by reference, so its phase and filter states carry on after the call.
template <class P>
Signal run(P& p, const Signal& in, double tempo = 120.0) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = p.process_frame(in.left[i], in.right[i], tempo);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

// Takes two processors by value; they must start in equal states, since one renders by frames and
// the other by block.
template <class P>
void expect_block_matches_frames(P a, P b, const Signal& in) {
  const Signal expected = run(a, in);
  // Equal NaN bits would pass the comparison below, so finite output is required first.
  ASSERT_TRUE(testing::all_finite(expected));
  // The buffers are allocated before the scope opens, which leaves process() alone to be counted.
  Signal out = in;
  {
    base::testing::AllocationScope scope;
    b.process({in.left, in.right}, {out.left, out.right}, 120.0);
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_TRUE(testing::same_bits(expected, out));
  // The second pass proves two things at once: reset() restores the starting state, and input and
  // output may be the same buffers.
  b.reset();
  Signal again = in;
  b.process({again.left, again.right}, {again.left, again.right}, 120.0);
  EXPECT_TRUE(testing::same_bits(expected, again));
}

// lfo_rate_hz, depth, wave_shape, pulse_width, stereo_phase or pan, mix, cycle_beats.
using MotionValues = std::array<double, StereoMotion::kValues>;

TEST(StereoMotion, LfoGainShapes) {
  // Depth 0 cancels the wave term, so the gain is exactly 1 at each phase.
  for (const double x : {0.0, 0.1, 0.37, 0.5, 0.9}) EXPECT_EQ(StereoMotion::lfo_gain(x, 0.5, 0.4, 0.0), 1.0f);
  for (const double x : {0.0, 0.2, 0.5, 0.8}) {
    // Without shaping, full depth turns the cosine into a gain between 0 and 1.
    EXPECT_FLOAT_EQ(StereoMotion::lfo_gain(x, 0.5, 0.0, 1.0),
                    static_cast<float>((1.0 + std::cos(2.0 * std::numbers::pi * x)) / 2.0));
  }
  // Symmetry 0.1: the first half-wave takes a tenth of the cycle.
  EXPECT_NEAR(StereoMotion::wave(0.1, 0.1, 0.0), -1.0, 1e-12);
  // Halfway through the short half-wave the warped phase is 0.25, where the cosine is 0.
  EXPECT_NEAR(StereoMotion::wave(0.05, 0.1, 0.0), 0.0, 1e-12);
  // Shape 1 at c = 0.5 (phase 1/6): 3.5 / 4.
  EXPECT_NEAR(StereoMotion::wave(1.0 / 6.0, 0.5, 1.0), 0.875, 1e-12);
}

TEST(StereoMotion, TremoloRunsFromOneToZeroAndStereoPhaseOpposes) {
  // 0.5 Hz at 4 Hz frames: phase 0, 0.125, ..., so frame 4 sits at phase 0.5.
  StereoMotion m(4.0f, MotionValues{0.5, 1, 0, 0.5, 180, 1, 0}, StereoMotion::kTremolo);
  // The right channel starts half a cycle ahead, so it begins at gain 0 and reaches 1 when the
  // left reaches 0.
  const Signal out = run(m, Signal{std::vector<float>(5, 1.0f), std::vector<float>(5, 1.0f)});
  EXPECT_FLOAT_EQ(out.left[0], 1.0f);
  EXPECT_NEAR(out.left[4], 0.0f, 1e-7f);
  EXPECT_NEAR(out.right[0], 0.0f, 1e-7f);
  EXPECT_FLOAT_EQ(out.right[4], 1.0f);
}

TEST(StereoMotion, AutoPanAndTempoRates) {
  // Depth 0 leaves the position at the pan value -1, giving gains sqrt(2) and 0.
  StereoMotion pan(48000.0f, MotionValues{0.8, 0, 0, 0.5, -1, 1, 0}, StereoMotion::kAutoPan);
  const auto y = pan.process_frame(1.0f, 1.0f, 120.0);
  EXPECT_FLOAT_EQ(y.left, std::sqrt(2.0f));
  EXPECT_EQ(y.right, 0.0f);

  StereoMotion beats(48000.0f, MotionValues{3.8, 0.55, 0, 0.5, 0, 1, 2}, StereoMotion::kTremolo);
  // 120 / 60 / 2 is 1 Hz. With 0.05 beats the result would be 40 Hz and is clamped to 30; with 0
  // beats the rate in Hz applies unclamped.
  EXPECT_DOUBLE_EQ(beats.rate_hz(120.0), 1.0);
  beats.update(MotionValues{3.8, 0.55, 0, 0.5, 0, 1, 0.05});
  EXPECT_DOUBLE_EQ(beats.rate_hz(120.0), 30.0);
  beats.update(MotionValues{3.8, 0.55, 0, 0.5, 0, 1, 0});
  EXPECT_DOUBLE_EQ(beats.rate_hz(120.0), 3.8);

  StereoMotion dry(48000.0f, MotionValues{3.8, 0.55, 0.3, 0.5, 40, 0, 0}, StereoMotion::kTremolo);
  const Signal in = testing::sine(1000, 200, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));
}

TEST(StereoMotion, BlockMatchesFramesAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    for (const std::uint8_t mode : {StereoMotion::kTremolo, StereoMotion::kAutoPan}) {
      // The fifth slot changes meaning with the mode: 90 degrees between channels or a pan of 0.2.
      const MotionValues v{5.0, 0.7, 0.4, 0.3, mode == StereoMotion::kTremolo ? 90.0 : 0.2, 0.8, 0};
      expect_block_matches_frames(StereoMotion(rate, v, mode), StereoMotion(rate, v, mode),
                                  testing::sine(4000, 330, rate));
    }
  }
}

using HarmonicValues = std::array<double, HarmonicTremolo::kValues>;

// Values in kValues order. The tests overwrite slots by position: 1 and 2 are the depths, 3 mix, 4
// beats, 5 shape, 7 lamp time and 14 protection.
HarmonicValues harmonic_defaults() {
  return {3.2, 0.64, 0.76, 1, 0, 0.18, 0.5, 4, 180, 52, 630, 0, 0, 0, 0.35, -40, 95};
}

TEST(HarmonicTremolo, TransparentSettingsPassTheInput) {
  auto v = harmonic_defaults();
  v[3] = 0.0;  // mix 0
  HarmonicTremolo dry(48000.0f, v);
  const Signal in = testing::sine(3000, 440, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));

  v = harmonic_defaults();
  v[1] = v[2] = 0.0;  // both depths 0, trims 0 dB
  HarmonicTremolo flat(48000.0f, v);
  const Signal out = run(flat, in);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    // A tolerance is used here because the bands are split and summed again, which can round,
    // whereas mix 0 returns the input itself.
    ASSERT_NEAR(out.left[i], in.left[i], 1e-7f) << i;
  }
}

TEST(HarmonicTremolo, DivisionRatesLampAndBandPhase) {
  auto v = harmonic_defaults();
  v[4] = 1.0;  // "1/4"
  HarmonicTremolo t(48000.0f, v);
  EXPECT_DOUBLE_EQ(t.rate_hz(120.0), 2.0);
  // The tempo is clamped to 480, so one beat lasts an eighth of a second.
  EXPECT_DOUBLE_EQ(t.rate_hz(600.0), 8.0);
  v[4] = 0.0;  // "Free time"
  t.update(v);
  EXPECT_DOUBLE_EQ(t.rate_hz(120.0), 3.2);

  EXPECT_DOUBLE_EQ(HarmonicTremolo::lfo(0.0, 0.0, 0.5, 0.0), 1.0);
  EXPECT_DOUBLE_EQ(HarmonicTremolo::lfo(0.25, 0.25, 0.5, 0.0), -1.0);
  EXPECT_DOUBLE_EQ(HarmonicTremolo::lfo(0.1, -0.6, 0.5, 0.0), HarmonicTremolo::lfo(0.5, 0.0, 0.5, 0.0));

  // Lamp 0: the LFO values reach the bands unsmoothed; band phase 180
  // moves the bands in opposite directions.
  v[7] = 0.0;
  v[5] = 0.0;
  HarmonicTremolo raw(48000.0f, v);
  EXPECT_EQ(raw.lamp_rise(), 1.0);
  for (int i = 0; i < 1000; ++i) (void)raw.process_frame(0, 0, 120);
  // Read before the frame, because process_frame() computes the LFO from the phase it finds and
  // then advances it.
  const double p = raw.phase();
  (void)raw.process_frame(0, 0, 120);
  EXPECT_DOUBLE_EQ(raw.lamp()[0], HarmonicTremolo::lfo(p, 0.0, 0.5, 0.0));
  EXPECT_NEAR(raw.lamp()[1], -raw.lamp()[0], 1e-12);

  // The lamp rises faster than it falls.
  HarmonicTremolo lamp(48000.0f, harmonic_defaults());
  // The expected value repeats the float arithmetic of update(): 1 - exp(-1 / 192), about 0.0052.
  EXPECT_FLOAT_EQ(static_cast<float>(lamp.lamp_rise()), 1.0f - std::exp(-1000.0f / (4.0f * 48000.0f)));
  EXPECT_LT(lamp.lamp_fall(), lamp.lamp_rise());
}

TEST(HarmonicTremolo, PickProtectionRemovesTheDepthOnAttacks) {
  auto v = harmonic_defaults();
  v[14] = 1.0;
  HarmonicTremolo t(48000.0f, v);
  // Silence leaves the detector at 0, so the full-scale frame that follows counts as an attack and
  // drives the hold to 1.
  for (int i = 0; i < 4800; ++i) (void)t.process_frame(0, 0, 120);
  EXPECT_DOUBLE_EQ(t.duck(), 1.0);
  (void)t.process_frame(1.0f, 1.0f, 120);
  EXPECT_LT(t.duck(), 0.01);
  // One second is more than ten times the 95 ms release, so the hold has nearly vanished.
  for (int i = 0; i < 48000; ++i) (void)t.process_frame(0, 0, 120);
  EXPECT_GT(t.duck(), 0.99);
}

TEST(HarmonicTremolo, CrossoverAndBlockMatchesFrames) {
  HarmonicTremolo t(48000.0f, harmonic_defaults());
  const double g = std::tan(std::numbers::pi * 630.0 / 48000.0);
  EXPECT_DOUBLE_EQ(t.crossover_coefficient(), g / (1.0 + g));
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto v = harmonic_defaults();
    // Three quarters of a beat at 120 BPM gives 2.67 Hz, which exercises the tempo branch too.
    v[4] = 0.75;
    expect_block_matches_frames(HarmonicTremolo(rate, v), HarmonicTremolo(rate, v), testing::sine(6000, 150, rate));
  }
}

}  // namespace
}  // namespace qz::fx
