#include "arranger-core/accompaniment/generate/engine/touch.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/test_charts.hpp"
#include "arranger-core/model/bass_codes.hpp"

namespace qz::arranger {
namespace {

PartEvent hit(std::uint8_t piece, std::uint64_t start, std::uint8_t velocity, std::uint8_t articulation = 0,
              std::uint8_t accent = 0, std::uint8_t fill = 0) {
  PartEvent e;
  e.start = start;
  e.length = 60;
  e.role = piece;
  e.velocity = velocity;
  e.articulation = articulation;
  e.accent = accent;
  e.fill = fill;
  return e;
}

PartEvent note(std::uint64_t start, std::uint64_t length, std::uint8_t velocity,
               BassArticulation articulation = BassArticulation::Finger, std::uint8_t accent = 0) {
  PartEvent e;
  e.start = start;
  e.length = length;
  e.velocity = velocity;
  e.pitch = 40;
  e.articulation = static_cast<std::uint8_t>(articulation);
  e.accent = accent;
  return e;
}

sequencer::Song two_bars() {
  sequencer::Song song = testing::chart(4, 4, 480, 3840, {{"C", 0, 1920}, {"G7", 1920, 1920}});
  song.tempo_bpm = 120.0f;
  return song;
}

TEST(Touch, DrumStylesShapeEachPiece) {
  struct Case {
    std::uint8_t style;
    PartEvent in;
    std::uint8_t velocity;
    std::uint8_t articulation;
    std::uint8_t accent;
  };
  const Case cases[] = {
      {1, hit(1, 0, 10, 1), 24, 1, 0},        // ghost snare clamped up
      {1, hit(1, 0, 60, 1), 44, 1, 0},        // and down
      {1, hit(1, 0, 60), 65, 0, 0},           // plain snare +5
      {1, hit(1, 0, 60, 0, 0, 1), 60, 0, 0},  // fill snare unchanged
      {1, hit(2, 0, 5), 1, 0, 0},             // hi-hat -8, never 0
      {1, hit(2, 0, 50, 0, 1), 50, 0, 1},     // accented hi-hat unchanged
      {2, hit(1, 0, 120), 127, 2, 1},         // snare accented, capped
      {2, hit(0, 0, 100), 105, 0, 0},
      {2, hit(5, 0, 100), 90, 0, 0},
      {2, hit(4, 0, 100), 100, 0, 0},
      {3, hit(1, 0, 100), 84, 4, 0},  // side-stick
      {3, hit(6, 0, 100), 87, 0, 0},
      {3, hit(7, 0, 100), 100, 0, 0},
      {3, hit(0, 0, 100, 6), 100, 6, 0},  // code 6 is never shaped
  };
  for (const Case& c : cases) {
    GenerationOptions options;
    options.drum_touch = c.style;
    std::vector<PartEvent> drums{c.in};
    touch::plan_touch(two_bars(), options, drums);
    EXPECT_EQ(drums[0].velocity, c.velocity) << int{c.style} << " piece " << int{c.in.role};
    EXPECT_EQ(drums[0].articulation, c.articulation) << int{c.style} << " piece " << int{c.in.role};
    EXPECT_EQ(drums[0].accent, c.accent) << int{c.style} << " piece " << int{c.in.role};
  }
}

TEST(Touch, LockedDrumsStayUntouched) {
  GenerationOptions options;
  options.drum_touch = 3;
  options.drum_change_accents = 1;
  options.track_locks[kDrumsPlayer] = 1;
  std::vector<PartEvent> drums{hit(0, 0, 100), hit(1, 480, 100)};
  const std::vector<PartEvent> before = drums;
  touch::plan_touch(two_bars(), options, drums);
  EXPECT_EQ(drums, before);
}

TEST(Touch, ChordChangeAccentsOnlyInsideABar) {
  GenerationOptions options;
  options.drum_change_accents = 1;
  // A change half a bar in (960): kick within 60 ticks gets +10 and the
  // accent, a closed hat 200 ticks before it -5.
  sequencer::Song mid = testing::chart(4, 4, 480, 1920, {{"C", 0, 960}, {"G7", 960, 960}});
  mid.chords[1].root = 7;
  std::vector<PartEvent> drums{hit(2, 760, 80), hit(0, 1000, 80), hit(5, 1100, 80)};
  touch::plan_touch(mid, options, drums);
  EXPECT_EQ(drums[0].velocity, 75);
  EXPECT_EQ(drums[1].velocity, 90);
  EXPECT_EQ(drums[1].accent, 1);
  EXPECT_EQ(drums[2].velocity, 80);  // past the window
  // On a bar line, with equal chords or into an unknown chord: nothing.
  std::vector<sequencer::Song> quiet{two_bars(), mid, mid};
  quiet[0].chords[1].root = 7;
  quiet[1].chords[1].quality = quiet[1].chords[0].quality;
  quiet[1].chords[1].root = quiet[1].chords[0].root;
  quiet[1].chords[1].bass = quiet[1].chords[0].bass;
  quiet[2].chords[1].quality = 21;
  for (const sequencer::Song& song : quiet) {
    std::vector<PartEvent> same{hit(0, song.chords[1].start_tick, 80)};
    touch::plan_touch(song, options, same);
    EXPECT_EQ(same[0].velocity, 80);
  }
}

TEST(Touch, BassStyles) {
  const sequencer::Song song = two_bars();
  // Style 1 without kicks: -12 velocity (at least 1) and 60 % of the length.
  {
    std::vector<PartEvent> bass{note(0, 480, 60), note(480, 1, 5)};
    touch::apply_touch_to_events(song, 0, bass, {}, 1, {});
    EXPECT_EQ(bass[0].velocity, 48);
    EXPECT_EQ(bass[0].length, 288u);
    EXPECT_EQ(bass[1].velocity, 1);
    EXPECT_EQ(bass[1].length, 1u);
  }
  // Style 1 with a kick within 28 ms (13 ticks at 120 BPM): +11, accented.
  {
    std::vector<PartEvent> bass{note(100, 480, 120)};
    const std::vector<PartEvent> drums{hit(0, 110, 90)};
    touch::apply_touch_to_events(song, 0, bass, drums, 1, {});
    EXPECT_EQ(bass[0].velocity, 127);
    EXPECT_EQ(bass[0].accent, 1);
  }
  // Style 2: palm mute, 4 ticks give 2, a whole note is capped at 192.
  {
    std::vector<PartEvent> bass{note(0, 4, 60), note(480, 1920, 60, BassArticulation::Pick, 1)};
    touch::apply_touch_to_events(song, 0, bass, {}, 2, {});
    EXPECT_EQ(bass[0].length, 2u);
    EXPECT_EQ(bass[0].articulation, static_cast<std::uint8_t>(BassArticulation::PalmMute));
    EXPECT_EQ(bass[0].velocity, 52);
    EXPECT_EQ(bass[1].length, 192u);
    EXPECT_EQ(bass[1].articulation, static_cast<std::uint8_t>(BassArticulation::Pick));
    EXPECT_EQ(bass[1].velocity, 64);
  }
  // Style 3: a 480-tick gap rings to 465 as Legato; a successor two
  // quarters after the note's end leaves the note alone; ghosts never change.
  {
    PartEvent ghost = note(1440, 100, 60);
    ghost.role = static_cast<std::uint8_t>(BassNoteRole::GhostNote);
    std::vector<PartEvent> bass{note(0, 240, 60), note(480, 100, 60), ghost, note(1920, 100, 60)};
    touch::apply_touch_to_events(song, 0, bass, {}, 3, {});
    EXPECT_EQ(bass[0].length, 465u);
    EXPECT_EQ(bass[0].articulation, static_cast<std::uint8_t>(BassArticulation::Legato));
    EXPECT_EQ(bass[0].velocity, 53);
    EXPECT_EQ(bass[1].length, 100u);  // 1440 - 580 > a quarter
    EXPECT_EQ(bass[2], ghost);
  }
}

TEST(Touch, RingingIsBoundedByTheHandShift) {
  const sequencer::Song song = two_bars();
  // 30 ms per fret over 3 frets at 120 BPM is 87 ticks: 480 - 87 = 393 is
  // below 90 % of the gap, so the note grows but does not turn Legato.
  Accompaniment plan;
  plan.generation_options.bass_touch = 3;
  plan.bass_events = {note(0, 240, 60), note(480, 100, 60)};
  FretboardPlacement placement{{std::uint8_t{5}, std::uint8_t{2}}, 30};
  ASSERT_FALSE(plan.bass_events.empty());
  std::vector<PartEvent> bass = plan.bass_events;
  PreparedHandShifts shifts{{{{"s", 7}, 87}}, "s", {7, 8}};
  touch::apply_touch_to_events(song, 0, bass, {}, 3, shifts);
  EXPECT_EQ(bass[0].length, 393u);
  EXPECT_EQ(bass[0].articulation, static_cast<std::uint8_t>(BassArticulation::Finger));
  // The same through apply_touch with the placement (validation of this
  // bare plan fails, but the events are changed all the same).
  (void)touch::apply_touch(song, plan, placement);
  EXPECT_EQ(plan.bass_events[0].length, 393u);
  // A placement that does not reach the successor leaves no room: the
  // length stays.
  plan.bass_events = {note(0, 240, 60), note(480, 100, 60)};
  (void)touch::apply_touch(song, plan, FretboardPlacement{{std::uint8_t{5}}, 30});
  EXPECT_EQ(plan.bass_events[0].length, 240u);
  // Locked bass: nothing happens and no validation runs.
  plan.generation_options.track_locks[kBassPlayer] = 1;
  EXPECT_TRUE(touch::apply_touch(song, plan, std::nullopt));
}

TEST(Touch, HandShiftIsRoundedUpFromTheExactProduct) {
  // Where ms x frets x tempo x ticks per quarter / 60000 is a whole number,
  // the shift is exactly that number; a tick rate taken first would round
  // one tick up. The note rings one quarter minus the shift.
  struct Case {
    std::uint16_t ticks_per_quarter;
    float tempo;
    std::uint16_t ms_per_fret;
    std::uint8_t from_fret;
    std::uint64_t rung;
  };
  for (const Case& c : {Case{96, 175.0f, 10, 6, 82}, Case{96, 175.0f, 25, 3, 82}, Case{480, 140.0f, 10, 6, 424},
                        Case{120, 140.0f, 25, 3, 106}, Case{192, 175.0f, 10, 6, 164}}) {
    SCOPED_TRACE(::testing::Message() << c.ticks_per_quarter << " tpq, " << c.tempo << " BPM, " << c.ms_per_fret
                                      << " ms from fret " << int{c.from_fret});
    const std::uint64_t length = 8u * c.ticks_per_quarter;
    sequencer::Song song = testing::chart(4, 4, c.ticks_per_quarter, length, {{"C", 0, length}});
    song.tempo_bpm = c.tempo;
    Accompaniment plan;
    plan.generation_options.bass_touch = 3;
    plan.bass_events = {note(0, 10, 60), note(c.ticks_per_quarter, 10, 60)};
    (void)touch::apply_touch(song, plan, FretboardPlacement{{c.from_fret, std::uint8_t{1}}, c.ms_per_fret});
    EXPECT_EQ(plan.bass_events[0].length, c.rung);
  }
}

}  // namespace
}  // namespace qz::arranger
