/*
 * Checks StereoChorus from the outside: value parsing, the delay it produces, its fades, its tempo
 * sync and its block path. The tests start from one array of defaults, change a few entries by
 * index and build a chorus from it. The run helper then feeds it frame by frame, and the result is
 * compared with known samples or with a second instance. Several tests also read internal state
 * such as weights, the fade and the rings, which shows a transition that the output alone would
 * hide.
 */
#include "fx-core/spatial/chorus.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;
using Values = std::array<double, StereoChorus::kValues>;

// These are positions in the value array, so their order must match the order the chorus reads,
// and defaults() relies on it too: 3 voices, 0.65 for the rate, 9 ms of base delay, and so on.
enum : std::size_t {
  kVoices,
  kRate,
  kDepth,
  kBase,
  kTapSpread,
  kSpread,
  kStereoPhase,
  kShape,
  kDrift,
  kLowCut,
  kHighCut,
  kWidth,
  kGain,
  kMix,
  kCycleBeats
};

Values defaults() { return {3, 0.65, 3.2, 9, 7, 0.9, 110, 0, 0.18, 120, 9600, 1, 0, 0.36, 0}; }

// One still voice at `base_ms`, no tone, fully wet.
Values still(double base_ms) {
  Values v = defaults();
  v[kVoices] = 1;
  v[kDepth] = 0;
  v[kBase] = base_ms;
  v[kTapSpread] = 0;
  v[kLowCut] = 0;
  v[kHighCut] = 0;
  v[kMix] = 1;
  return v;
}

Signal run(StereoChorus& c, const Signal& in, double tempo = 120.0) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    // The tempo is set before each frame, so a run can be compared bit for bit with process(),
    // which takes the tempo as an argument.
    c.set_tempo(tempo);
    const auto y = c.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

TEST(StereoChorus, ParsingFallsBackAndClamps) {
  Values v = defaults();
  v[kVoices] = 9.7;
  v[kRate] = std::nan("");
  v[kBase] = 100;
  v[kGain] = -50;
  const auto s = StereoChorus::parse(v);
  // The voice count is parsed apart from the rest, so values[0] is the rate and each index is one
  // below its enum entry. Out-of-range input goes to the nearest limit (9.7 voices to 4, a base of
  // 100 to 48, a gain of -50 to -18), while NaN goes to the default.
  EXPECT_EQ(s.voices, 4u);
  EXPECT_EQ(s.values[0], 0.65);
  EXPECT_EQ(s.values[2], 48.0);
  EXPECT_EQ(s.values[11], -18.0);
  v[kVoices] = -2;
  EXPECT_EQ(StereoChorus::parse(v).voices, 1u);
  v[kVoices] = std::nan("");
  EXPECT_EQ(StereoChorus::parse(v).voices, 3u);
}

TEST(StereoChorus, StillVoiceIsAPlainDelayAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    StereoChorus c(rate, still(10));
    const Signal out = run(c, testing::impulse(2000));
    // 10 ms is a whole number of samples at these rates (441, 480 and 960), so the impulse must
    // come back as exactly 1.0 with nothing beside it.
    const auto at = static_cast<std::size_t>(std::lround(rate * 0.010));
    for (std::size_t i = 0; i < out.left.size(); ++i) {
      ASSERT_EQ(out.left[i], i == at ? 1.0f : 0.0f) << i << " at " << rate;
    }
  }
}

TEST(StereoChorus, MixZeroPassesTheInputAndTheRingsRecord) {
  Values v = defaults();
  v[kMix] = 0;
  StereoChorus c(48000.0f, v);
  const Signal in = testing::sine(3000, 500, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(c, in)));
  EXPECT_GT(c.ring(0).nonzero_count(), 0u);
}

