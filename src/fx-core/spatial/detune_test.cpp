/*
 * Checks StereoDetune through its output and through the voice state it exposes. Simple setups
 * with one undetuned voice pin down delays and splice timing exactly, while a long detuned run
 * checks that the position stays bounded. The splice search is also called directly on rings
 * filled with a known wave. The last test compares frame and block processing bit for bit, before
 * and after a reset.
 */
#include "fx-core/spatial/detune.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <numbers>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;
using Values = std::array<double, StereoDetune::kValues>;

using enum StereoDetune::Value;

// Listed in the order of StereoDetune::Value: dry and wet at 1, detunes of -9 and +12 cents, then
// delay, level and pan for voice A (17 ms) and voice B (28 ms).
Values defaults() { return {1, 1, -9, 12, 17, 0.28, -0.84, 28, 0.28, 0.84, 130, 8800, 1.5, 0.31, 0.45, 68, 0}; }

// Voice A alone, undetuned, hard left, fully wet.
Values plain_voice_a(double delay_ms) {
  Values v = defaults();
  v[kDry] = 0;
  v[kDetuneA] = 0;
  v[kDrift] = 0;
  v[kDelayA] = delay_ms;
  v[kLevelA] = 1;
  v[kPanA] = -1;
  // Voice B still runs and is only silenced by its level. The low cut can be switched off with 0,
  // but the low-pass always runs, so it is set high instead.
  v[kLevelB] = 0;
  v[kLowCut] = 0;
  v[kHighCut] = 18000;
  v[kProtection] = 0;
  return v;
}

Signal run(StereoDetune& d, const Signal& in) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = d.process_frame(in.left[i], in.right[i]);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

std::size_t first_nonzero(const std::vector<float>& x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0.0f) return i;
  }
  return x.size();
}

TEST(StereoDetune, UndetunedVoiceIsAPlainDelayAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    StereoDetune d(rate, plain_voice_a(20));
    const Signal out = run(d, testing::impulse(4000));
    ASSERT_TRUE(testing::all_finite(out));
    // Only the start is compared, since the low-pass spreads the impulse over later samples. 20 ms
    // is 882 samples at 44.1 kHz and 960 at 48 kHz.
    EXPECT_EQ(first_nonzero(out.left), static_cast<std::size_t>(std::lround(rate * 0.020))) << rate;
    EXPECT_EQ(d.voice(0).offset, 0.0);
    EXPECT_FALSE(d.voice(0).splice_active);
    for (const float s : out.right) ASSERT_EQ(s, 0.0f);
  }
}

TEST(StereoDetune, ADelayChangeSplicesToTheNewBase) {
  StereoDetune d(48000.0f, plain_voice_a(17));
  (void)d.process_frame(0, 0);
  auto v = plain_voice_a(30);
  d.update(v);
  (void)d.process_frame(0, 0);
  // update() only stores the new delay; the splice begins in the next frame, from 17 ms (816
  // samples) to 30 ms (1440).
  EXPECT_TRUE(d.voice(0).splice_active);
  EXPECT_DOUBLE_EQ(d.voice(0).base_delay, 1440.0);
  EXPECT_DOUBLE_EQ(d.voice(0).old_position, 816.0);
  EXPECT_EQ(d.voice(0).splice_length, 288u);
  // The frame above was the first of the 288 splice frames, so 287 more complete it.
  for (int i = 0; i < 287; ++i) (void)d.process_frame(0, 0);
  EXPECT_FALSE(d.voice(0).splice_active);
}

TEST(StereoDetune, DetunedVoiceStaysInsideItsLimitAndSplicesBack) {
  Values v = defaults();
  // Without drift the delay changes by a constant amount per frame, which makes the number of
  // splices predictable.
  v[kDrift] = 0;
  StereoDetune d(48000.0f, v);
  const Signal in = testing::sine(288000, 220, 48000);
  // 0.58 of the 28 ms delay is 779.5 samples and 13 ms is 624, so the limit here is 624.
  const double limit = std::min(0.58 * 28 * 48, 13.0 * 48);
  int splices = 0;
  bool was = false;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    (void)d.process_frame(in.left[i], in.right[i]);
    const DetuneVoice& b = d.voice(1);  // +12 cents: the position approaches the newest samples
    // The extra sample leaves room for the small step past the limit that happens before the next
    // frame tests it.
    ASSERT_LE(b.offset, limit + 1.0) << i;
    ASSERT_GE(b.offset, -limit - 1.0) << i;
    // Counts only the frame in which a splice starts, not the 288 frames it lasts.
    if (b.splice_active && !was) ++splices;
    was = b.splice_active;
  }
  // 12 cents drift 0.7 % of a sample a frame: the limit is first reached
  // after about 1.9 s, again after some 3 s more.
  EXPECT_EQ(splices, 2);
}

