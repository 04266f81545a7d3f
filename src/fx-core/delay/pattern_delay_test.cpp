/*
 * These tests build a processor from a plain one-tap patch, change the few values under study, and
 * compare output samples or fade state with figures worked out by hand. Most run at 48000 Hz,
 * where 1 ms is 48 samples and the delays used fall on whole samples. That lets an echo be looked
 * up at an exact index. State carries over between calls on one processor, so the fade tests
 * depend on the exact number of frames stepped.
 */
#include "fx-core/delay/pattern_delay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;

using enum PatternDelay::Value;

// Each tap takes three consecutive values from position 14 on: tap A has 14 to 16 and tap H ends
// at 37, the last of the 38.
constexpr std::size_t time_of(std::size_t tap) { return kFirstTap + 3 * tap; }
constexpr std::size_t level_of(std::size_t tap) { return kFirstTap + 3 * tap + 1; }
constexpr std::size_t pan_of(std::size_t tap) { return kFirstTap + 3 * tap + 2; }

// Fully wet, no feedback, no tone: tap A alone at half the base time.
std::array<double, PatternDelay::kValues> single_tap() {
  // Zero-filling also selects free time, centred pans, no ducking, 0 dB trim and silent taps.
  std::array<double, PatternDelay::kValues> v{};
  v[kMix] = 1.0;
  v[kBaseMs] = 360.0;
  v[kDuckRelease] = 250.0;
  v[kWidth] = 1.0;
  // Times run from 0.5 for tap A to 4.0 for tap H, though only tap A gets a level.
  for (std::size_t k = 0; k < PatternDelay::kTaps; ++k) v[time_of(k)] = static_cast<double>(k + 1) * 0.5;
  v[level_of(0)] = 1.0;
  return v;
}

// The processor is not reset here, so a second call on it continues from the state the first one
// left.
Signal run(PatternDelay& d, const Signal& in, double tempo = 120.0) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = d.process_frame(in.left[i], in.right[i], tempo);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

// Silence returns x.size(), which cannot match an expected echo position inside the signal.
std::size_t first_nonzero(const std::vector<float>& x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0.0f) return i;
  }
  return x.size();
}

TEST(PatternDelay, BaseTimeFromDivisionsAndTempo) {
  struct Case {
    double division;
    double base_ms;
    double tempo;
    double ms;
  };
  // With a division set, base_ms has no effect: 1/16 at 300 bpm is 0.25 * 200 = 50 ms. The 1500
  // and 20 ms rows reach the two limits, from 2000 ms and 5 ms.
  const Case cases[] = {
      {1, 360, 120, 500},          {7, 360, 300, 50},           {1, 360, 30, 1500}, {0, 360, 120, 360}, {0, 5, 120, 20},
      {2, 360, 120, 375},          {3, 360, 120, 1000.0 / 3.0}, {1, 360, 0, 500},  // no tempo counts as 120
      {1, 360, std::nan(""), 500}, {9, 360, 120, 125},                             // above 7 is the last division
      {-3, 360, 120, 360},                                                         // negative counts as free time
      {0, std::nan(""), 120, 360},
  };
  for (const Case& c : cases) {
    auto v = single_tap();
    v[kDivision] = c.division;
    v[kBaseMs] = c.base_ms;
    PatternDelay d(48000.0f, v);
    EXPECT_NEAR(d.base_samples(c.tempo), c.ms * 48.0, 1e-9) << c.division << " " << c.base_ms << " " << c.tempo;
  }
  // The value stored in a patch is an index into this table, so the order of its entries matters.
  EXPECT_EQ(PatternDelay::kDivisions[5].name, "1/16D");
}

