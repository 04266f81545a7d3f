/*
 * Checks building, shaping, searching and splicing of scores with notes placed in a single bar,
 * mostly on exact ticks and velocities. `note` and `bar` make the raw input, and `finished` runs
 * it through `Score::finish`, which the lookups, shaping and note splices rely on for sorted,
 * clipped events and a merged timeline. The grip tests skip that step, because they read only the
 * grips and the clock fields. Expected events are compared as whole values, so a change in a field
 * that a test does not mention also fails it.
 */
#include "player-core/parts/score.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace qz::player {
namespace {

// Fields without a parameter keep their zero defaults, so two notes made from the same arguments
// compare equal as whole events.
ScoreEvent note(std::uint64_t start, std::uint64_t end, std::uint8_t key, std::uint8_t velocity = 100,
                std::uint8_t lane = 0) {
  ScoreEvent e;
  e.start = start;
  e.end = end;
  e.key = key;
  e.velocity = velocity;
  e.lane = lane;
  return e;
}

// One 4/4 bar at 960 ticks per quarter.
Score bar(std::uint8_t role, std::vector<ScoreEvent> events, std::vector<TimelineEntry> pedals = {}) {
  Score s;
  s.role = role;
  s.loop_length = 3840;
  s.ticks_per_quarter = 960;
  s.tempo = 120.0F;
  s.events = std::move(events);
  s.timeline = std::move(pedals);
  return s;
}

// A non-fatal check is used because the fatal gtest macros need a function returning void. The
// streamed `error()` is evaluated only when the check fails. After a failure the test goes on with
// an empty score.
Score finished(Score s) {
  auto r = Score::finish(std::move(s));
  EXPECT_TRUE(r.has_value()) << r.error();
  return r.value_or(Score{});
}

TEST(ScoreFinish, ClipsEachVoiceAndMergesTheTimeline) {
  // Key 60 rings into its next note and past the loop end; key 64 on the
  // same ticks is another voice and is left alone.
  const Score s =
      finished(bar(kKeysRole, {note(960, 2000, 60), note(0, 1500, 60), note(0, 5000, 64), note(1920, 9000, 60)},
                   {{kPedalDown, 0, 100}, {kPedalUp, 0, 1920}}));
  ASSERT_EQ(s.events.size(), 4u);
  // The input was out of order, and the result is sorted by start, lane and key. Key 60 is cut at
  // each of its next starts, 1500 to 960 and 2000 to 1920, and its last note at the loop end, 9000
  // to 3840.
  EXPECT_EQ(s.events[0], note(0, 960, 60));
  EXPECT_EQ(s.events[1], note(0, 3840, 64));
  EXPECT_EQ(s.events[2], note(960, 1920, 60));
  EXPECT_EQ(s.events[3], note(1920, 3840, 60));
  EXPECT_EQ(s.longest_note, 3840u);
  // Note entries index the sorted events, not the input order. At tick 960 the off of event 0 must
  // precede the on of event 2: both are key 60, and the reverse order would silence the new note
  // at once. At 1920 the pedal goes up before either.
  EXPECT_EQ(s.timeline, (std::vector<TimelineEntry>{{kNoteOn, 0, 0},
                                                    {kNoteOn, 1, 0},
                                                    {kPedalDown, 0, 100},
                                                    {kNoteOff, 0, 960},
                                                    {kNoteOn, 2, 960},
                                                    {kPedalUp, 0, 1920},
                                                    {kNoteOff, 2, 1920},
                                                    {kNoteOn, 3, 1920},
                                                    {kNoteOff, 1, 3840},
                                                    {kNoteOff, 3, 3840}}));
  EXPECT_EQ(s.pedal_steps, (std::vector<PedalStep>{{100, true}, {1920, false}}));
}

// Both notes are key 60 at tick 0. Cutting the first at the start of the second would leave it no
// length, while an event must end above its start, so it is removed. The velocity tells which one
// was kept.
TEST(ScoreFinish, OnlyTheLastOfEqualStartsOnOneVoiceSurvives) {
  ScoreEvent quiet = note(0, 500, 60, 20);
  ScoreEvent loud = note(0, 700, 60, 90);
  const Score s = finished(bar(kKeysRole, {quiet, loud}));
  ASSERT_EQ(s.events.size(), 1u);
  EXPECT_EQ(s.events[0].velocity, 90);
}

// The voices are (1 + 1) x 128 + 52 = 308 and (2 + 1) x 128 + 52 = 436, so the second note does
// not cut the first at tick 960.
TEST(ScoreFinish, GuitarVoicesAreStringAndKey) {
  // The same key on two strings sounds twice.
  const Score s = finished(bar(kGuitarRole, {note(0, 2000, 52, 80, 1), note(960, 2000, 52, 80, 2)}));
  ASSERT_EQ(s.events.size(), 2u);
  EXPECT_EQ(s.events[0].end, 2000u);
}

TEST(ScoreFinish, RefusesNotesOffTheClock) {
  struct Case {
    std::uint8_t role;
    ScoreEvent event;
    const char* text;
  };
  // Each case lies just outside a limit: a start equal to the loop length, key 128, velocities 0
  // and 128, and string 6 where the strings are 0 to 5.
  const Case cases[] = {
      {kKeysRole, note(3840, 3900, 60), "Invalid note on the performance clock"},
      {kKeysRole, note(0, 10, 128), "Invalid note on the performance clock"},
      {kKeysRole, note(0, 10, 60, 0), "Invalid note on the performance clock"},
      {kKeysRole, note(0, 10, 60, 128), "Invalid note on the performance clock"},
      {kGuitarRole, note(0, 10, 60, 100, 6), "Invalid string"},
  };
  for (const Case& c : cases) {
    auto r = Score::finish(bar(c.role, {c.event}));
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), c.text);
  }
  // A keyboard hand above 5 is no string.
  EXPECT_TRUE(Score::finish(bar(kKeysRole, {note(0, 10, 60, 100, 6)})).has_value());
}

