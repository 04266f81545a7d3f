/*
 * Starts from a song and a plan that agree, then spoils one plan field at a time, so each compared
 * field is shown to matter alone.
 */
#include "arranger-core/accompaniment/generate/engine/locked_clock.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>

namespace qz::arranger {
namespace {

TEST(LockedClock, EveryClockFieldMustMatchExactly) {
  sequencer::Song song;
  song.tempo_bpm = 120.0f;
  song.time_signature = {4, 4};
  song.ticks_per_quarter = 480;
  song.length_ticks = 1920;
  Accompaniment plan;
  plan.tempo = 120.0f;
  plan.time_signature = {4, 4};
  plan.ticks_per_quarter = 480;
  plan.timeline_length = 1920;
  EXPECT_TRUE(matches_locked_clock(song, plan));
  // nextafter gives the closest float above 120, and 1921 is one tick off: the smallest drift must
  // already count.
  const std::function<void(Accompaniment&)> changes[] = {
      [](Accompaniment& p) { p.tempo = std::nextafter(120.0f, 200.0f); },
      [](Accompaniment& p) {
        p.time_signature = {3, 4};
      },
      [](Accompaniment& p) { p.ticks_per_quarter = 960; },
      [](Accompaniment& p) { p.timeline_length = 1921; },
  };
  for (const auto& change : changes) {
    Accompaniment other = plan;
    change(other);
    EXPECT_FALSE(matches_locked_clock(song, other));
  }
  // Bits, not values: 0.0 and -0.0 differ.
  song.tempo_bpm = -0.0f;
  // A plain == would call these two zeros equal.
  plan.tempo = 0.0f;
  EXPECT_FALSE(matches_locked_clock(song, plan));
}

}  // namespace
}  // namespace qz::arranger