// A quarter at 120 bpm lasts 500 ms, so tap A at 0.5 sounds after 250 ms, within the 300 ms
// signal. That is 11025 samples at 44100 Hz, a whole number, so the interpolated read returns the
// impulse at its full height.
TEST(PatternDelay, TapASoundsAtHalfAQuarterAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    auto v = single_tap();
    v[kDivision] = 1;
    PatternDelay d(rate, v);
    const Signal out = run(d, testing::impulse(static_cast<std::size_t>(rate * 0.3f)));
    ASSERT_TRUE(testing::all_finite(out));
    EXPECT_EQ(first_nonzero(out.left), static_cast<std::size_t>(std::lround(rate * 0.25))) << rate;
    EXPECT_FLOAT_EQ(out.left[first_nonzero(out.left)], 1.0f);
  }
}

TEST(PatternDelay, PanSendsTheMonoSumToOneSide) {
  for (const double pan : {-1.0, 0.0, 1.0}) {
    auto v = single_tap();
    // Half of 20 ms is 10 ms, which puts the echo at sample 480.
    v[kBaseMs] = 20.0;
    v[pan_of(0)] = pan;
    PatternDelay d(48000.0f, v);
    Signal in = testing::impulse(600);
    // Unequal channels tell the cases apart: the mono sum is 1.5, while a centred tap must return
    // 1.0 and 0.5 separately.
    in.right[0] = 0.5f;
    const Signal out = run(d, in);
    const float l = out.left[480];
    const float r = out.right[480];
    if (pan < 0) {
      EXPECT_FLOAT_EQ(l, 1.5f * 0.70710677f);
      EXPECT_EQ(r, 0.0f);
    } else if (pan == 0) {
      EXPECT_FLOAT_EQ(l, 1.0f);
      EXPECT_FLOAT_EQ(r, 0.5f);
    } else {
      EXPECT_EQ(l, 0.0f);
      EXPECT_FLOAT_EQ(r, 1.5f * 0.70710677f);
    }
  }
}

TEST(PatternDelay, LoopIsSoftlyLimited) {
  // Up to and including 1 the limiter must return its input exactly, hence the comparison without
  // tolerance.
  EXPECT_EQ(PatternDelay::soft_limit(0.5f), 0.5f);
  EXPECT_EQ(PatternDelay::soft_limit(-1.0f), -1.0f);
  EXPECT_FLOAT_EQ(PatternDelay::soft_limit(4.0f), 1.75f);
  EXPECT_FLOAT_EQ(PatternDelay::soft_limit(-4.0f), -1.75f);
  EXPECT_LE(PatternDelay::soft_limit(1e30f), 2.0f);

  auto v = single_tap();
  v[kBaseMs] = 20.0;
  v[kFeedback] = 0.94;
  PatternDelay d(48000.0f, v);
  // One second is a hundred trips round the 480-sample loop, time enough for an unbounded loop to
  // grow.
  Signal loud{std::vector<float>(48000, 1.0f), std::vector<float>(48000, -1.0f)};
  const Signal out = run(d, loud);
  ASSERT_TRUE(testing::all_finite(out));
  // What each push holds: at most the input plus 0.94 x 2.
  for (std::uint64_t k = 1; k < 2000; ++k) EXPECT_LT(std::fabs(d.ring(0).at(k)), 1.0f + 0.94f * 2.0f);
}

TEST(PatternDelay, FeedbackTapChangeCrossFadesOver24Ms) {
  auto v = single_tap();
  v[kFeedbackTap] = 2;
  PatternDelay d(48000.0f, v);
  (void)d.process_frame(0, 0, 120);
  EXPECT_EQ(d.feedback_fade().to, 2u);
  EXPECT_TRUE(d.feedback_fade().idle());
  // The fraction checks that the index is truncated: rounding would pick 6.
  v[kFeedbackTap] = 5.7;
  d.update(v);
  (void)d.process_frame(0, 0, 120);
  EXPECT_EQ(d.feedback_fade().from, 2u);
  EXPECT_EQ(d.feedback_fade().to, 5u);
  EXPECT_EQ(d.feedback_fade().length, 1152u);
  // The frame that saw the change was step 1 of 1152, so 1151 more complete the fade.
  for (int i = 0; i < 1151; ++i) (void)d.process_frame(0, 0, 120);
  EXPECT_TRUE(d.feedback_fade().idle());
}