TEST(ScoreShape, NeutralCopiesAndBadValuesFail) {
  const auto s = std::make_shared<const Score>(finished(bar(kKeysRole, {note(0, 960, 60)}, {{kPedalDown, 0, 0}})));
  EXPECT_EQ(*Score::shape(s, 0.5F, 1.0F), *s);
  // The first element names the pair type that the other braces take. NaN gets its own cases
  // because it compares false with both bounds, so a check written as "below 0 or above 1" would
  // let it through.
  for (auto [balance, ring] : {std::pair{1.2F, 1.0F}, {0.5F, -0.1F}, {NAN, 1.0F}, {0.5F, NAN}}) {
    auto r = Score::shape(s, balance, ring);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Invalid gesture");
  }
}

// The press survives at 0.54 and is gone at 0.5. Its release at tick 900 stays in both cases, so a
// shortened ring cannot leave the pedal held.
TEST(ScoreShape, ShortRingRemovesPedalPresses) {
  const auto s = std::make_shared<const Score>(
      finished(bar(kKeysRole, {note(0, 960, 60)}, {{kPedalDown, 0, 0}, {kPedalUp, 0, 900}})));
  EXPECT_EQ(Score::shape(s, 0.5F, 0.5F)->pedal_steps, (std::vector<PedalStep>{{900, false}}));
  EXPECT_EQ(Score::shape(s, 0.5F, 0.54F)->pedal_steps, (std::vector<PedalStep>{{0, true}, {900, false}}));
}

TEST(ScoreShape, RingZeroKeepsDrumHitsAndShortensHats) {
  const auto s =
      std::make_shared<const Score>(finished(bar(kDrumsRole, {note(0, 100, 36, 100, 36), note(0, 100, 42, 100, 42)})));
  // Balance stays at its middle value, so what happens to key 42, length 100 to 16 and velocity
  // 100 to 82, comes from the ring alone. Key 36 keeps both.
  const Score shaped = *Score::shape(s, 0.5F, 0.0F);
  ASSERT_EQ(shaped.events.size(), 2u);
  EXPECT_EQ(shaped.events[0].end, 100u);
  EXPECT_EQ(shaped.events[0].velocity, 100);
  EXPECT_EQ(shaped.events[1].end, 16u);
  EXPECT_EQ(shaped.events[1].velocity, 82);
}

