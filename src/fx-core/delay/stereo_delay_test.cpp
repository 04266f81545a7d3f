/*
 * Drives StereoDelay with impulses, sines and steady levels, and checks where, how loud and how
 * cleanly the wet signal comes back. The tests start from defaults() or plain(), overwrite a few
 * entries of the value array and feed frames through run() or process_frame. The delay keeps its
 * lines, glides and filter states between calls, so the frames run before an update or a check are
 * part of what is tested. Many expectations are exact sample positions or bit comparisons, which
 * hold at the stated rate and tempo.
 */
#include "fx-core/delay/stereo_delay.hpp"

#include <gtest/gtest.h>

#include <array>
#include <cmath>

#include "base/testing/allocation_counter.hpp"
#include "fx-core/studio/signals_test_support.hpp"

namespace qz::fx {
namespace {

using testing::Signal;

using enum StereoDelay::Value;

// The entries are positional and are read through StereoDelay::Value, so a reordered enum needs
// the same reordering here.
std::array<double, StereoDelay::kValues> defaults() {
  return {340, 435, 0.38, 0.35, 95, 6500, 0.4, 0.22, 90, 0, 250, 1, 0.25, 0, 0};
}

// No modulation, no feedback, fully wet: the lines alone.
std::array<double, StereoDelay::kValues> plain(double left_ms, double right_ms) {
  auto v = defaults();
  v[kLeftMs] = left_ms;
  v[kRightMs] = right_ms;
  v[kFeedback] = 0.0;
  v[kModDepth] = 0.0;
  v[kMix] = 1.0;
  return v;
}

// The delay is taken by reference and keeps its state afterwards, so a test can look at its rings
// and filters or carry on from there.
Signal run(StereoDelay& d, const Signal& in, double tempo = 120.0) {
  Signal out = in;
  for (std::size_t i = 0; i < in.left.size(); ++i) {
    const auto y = d.process_frame(in.left[i], in.right[i], tempo);
    out.left[i] = y.left;
    out.right[i] = y.right;
  }
  return out;
}

// Returns the size for a silent signal, so an impulse that never arrives compares unequal to the
// expected position.
std::size_t first_nonzero(const std::vector<float>& x) {
  for (std::size_t i = 0; i < x.size(); ++i) {
    if (x[i] != 0.0f) return i;
  }
  return x.size();
}

TEST(StereoDelay, ImpulseArrivesAtEachChannelsDelayAtEveryRate) {
  for (const float rate : {44100.0f, 48000.0f, 96000.0f}) {
    StereoDelay d(rate, plain(10, 20));
    // The latest arrival is 20 ms at 96 kHz, sample 1920, well inside 4096 frames. At 44.1 kHz the
    // two arrivals are 441 and 882.
    const Signal out = run(d, testing::impulse(4096));
    ASSERT_TRUE(testing::all_finite(out));
    EXPECT_EQ(first_nonzero(out.left), static_cast<std::size_t>(std::lround(rate * 0.010))) << rate;
    EXPECT_EQ(first_nonzero(out.right), static_cast<std::size_t>(std::lround(rate * 0.020))) << rate;
    EXPECT_FLOAT_EQ(out.left[first_nonzero(out.left)], 1.0f);
  }
}

TEST(StereoDelay, TempoSyncedTimes) {
  // The arguments are milliseconds, beats, tempo and rate. One beat at 120 BPM is 60000 / 120 =
  // 500 ms and overrides the 340 ms; with 0 beats the milliseconds count, 340 x 48 = 16320.
  EXPECT_DOUBLE_EQ(studio::delay_samples(340, 1, 120, 48000), 24000.0);  // 500 ms
  EXPECT_DOUBLE_EQ(studio::delay_samples(340, 1, 20, 48000), 96000.0);   // 3000 ms held at 2000
  EXPECT_DOUBLE_EQ(studio::delay_samples(340, 0, 20, 48000), 16320.0);

  auto v = plain(340, 340);
  v[kLeftBeats] = 0.25;  // 125 ms at 120 BPM
  StereoDelay d(48000.0f, v);
  const Signal out = run(d, testing::impulse(20000));
  EXPECT_EQ(first_nonzero(out.left), 6000u);
  EXPECT_EQ(first_nonzero(out.right), 16320u);
}

TEST(StereoDelay, MixZeroPassesTheInputWhileTheLinesFill) {
  auto v = defaults();
  v[kMix] = 0.0;
  StereoDelay d(48000.0f, v);
  const Signal in = testing::sine(2000, 440, 48000);
  const Signal out = run(d, in);
  EXPECT_TRUE(testing::same_bits(in, out));
  // The output alone cannot show that the lines were written, so the rings are inspected directly.
  EXPECT_GT(d.ring(0).nonzero_count(), 0u);
  EXPECT_GT(d.ring(1).nonzero_count(), 0u);
}

TEST(StereoDelay, ADelayChangeGlidesOnceAndWaitsForTheGlide) {
  StereoDelay d(48000.0f, plain(340, 340));
  // 1152 samples are 24 ms at 48 kHz.
  EXPECT_EQ(d.glide_length(), 1152u);
  auto v = plain(340, 340);
  (void)d.process_frame(0, 0, 120);
  EXPECT_TRUE(d.glide(0).idle());
  v[kLeftMs] = 500;
  d.update(v);
  (void)d.process_frame(0, 0, 120);
  // update leaves the running read alone; the next frame starts the glide, to 500 x 48 = 24000
  // samples, and counts as its first step.
  EXPECT_EQ(d.glide(0).to, 24000.0);
  EXPECT_EQ(d.glide(0).counter, 1u);
  v[kLeftMs] = 700;  // ignored until the glide ends
  d.update(v);
  // These frames take the counter from 1 to 1151. One more completes the glide, and the frame
  // after that picks up the waiting 700 ms, 33600 samples, starting from 24000.
  for (int i = 0; i < 1150; ++i) (void)d.process_frame(0, 0, 120);
  EXPECT_EQ(d.glide(0).to, 24000.0);
  EXPECT_EQ(d.glide(0).counter, 1151u);
  (void)d.process_frame(0, 0, 120);
  EXPECT_TRUE(d.glide(0).idle());
  (void)d.process_frame(0, 0, 120);
  EXPECT_EQ(d.glide(0).to, 33600.0);
  EXPECT_EQ(d.glide(0).from, 24000.0);
}

TEST(StereoDelay, GlideBlendsTheOldAndNewReads) {
  // A steady 1 reaches the old delay (48 samples) but not yet the new one
  // (1900 ms): the output follows 1 - (3 - 2x) x^2.
  StereoDelay d(48000.0f, plain(1, 1));
  // More than the 48 samples of delay, so the old read is a steady 1 before the change.
  for (int i = 0; i < 150; ++i) (void)d.process_frame(1, 1, 120);
  auto v = plain(1, 1);
  v[kLeftMs] = 1900;
  d.update(v);
  const auto first = d.process_frame(1, 1, 120);  // x = 0
  EXPECT_FLOAT_EQ(first.left, 1.0f);
  for (int i = 0; i < 287; ++i) (void)d.process_frame(1, 1, 120);
  const auto quarter = d.process_frame(1, 1, 120);  // x = 288/1152
  // One frame plus 287 have passed, so x = 0.25 and the new read's share is (3 - 0.5) x 0.0625 =
  // 0.15625. The new read is still silent, so the old share is the whole output.
  EXPECT_FLOAT_EQ(quarter.left, 1.0f - 0.15625f);
  for (int i = 0; i < 287; ++i) (void)d.process_frame(1, 1, 120);
  const auto mid = d.process_frame(1, 1, 120);  // x = 576/1152
  EXPECT_FLOAT_EQ(mid.left, 0.5f);
  EXPECT_FLOAT_EQ(mid.right, 1.0f);
}

TEST(StereoDelay, DuckWidthAndLowCut) {
  {
    auto v = defaults();
    StereoDelay d(48000.0f, v);
    EXPECT_EQ(d.duck_scale(), 0.0f);
    v[kDuckDb] = 20;
    d.update(v);
    // 10^(20 / 20) - 1 = 9, which makes 0 dB a scale of exactly 0. With a steady level of 1 the
    // wet gain settles at 1 / (1 + 9).
    EXPECT_FLOAT_EQ(d.duck_scale(), 9.0f);
  }
  {
    // Width 0: both wet outputs are the mid signal.
    auto v = plain(5, 9);
    v[kWidth] = 0.0;
    StereoDelay d(48000.0f, v);
    const Signal out = run(d, testing::sine(2000, 300, 48000));
    for (std::size_t i = 0; i < out.left.size(); ++i) ASSERT_EQ(out.left[i], out.right[i]) << i;
  }
  {
    auto v = defaults();
    v[kLowCut] = 0.0;
    v[kMix] = 1.0;
    StereoDelay d(48000.0f, v);
    (void)run(d, testing::sine(40000, 200, 48000));
    // 40000 frames outlast the longer delay, 435 ms or 20880 samples, so both lines have repeated
    // by now and the states are still exactly 0.
    EXPECT_EQ(d.low_state(0), 0.0f);
    EXPECT_EQ(d.low_state(1), 0.0f);
  }
  {
    // A full-scale input with 20 dB of ducking: the wet level settles at a tenth.
    auto v = plain(1, 1);
    v[kDuckDb] = 20;
    StereoDelay d(48000.0f, v);
    Signal in{std::vector<float>(4800, 1.0f), std::vector<float>(4800, 1.0f)};
    const Signal out = run(d, in);
    EXPECT_NEAR(out.left.back(), 0.1f, 1e-4f);
  }
}

TEST(StereoDelay, FeedbackRepeatsAndCrossfeeds) {
  auto v = plain(10, 10);
  v[kFeedback] = 0.5;
  v[kCrossfeed] = 1.0;  // every repeat changes sides
  v[kLowCut] = 0.0;
  v[kHighCut] = 20000;
  StereoDelay d(48000.0f, v);
  Signal in = testing::impulse(1500);
  // With the impulse on the left alone, sound on the right can come only through the crossfeed.
  in.right[0] = 0.0f;
  const Signal out = run(d, in);
  EXPECT_GT(std::fabs(out.left[480]), 0.9f);
  EXPECT_EQ(out.right[480], 0.0f);
  // The repeat passes the feedback path once more, 480 samples after the first echo; either of two
  // neighbouring samples may carry it.
  EXPECT_GT(std::fabs(out.right[961]) + std::fabs(out.right[960]), 0.1f);
  EXPECT_TRUE(testing::all_finite(out));
}

TEST(StereoDelay, BlockMatchesFramesResetRestartsAndNothingAllocates) {
  auto v = defaults();
  v[kDuckDb] = 6;
  StereoDelay a(48000.0f, v);
  StereoDelay b(48000.0f, v);
  const Signal in = testing::sine(3000, 220, 48000);
  const Signal expected = run(a, in);
  Signal out = in;
  {
    // The scope covers the block call alone, since the signals and delays allocate when they are
    // built.
    base::testing::AllocationScope scope;
    b.process({in.left, in.right}, {out.left, out.right}, 120.0);
    EXPECT_EQ(scope.allocations(), 0u);
  }
  EXPECT_TRUE(testing::same_bits(expected, out));
  // Bit equality with the first run requires reset to clear whatever state affects the output.
  b.reset();
  Signal again = in;
  b.process({again.left, again.right}, {again.left, again.right}, 120.0);  // in place
  EXPECT_TRUE(testing::same_bits(expected, again));
}

}  // namespace
}  // namespace qz::fx