// Halving the tempo doubles the quarter from 500 to 1000 ms, so tap A at 0.5 moves from 12000 to
// 24000 samples.
TEST(PatternDelay, TempoChangeGlidesTheTaps) {
  auto v = single_tap();
  v[kDivision] = 1;
  PatternDelay d(48000.0f, v);
  (void)d.process_frame(0, 0, 120);
  EXPECT_EQ(d.tap_fade(0).to, 12000.0);  // settled, no sweep from 0
  EXPECT_TRUE(d.tap_fade(0).idle());
  (void)d.process_frame(0, 0, 60);
  EXPECT_EQ(d.tap_fade(0).from, 12000.0);
  EXPECT_EQ(d.tap_fade(0).to, 24000.0);
  // The frame that brings the new tempo already counts as the first step of the fade.
  EXPECT_EQ(d.tap_fade(0).counter, 1u);
}

TEST(PatternDelay, DuckingAndMixZero) {
  {
    auto v = single_tap();
    v[kBaseMs] = 20.0;
    v[kDuckDb] = 12.0;
    PatternDelay d(48000.0f, v);
    // 9600 frames are 200 ms, or 50 attack time constants of 4 ms, so the envelope has practically
    // reached 1 by the last sample.
    Signal in{std::vector<float>(9600, 1.0f), std::vector<float>(9600, 1.0f)};
    const Signal out = run(d, in);
    EXPECT_NEAR(d.duck_depth(), std::pow(10.0, 0.6) - 1.0, 1e-6);
    // The wet signal is a steady 1 by then, so the output equals the ducking gain itself, 1 / 3.98
    // or about 0.251.
    EXPECT_NEAR(out.left.back(), 1.0 / std::pow(10.0, 0.6), 1e-4);  // about a quarter
  }
  {
    auto v = single_tap();
    v[kMix] = 0.0;
    PatternDelay d(48000.0f, v);
    const Signal in = testing::sine(3000, 330, 48000);
    EXPECT_TRUE(testing::same_bits(in, run(d, in)));
    // The dry path must not stop the rings from filling, or raising the mix later would find no
    // echoes.
    EXPECT_GT(d.ring(0).nonzero_count(), 0u);
  }
}

TEST(PatternDelay, BlockMatchesFramesResetRestartsAndNothingAllocates) {
  auto v = single_tap();
  v[kFeedback] = 0.6;
  v[kFeedbackLow] = 120;
  v[kDamping] = 4000;
  v[kLowCut] = 80;
  v[kHighCut] = 9000;
  v[kWidth] = 1.4;
  v[kGainDb] = -3;
  v[kDuckDb] = 6;
  v[level_of(3)] = 0.5;
  v[pan_of(3)] = -0.4;
  // Twin processors with equal values: one is stepped by frame, the other by block, and their bits
  // must agree.
  PatternDelay a(48000.0f, v);
  PatternDelay b(48000.0f, v);
  const Signal in = testing::sine(6000, 220, 48000);
  const Signal expected = run(a, in);
  ASSERT_TRUE(testing::all_finite(expected));
  Signal out = in;
  {
    // The scope opens after construction, so only the block call is counted, not the building of
    // the rings.
    base::testing::AllocationScope scope;
    b.process({in.left, in.right}, {out.left, out.right}, 120.0);
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_TRUE(testing::same_bits(expected, out));
  b.reset();
  Signal again = in;
  // Input and output are the same buffers here, so this checks in-place use along with the restart
  // after reset.
  b.process({again.left, again.right}, {again.left, again.right}, 120.0);
  EXPECT_TRUE(testing::same_bits(expected, again));
}

}  // namespace
}  // namespace qz::fx