TEST(StereoDetune, SpliceSearch) {
  StereoDetune d(48000.0f, defaults());
  // Rings that were never written hold no energy, so the search returns the preferred delay
  // exactly.
  EXPECT_EQ(StereoDetune::find_splice(d.rings(), 0, 0.0f, 816, 700, 900, 760, 48000), 760.0);  // silence

  // A wave of period 100 samples: the best continuation is a whole number
  // of periods from the current delay, the one nearest the preferred.
  RingPair rings{HistoryRing::bank2(*StereoDetune::layout(48000))};
  // 6000 samples reach well beyond the oldest point the search reads: a delay of 900 plus 8 ms
  // (384 samples).
  for (int i = 0; i < 6000; ++i) {
    const auto s = static_cast<float>(std::sin(2.0 * std::numbers::pi * i / 100.0));
    rings.rings[0].push(s);
    rings.rings[1].push(0.0f);
  }
  const double best = StereoDetune::find_splice(rings, 0, 0.0f, 816, 700, 900, 760, 48000);
  // Delays of 716 and 816 both match the wave. 716 is 44 samples from the preferred 760 and 816 is
  // 56, so the distance term decides for 716.
  EXPECT_NEAR(best, 716.0, 1.0);
  // 916 would be nearer to 890 but lies outside the window, which leaves 816.
  EXPECT_NEAR(StereoDetune::find_splice(rings, 0, 0.0f, 816, 700, 900, 890, 48000), 816.0, 1.0);
}

TEST(StereoDetune, DryPassAndMonoSource) {
  Values v = defaults();
  // With both voices silent and the dry level at 1, the input must come back bit for bit.
  v[kLevelA] = v[kLevelB] = 0;
  StereoDetune dry(48000.0f, v);
  const Signal in = testing::sine(3000, 330, 48000);
  EXPECT_TRUE(testing::same_bits(in, run(dry, in)));

  // Source 1: voice B (right history) hears the left-only input too.
  v = plain_voice_a(20);
  v[kLevelA] = 0;
  v[kLevelB] = 1;
  v[kDetuneB] = 0;
  v[kPanB] = 1;
  v[kSource] = 1;
  StereoDetune mono(48000.0f, v);
  // The constructor takes the source over at once; only later changes are smoothed.
  EXPECT_EQ(mono.source_blend(), 1.0f);
  Signal left_only = testing::sine(4000, 300, 48000);
  std::fill(left_only.right.begin(), left_only.right.end(), 0.0f);
  const Signal out = run(mono, left_only);
  // Frame 3000 lies well past voice B's delay of 28 ms, or 1344 samples.
  EXPECT_GT(std::fabs(out.right[3000]), 0.05f);
  v[kSource] = 0;
  StereoDetune own(48000.0f, v);
  const Signal silent = run(own, left_only);
  // With source 0, voice B reads only the right history, which got nothing but zeros.
  for (const float s : silent.right) ASSERT_EQ(s, 0.0f);
}

TEST(StereoDetune, BlockMatchesFramesResetAndNothingAllocates) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    StereoDetune a(rate, defaults());
    StereoDetune b(rate, defaults());
    const Signal in = testing::sine(static_cast<std::size_t>(rate / 2), 196, rate);
    const Signal expected = run(a, in);
    ASSERT_TRUE(testing::all_finite(expected));
    Signal out = in;
    {
      base::testing::AllocationScope scope;
      b.process({in.left, in.right}, {out.left, out.right});
      EXPECT_EQ(scope.allocations(), 0u);
    }
    EXPECT_TRUE(testing::same_bits(expected, out));
    b.reset();
    // Voice B starts its drift at 0.37 of a cycle, so a reset must bring back that phase and not 0
    // for the runs to match.
    EXPECT_EQ(b.voice(1).drift_phase, 0.37);
    Signal again = in;
    // Writes over its own input, so in-place processing must give the same bits too.
    b.process({again.left, again.right}, {again.left, again.right});
    EXPECT_TRUE(testing::same_bits(expected, again));
  }
}

}  // namespace
}  // namespace qz::fx