TEST(StereoChorus, VoiceCountChangeFadesAndKeepsTheLevel) {
  Values v = still(10);
  v[kVoices] = 3;  // three voices on one delay: the same signal as one
  StereoChorus c(48000.0f, v);
  Signal dc{std::vector<float>(2000, 0.5f), std::vector<float>(2000, 0.5f)};
  (void)run(c, dc);
  v[kVoices] = 1;
  c.update(v);
  const Signal out = run(c, Signal{std::vector<float>(24000, 0.5f), std::vector<float>(24000, 0.5f)});
  // Half a second is enough for the fades to land on exactly 0 and 1, not merely near them.
  EXPECT_EQ(c.weight(1).current, 0.0);
  EXPECT_EQ(c.weight(2).current, 0.0);
  EXPECT_EQ(c.weight(0).current, 1.0);
  for (std::size_t i = 0; i < out.left.size(); ++i) ASSERT_NEAR(out.left[i], 0.5f, 1e-6f) << i;
}

TEST(StereoChorus, TempoSyncedRateAndTriangle) {
  Values v = defaults();
  v[kCycleBeats] = 1;
  StereoChorus c(48000.0f, v);
  c.set_tempo(120);
  // One beat per cycle at 120 beats a minute is 2 cycles a second, and at 90 it is 1.5. The rate
  // is stored in cycles per sample, hence the factor of 48000.
  EXPECT_DOUBLE_EQ(c.rate().target * 48000.0, 2.0);
  EXPECT_DOUBLE_EQ(c.rate().current * 48000.0, 2.0);  // not running yet: jumps
  (void)c.process_frame(0, 0);
  c.set_tempo(90);
  EXPECT_DOUBLE_EQ(c.rate().target * 48000.0, 1.5);
  EXPECT_DOUBLE_EQ(c.rate().current * 48000.0, 2.0);
  c.set_tempo(std::nan(""));
  c.set_tempo(-5);
  // NaN and negative tempos are ignored, and the last good one stays.
  EXPECT_EQ(c.tempo(), 90.0);

  EXPECT_DOUBLE_EQ(StereoChorus::voice_lfo(0.0, 1.0), 0.5);
  EXPECT_DOUBLE_EQ(StereoChorus::voice_lfo(0.25, 1.0), 1.0);
  EXPECT_DOUBLE_EQ(StereoChorus::voice_lfo(0.75, 1.0), 0.0);
  EXPECT_DOUBLE_EQ(StereoChorus::voice_lfo(0.25, 0.0), 1.0);
}

TEST(StereoChorus, DelayChangeCrossFadesOver24Ms) {
  StereoChorus c(48000.0f, still(10));
  (void)c.process_frame(0, 0);
  c.update(still(20));
  (void)c.process_frame(0, 0);
  // 24 ms at 48 kHz is 1152 frames. The fade starts in the frame after the update, so its counter
  // already stands at 1, going from 480 samples (10 ms) to 960 (20 ms).
  EXPECT_EQ(c.fade().length, 1152u);
  EXPECT_EQ(c.fade().counter, 1u);
  EXPECT_EQ(c.fade().to.a, 960.0);
  EXPECT_EQ(c.fade().from.a, 480.0);
}

TEST(StereoChorus, ResetBlockMatchesFramesAndNothingAllocates) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    Values v = defaults();
    v[kVoices] = 4;
    v[kShape] = 0.4;
    v[kGain] = -2;
    StereoChorus a(rate, v);
    StereoChorus b(rate, v);
    const Signal in = testing::sine(5000, 260, rate);
    const Signal expected = run(a, in, 100.0);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right}, 100.0);
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    b.reset();
    EXPECT_EQ(b.ring(0).nonzero_count(), 0u);
    Signal again = in;
    // Input and output share the same buffers here, so this checks in-place processing as well as
    // the reset.
    b.process({again.left, again.right}, {again.left, again.right}, 100.0);
    EXPECT_TRUE(testing::same_bits(expected, again));
  }
}

}  // namespace
}  // namespace qz::fx
