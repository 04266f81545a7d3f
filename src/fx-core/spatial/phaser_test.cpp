/*
 * Checks the phaser through its public accessors and its output. The tests start from defaults(),
 * change a few values by index, and either query the derived state or feed frames through run().
 * Several comparisons are bit-exact, so reordering arithmetic in the processor can break them
 * without an audible change.
 */
#include "fx-core/spatial/phaser.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;
using Values = std::array<double, StereoPhaser::kValues>;

using enum StereoPhaser::Value;

Values defaults() { return {0.45, 0.65, 0.35, 0.5, 1, 870, 0.18, 0, 0.45, 78, 0, 6400, 0, 0, 0, 165}; }

Signal run(StereoPhaser& p, const Signal& in, double tempo = 120.0) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = p.process_frame(in.left[i], in.right[i], tempo);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

// Depth 0 holds the coefficients still and mix 1 leaves only the cascade output, so the squared
// samples must add up to those of the unit impulse. One second of output gives the tail time to
// die away.
TEST(StereoPhaser, WetPathIsAnAllPass) {
  // Fully wet, no feedback, a still sweep: every stage count keeps the
  // energy of an impulse.
  for (const double stages : {0.0, 1.0, 2.0, 3.0}) {
    Values v = defaults();
    v[kDepth] = 0;
    v[kFeedback] = 0;
    v[kMix] = 1;
    v[kStagesIndex] = stages;
    StereoPhaser p(48000.0f, v);
    const Signal out = run(p, testing::impulse(48000));
    double energy = 0.0;
    for (const float s : out.left) energy += static_cast<double>(s) * s;
    EXPECT_NEAR(energy, 1.0, 1e-4) << stages;
  }
}

TEST(StereoPhaser, SweepFollowsEnvelopeSpreadAndLimits) {
  Values v = defaults();
  v[kEnvelope] = 1;  // the LFO has no say
  StereoPhaser env(48000.0f, v);
  EXPECT_EQ(env.stage_frequency(3, 0.1, false), env.stage_frequency(3, 0.6, false));

  v = defaults();
  v[kSpread] = 0;
  StereoPhaser flat(48000.0f, v);
  (void)flat.process_frame(0, 0, 120);
  // The first frame runs the refresh that sets the coefficients; before it they are all zero and
  // this comparison would prove nothing.
  for (std::size_t i = 1; i < phaser::kStages; ++i) {
    EXPECT_EQ(flat.cascade(0).stages[i].coefficient, flat.cascade(0).stages[0].coefficient) << i;
  }
  const auto m = phaser::stage_multipliers(1.0);
  EXPECT_DOUBLE_EQ(m[0], std::sqrt(0.5));
  EXPECT_DOUBLE_EQ(m[1], std::sqrt(2.0));

  for (const float rate : {44100.0f, 96000.0f}) {
    v = defaults();
    v[kDepth] = 1;
    v[kFrequency] = 6000;
    v[kSpread] = 3;
    v[kStereoOffset] = 12;
    // Near phase 0.25 the right channel asks for 2.5 + 0.5 octaves above 6000 Hz, about 48000 Hz,
    // so the upper limit takes effect at both rates.
    StereoPhaser wide(rate, v);
    for (double q = 0.0; q < 1.0; q += 0.05) {
      for (std::size_t i = 0; i < phaser::kStages; ++i) {
        for (const bool right : {false, true}) {
          const double f = wide.stage_frequency(i, q, right);
          EXPECT_GE(f, 25.0);
          EXPECT_LE(f, 0.45 * rate);
        }
      }
    }
  }
}

TEST(StereoPhaser, RatesIntervalAndStageCrossFade) {
  Values v = defaults();
  v[kCycleBeats] = 1;
  StereoPhaser p(48000.0f, v);
  EXPECT_DOUBLE_EQ(p.rate_hz(120), 2.0);
  v[kCycleBeats] = 0.1;
  p.update(v);
  EXPECT_DOUBLE_EQ(p.rate_hz(120), 16.0);
  EXPECT_EQ(p.interval(), 12u);
  EXPECT_EQ(StereoPhaser(44100.0f, v).interval(), 11u);

  EXPECT_EQ(p.weights()[1], 1.0);
  v[kStagesIndex] = 3;
  p.update(v);
  (void)p.process_frame(0, 0, 120);
  // One smoothing step with a 3.5 ms time constant at 48000 moves the weight to about 0.0059.
  EXPECT_GT(p.weights()[3], 0.0);
  EXPECT_LT(p.weights()[3], 0.01);
  // Falling to within 0.00001 of the target takes about 1934 frames. After that the weights snap,
  // so exact equality can be expected below.
  for (int i = 0; i < 4800; ++i) (void)p.process_frame(0, 0, 120);
  EXPECT_EQ(p.weights()[3], 1.0);
  EXPECT_EQ(p.weights()[1], 0.0);
}

TEST(StereoPhaser, CoefficientsRampToTheirTargetsWithinTheInterval) {
  Values v = defaults();
  v[kRate] = 5;
  StereoPhaser p(48000.0f, v);
  for (int i = 0; i < 12; ++i) (void)p.process_frame(0, 0, 120);  // set directly, then held
  for (int block = 0; block < 20; ++block) {
    // The refresh frame sets the increments; twelve frames later the ramp
    // sits on the refresh's targets and the next refresh starts.
    std::array<double, phaser::kStages> before{};
    for (int i = 0; i < 12; ++i) {
      (void)p.process_frame(0, 0, 120);
      if (i == 0) {
        for (std::size_t s = 0; s < phaser::kStages; ++s) {
          // The refresh frame has already added one increment, so eleven more give the value
          // expected at the end of the block.
          before[s] = p.cascade(0).stages[s].coefficient + 11.0 * p.cascade(0).stages[s].increment;
        }
      }
    }
    for (std::size_t s = 0; s < phaser::kStages; ++s) {
      ASSERT_NEAR(p.cascade(0).stages[s].coefficient, before[s], 1e-12);
      // The stage's square root needs a magnitude of at most 1.
      ASSERT_LT(std::fabs(p.cascade(0).stages[s].coefficient), 1.0);
    }
  }
}

TEST(StereoPhaser, MixZeroBlockMatchesFramesAndNothingAllocates) {
  Values v = defaults();
  v[kMix] = 0;
  StereoPhaser dry(48000.0f, v);
  const Signal in = testing::sine(3000, 440, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));

  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    v = defaults();
    v[kLowCut] = 120;
    v[kEnvelope] = -0.4;
    v[kCycleBeats] = 0.5;
    StereoPhaser a(rate, v);
    StereoPhaser b(rate, v);
    const Signal sine = testing::sine(6000, 180, rate);
    const Signal expected = run(a, sine);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = sine;
    {
      base::testing::AllocationScope scope;
      b.process({sine.left, sine.right}, {out.left, out.right}, 120.0);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    // Repeating the run with the same bits shows that reset() restores the starting state. The
    // second pass also writes over its own input, which covers in-place processing.
    b.reset();
    Signal again = sine;
    b.process({again.left, again.right}, {again.left, again.right}, 120.0);
    EXPECT_TRUE(testing::same_bits(expected, again));
  }
}

}  // namespace
}  // namespace qz::fx
