/*
 * Exercises the clock's rate limits, its counting and its folding near the 128-bit limit, then the
 * saturating merge of work tallies. The limit cases set the frame count directly, because no
 * practical run of advances could reach it.
 */
#include "synth-core/engine/transport_clock.hpp"

#include "synth-core/engine/staged_work.hpp"

#include <gtest/gtest.h>

#include <limits>

namespace qz::synth {
namespace {

TEST(TransportClock, ClockRatesFromSampleRates) {
  EXPECT_EQ(TransportClock::make(44100.0f).clock_rate, 44100.0);
  EXPECT_EQ(TransportClock::make(1000.0f).clock_rate, 8000.0);
  EXPECT_EQ(TransportClock::make(500000.0f).clock_rate, 384000.0);
  EXPECT_EQ(TransportClock::make(std::numeric_limits<float>::quiet_NaN()).clock_rate, 48000.0);
  EXPECT_EQ(TransportClock::make(44100.4f).clock_rate, 44100.0);
  const TransportClock c = TransportClock::make(48000.0f);
  EXPECT_EQ(c.frames, 0u);
  EXPECT_EQ(c.tempo_bpm, 120.0);
  EXPECT_TRUE(c.running);
}

TEST(TransportClock, AdvancesCountsAndFoldsAtTheLargestCount) {
  TransportClock c = TransportClock::make(48000.0f);
  c.advance(48000);
  EXPECT_EQ(c.beat_position(), 2.0);

  TransportClock stopped = c;
  stopped.running = false;
  stopped.advance(1000);
  // The expected value lists all five fields, so a stopped clock must keep its count and base as
  // well as its flag.
  EXPECT_EQ(stopped, (TransportClock{c.frames, c.beat_base, 120.0, 48000.0, false}));

  // The largest count plus one moves the whole count into the base.
  TransportClock full = TransportClock::make(48000.0f);
  full.frames = kLargestFrameCount;
  const double counted = full.beat_position();
  // Zero frames at the limit still fit, so nothing is folded until the next single frame.
  full.advance(0);
  EXPECT_EQ(full.frames, kLargestFrameCount);
  full.advance(1);
  EXPECT_EQ(full.frames, 1u);
  EXPECT_EQ(full.beat_base, counted);

  // Short of the largest count by n: still counts.
  TransportClock near = TransportClock::make(48000.0f);
  near.frames = kLargestFrameCount - 5;
  near.advance(5);
  EXPECT_EQ(near.frames, kLargestFrameCount);
  EXPECT_EQ(near.beat_base, 0.0);
}

TEST(TransportClock, VoiceCopiesCountGraphFrames) {
  TransportClock c = TransportClock::make(48000.0f);
  c.advance(1000);
  const TransportClock v = TransportClock::voice_copy(c, 4);
  EXPECT_EQ(v.frames, 4000u);
  EXPECT_EQ(v.clock_rate, 192000.0);
  // Four times the frames over four times the rate: 4000 / 192000 equals 1000 / 48000 seconds.
  EXPECT_EQ(v.beat_position(), c.beat_position());

  // This is 2^127, so doubling gives 2^128, one more than the largest count, while a factor of 1
  // still fits.
  c.frames = kLargestFrameCount / 2 + 1;
  const TransportClock folded = TransportClock::voice_copy(c, 2);
  EXPECT_EQ(folded.frames, 0u);
  EXPECT_EQ(folded.beat_base, c.beat_position());
  EXPECT_EQ(TransportClock::voice_copy(c, 1).frames, c.frames);
}

TEST(StagedWork, MergeSaturatesAndCarriesTheOverflowFlag) {
  StagedWork a;
  StagedWork b;
  a.counters[0] = 5;
  b.counters[0] = 7;
  b.counters[32] = 1;
  StagedWork::merge(a, b);
  EXPECT_EQ(a.counters[0], 12u);
  EXPECT_EQ(a.counters[32], 1u);
  EXPECT_FALSE(a.overflow);

  // 2^64 - 2 plus 2 is one past the largest value, so the counter sticks at 2^64 - 1.
  a.counters[5] = ~std::uint64_t{0} - 1;
  b = StagedWork{};
  b.counters[5] = 2;
  StagedWork::merge(a, b);
  EXPECT_EQ(a.counters[5], ~std::uint64_t{0});
  EXPECT_TRUE(a.overflow);

  // The flag travels alone here: no counter changes and no addition saturates.
  StagedWork clean;
  StagedWork flagged;
  flagged.overflow = true;
  StagedWork::merge(clean, flagged);
  EXPECT_TRUE(clean.overflow);
  EXPECT_EQ(clean.counters, StagedWork{}.counters);
}

}  // namespace
}  // namespace qz::synth
