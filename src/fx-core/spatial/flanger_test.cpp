/*
 * Checks Flanger by its samples and by the depth and feedback state it exposes. Most tests set the
 * depth to 0, which holds the delay still and makes the expected output exact. The others cover
 * the depth limit, a full sweep at the longest setting, and the match between frame and block
 * processing.
 */
#include "fx-core/spatial/flanger.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;

// Mirrors the value order used inside the flanger, whose own enum is local to its source file, so
// the two must be changed together.
enum : std::size_t { kRate, kBaseMs, kDepthMs, kFeedback, kDamping, kStereoPhase, kInvert, kMix };

std::array<double, Flanger::kValues> defaults() { return {0.24, 3.8, 2.9, 0.5, 7000, 90, 0, 0.5}; }

Signal run(Flanger& f, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = f.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

TEST(Flanger, DepthIsLimitedToTwoSamplesAboveZero) {
  auto v = defaults();
  v[kBaseMs] = 1.0;
  v[kDepthMs] = 8.0;
  Flanger f(48000.0f, v);
  EXPECT_DOUBLE_EQ(f.voice().base, 48.0);
  // 8 ms would be 384 samples, but the depth is held to the base of 48 minus 2.
  EXPECT_DOUBLE_EQ(f.voice().depth, 46.0);  // sweeps 2..94 samples
  v[kDepthMs] = std::nan("");
  f.update(v);
  // A NaN depth falls back to the same limit.
  EXPECT_DOUBLE_EQ(f.voice().depth, 46.0);
  // A full sweep at the largest depth stays inside the ring.
  v[kRate] = 8.0;
  v[kBaseMs] = 12.0;
  v[kDepthMs] = 8.0;
  for (const float rate : {44100.0f, 96000.0f}) {
    // A quarter of a second at 8 Hz covers two whole sweeps, with the longest delay at 12 + 8 = 20
    // ms, the nominal ring length.
    Flanger g(rate, v);
    EXPECT_TRUE(testing::all_finite(run(g, testing::sine(static_cast<std::size_t>(rate / 4), 500, rate))));
  }
}

TEST(Flanger, ImpulseAtTheBaseDelayWithoutModulation) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto v = defaults();
    v[kDepthMs] = 0.0;
    v[kFeedback] = 0.0;
    v[kMix] = 1.0;
    v[kBaseMs] = 10.0;
    Flanger f(rate, v);
    const Signal out = run(f, testing::impulse(1000));
    // 10 ms is a whole number of samples at these rates, so interpolation returns the stored
    // impulse unchanged, and without feedback there is no second echo.
    const auto at = static_cast<std::size_t>(std::lround(rate * 0.010));
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_EQ(out.left[i], i == at ? 1.0f : 0.0f) << i << " at " << rate;
    }
  }
}

TEST(Flanger, InvertedWetFeedbackUnchanged) {
  auto v = defaults();
  v[kDepthMs] = 0.0;
  v[kMix] = 1.0;
  Flanger plain(48000.0f, v);
  v[kInvert] = 1.0;
  Flanger inverted(48000.0f, v);
  v[kInvert] = 0.5;  // halfway through the switch's smoothing
  Flanger half(48000.0f, v);
  const Signal in = testing::sine(3000, 700, 48000);
  const Signal a = run(plain, in);
  const Signal b = run(inverted, in);
  const Signal c = run(half, in);
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    ASSERT_EQ(a.left[i], -b.left[i]) << i;
    // Halfway through the switch the wet gain is 1 - 2 * 0.5 = 0, and at full mix nothing else is
    // heard.
    ASSERT_EQ(c.left[i], 0.0f) << i;
  }
  // Inversion applies to the output only, so the loops hold the same value.
  EXPECT_EQ(plain.feedback_state(0), inverted.feedback_state(0));
}

TEST(Flanger, FeedbackZeroStillTracksTheDelayedSignal) {
  auto v = defaults();
  v[kFeedback] = 0.0;
  v[kDepthMs] = 0.0;
  v[kMix] = 1.0;
  Flanger f(48000.0f, v);
  Signal in{std::vector<float>(2000, 0.5f), std::vector<float>(2000, 0.5f)};
  const Signal out = run(f, in);
  // The damping filter keeps following the delayed signal even though its output is multiplied by
  // 0.
  EXPECT_NEAR(f.feedback_state(0), 0.5f, 1e-6f);
  EXPECT_FLOAT_EQ(out.left.back(), 0.5f);  // nothing fed back: the line holds the input alone
}

TEST(Flanger, MixZeroBlockMatchesFramesAndNothingAllocates) {
  auto v = defaults();
  v[kMix] = 0.0;
  Flanger dry(48000.0f, v);
  const Signal in = testing::sine(2000, 300, 48000);
  // At mix 0 the samples must come back with the same bits, not merely close.
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));

  v[kMix] = 0.7;
  Flanger a(48000.0f, v);
  Flanger b(48000.0f, v);
  const Signal expected = run(a, in);
  Signal out = in;
  {
    base::testing::AllocationScope scope;
    b.process({in.left, in.right}, {out.left, out.right});
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_TRUE(testing::same_bits(expected, out));
  b.reset();
  a.reset();
  EXPECT_EQ(b.feedback_state(0), 0.0f);
}

}  // namespace
}  // namespace qz::fx