TEST(ScoreExpression, AccentByRole) {
  struct Case {
    std::uint8_t role;
    ScoreEvent event;
    float accent;
    std::uint8_t velocity;
  };
  // The bass window is 960 / 8 = 120 ticks: tick 1000 is 40 past the beat at 960 and counts as on
  // it, tick 480 does not. The drum cases run into the limits 127 and 1. The lower limit matters
  // because `Score::finish` refuses velocity 0.
  const Case cases[] = {
      {kBassRole, note(0, 100, 40), 1.0F, 86},      // on the beat: softer
      {kBassRole, note(480, 580, 40), 1.0F, 118},   // off the beat: louder
      {kBassRole, note(1000, 1100, 40), 1.0F, 86},  // within tpq/8 of a beat
      {kKeysRole, note(0, 100, 60, 100, 0), 1.0F, 81},
      {kKeysRole, note(0, 100, 60, 100, 1), 1.0F, 119},
      {kKeysRole, note(0, 100, 60, 100, 2), 1.0F, 100},
      {kGuitarRole, note(0, 100, 60, 100, 5), 1.0F, 123},  // (5/2.5 - 1) x 23
      {kDrumsRole, note(0, 100, 38, 120, 38), 0.0F, 127},
      {kDrumsRole, note(0, 100, 49, 10, 49), 0.0F, 1},
  };
  for (const Case& c : cases) {
    // The rule changes the event in place, so each case works on a copy.
    ScoreEvent e = c.event;
    apply_expression(c.role, 960, c.accent, 1.0F, e);
    EXPECT_EQ(e.velocity, c.velocity) << int{c.role} << " " << e.start;
  }
}

TEST(ScoreLookups, PedalStateIsTheOneBeforeThePosition) {
  const Score s = finished(bar(kKeysRole, {note(0, 960, 60)}, {{kPedalDown, 0, 100}, {kPedalUp, 0, 900}}));
  EXPECT_FALSE(s.step_at(50.0));
  EXPECT_FALSE(s.step_at(100.0));  // exactly at the change: still before it
  EXPECT_TRUE(s.step_at(100.5));
  EXPECT_TRUE(s.step_at(900.0));
  EXPECT_FALSE(s.step_at(901.0));
}

// Events are sorted by start, not by end, so the count can only trust start + `longest_note`. For
// the second event that is 960 + 480 = 1440, which is where the count reaches 2.
TEST(ScoreLookups, IndexAfterTimeAndFrame) {
  const Score s = finished(bar(kKeysRole, {note(0, 480, 60), note(960, 1440, 62), note(1920, 2400, 64)}));
  EXPECT_EQ(s.longest_note, 480u);
  EXPECT_EQ(s.index_after_time(479.0), 0u);
  EXPECT_EQ(s.index_after_time(480.0), 1u);
  EXPECT_EQ(s.index_after_time(1440.0), 2u);
  // Timeline: on 0, off 480, on 960, off 1440, on 1920, off 2400; at 25
  // frames per tick the entry at tick 960 lies at frame 24000.
  EXPECT_EQ(s.index_after_frame(25.0, 24000), 2u);
  // The comparison is strict: the entry at frame 24000 is not yet counted for frame 24000 and is
  // counted one frame later.
  EXPECT_EQ(s.index_after_frame(25.0, 24001), 3u);
  EXPECT_EQ(s.index_after_frame(25.0, 0), 0u);
}

TEST(ScoreLookups, GripAtALoopedPosition) {
  Score s = bar(kGuitarRole, {});
  ScoreGrip a;
  a.start = 0;
  a.end = 1920;
  a.frets[0] = 3;
  ScoreGrip b;
  b.start = 2880;
  b.end = 3840;
  b.frets[0] = 5;
  s.grips = {a, b};
  // At 960 ticks per quarter, 0.5 is tick 480 in the first grip and 2.5 is tick 2400 in the gap
  // from 1920 to 2880. Position -0.5 becomes tick 3360 in the second grip, and 4.25 is tick 4080,
  // which folds to 240.
  EXPECT_EQ(Timeline::entry_at(s, 0.5)->frets[0], 3);
  EXPECT_FALSE(Timeline::entry_at(s, 2.5).has_value());  // between grips
  EXPECT_EQ(Timeline::entry_at(s, -0.5)->frets[0], 5);   // folds to 3.5
  EXPECT_EQ(Timeline::entry_at(s, 4.25)->frets[0], 3);
  EXPECT_FALSE(Timeline::entry_at(s, NAN).has_value());
}

TEST(ScoreRegion, SplicesTheVariantIntoTheWindow) {
  const Score base = finished(bar(kKeysRole, {note(0, 1200, 60), note(0, 900, 64), note(960, 1900, 67)}));
  const Score variant = finished(bar(kKeysRole, {note(960, 1100, 60), note(1000, 3000, 64), note(1440, 1800, 72)}));
  // Beats 1 to 2 are ticks 960 to 1920. Base notes are replaced by where they start, with the
  // first tick included: key 67 starts exactly at 960 and goes.
  const Score out = *region::apply_variations(base, 1, 2, variant);
  // 60 still sounds into the window, so its variant note is dropped; 64
  // ended and its variant note is cut at the window end; 67 started inside
  // the window and is replaced.
  EXPECT_EQ(out.events,
            (std::vector<ScoreEvent>{note(0, 1200, 60), note(0, 900, 64), note(1000, 1920, 64), note(1440, 1800, 72)}));
}

TEST(ScoreRegion, RefusesMismatchedScoresAndWindows) {
  const Score base = finished(bar(kKeysRole, {note(0, 960, 60)}));
  Score other = base;
  other.tempo = 100.0F;
  // The bar has four beats, so end 5 lies beyond it. The second window is empty, and the third
  // case differs in tempo alone.
  for (auto [first, end, variant] : {std::tuple{std::uint16_t{0}, std::uint16_t{5}, base},
                                     {std::uint16_t{2}, std::uint16_t{2}, base},
                                     {std::uint16_t{0}, std::uint16_t{1}, other}}) {
    auto r = region::apply_variations(base, first, end, variant);
    ASSERT_FALSE(r.has_value());
    EXPECT_EQ(r.error(), "Mismatched performance region");
  }
  EXPECT_TRUE(region::apply_variations(base, 0, 4, base).has_value());
}

TEST(ScoreRegion, GuitarGripsComeFromBothScores) {
  Score base = bar(kGuitarRole, {});
  ScoreGrip whole;
  whole.end = 3840;
  whole.frets[0] = 1;
  base.grips = {whole};
  Score variant = base;
  variant.grips[0].frets[0] = 7;
  // A grip spans time, so it is cut at the window edges instead of being swapped whole: the base
  // shape holds 0 to 960 and 1920 to 3840, the variant's 960 to 1920.
  const Score out = *region::apply_variations(base, 1, 2, variant);
  ASSERT_EQ(out.grips.size(), 3u);
  EXPECT_EQ(std::tuple(out.grips[0].start, out.grips[0].end, out.grips[0].frets[0]), std::tuple(0u, 960u, 1));
  EXPECT_EQ(std::tuple(out.grips[1].start, out.grips[1].end, out.grips[1].frets[0]), std::tuple(960u, 1920u, 7));
  EXPECT_EQ(std::tuple(out.grips[2].start, out.grips[2].end, out.grips[2].frets[0]), std::tuple(1920u, 3840u, 1));
}

TEST(ScoreRegion, TakeComparisonOnTheThirtySecondGrid) {
  const Score a = finished(bar(kKeysRole, {note(0, 960, 60), note(1920, 2400, 64)}));
  Score nudged = a;
  // A 32nd note is 960 / 8 = 120 ticks, so 1920 and 1950 both fall in step 16. Only the events are
  // edited here and the timeline stays as it was, so the comparison has to read the events.
  nudged.events[1].start = 1950;  // still on the same 32nd note
  EXPECT_FALSE(Score::region_differs(nudged, a, std::nullopt));
  Score moved = a;
  moved.events[1].key = 65;
  EXPECT_TRUE(Score::region_differs(moved, a, std::nullopt));
  // The changed note starts at tick 1920, which is beat 2 and outside beats 0 to 1.
  EXPECT_FALSE(Score::region_differs(moved, a, Score::BeatWindow{0, 1}));
  // An empty window in the new take never counts.
  EXPECT_FALSE(Score::region_differs(moved, a, Score::BeatWindow{3, 4}));
  Score chords = a;
  chords.chords = {{"C", 0, 3840}};
  // No note starts in beats 3 to 4, yet the chord reaches into them, and a chord change counts by
  // itself.
  EXPECT_TRUE(Score::region_differs(chords, a, Score::BeatWindow{3, 4}));
}

}  // namespace
}  // namespace qz::player
