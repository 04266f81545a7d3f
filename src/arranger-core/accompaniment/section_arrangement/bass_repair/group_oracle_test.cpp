/*
 * Drives the group oracle on small hand-built windows and pins down exact ticks, pitches and
 * message text. The cases build a source map and map its notes, then either run a window admission
 * or feed the projection a hand-written outcome, which tests the gate arithmetic apart from the
 * fingering search. Notes are addressed both by source key with note index and by position in the
 * mapped list, and the expected values check that the two stay in step. At 120 BPM and 480 ticks
 * per quarter, one millisecond is 0.96 ticks.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/group_oracle.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;

// The projected gate is compared with the mapped event, not with the written note: note 1 is
// written with 480 ticks but mapped with 300, and the projection has to hand back 300.
TEST(GroupOracle, PlayableWindowIsAdmittedAsWrittenWithItsOwnGates) {
  const auto song = song_of(1920);
  SourceBassMap map;
  map["a"] = source_of({bass_note(0, 36), bass_note(480, 43), bass_note(960, 45), bass_note(1440, 40)});
  auto notes = mapped_once(map);
  notes[1].event.length = 300;  // a projection shorter than written
  const RepairWindow window = window_of(notes.size());
  const WindowAdmission admission = group_oracle::group_bass_candidates(song, window, notes, map, {}, true);
  EXPECT_TRUE(admission.admitted_as_written);
  EXPECT_FALSE(admission.first_failed);
  EXPECT_FALSE(admission.relaxed_failed);
  EXPECT_FALSE(admission.message);
  ASSERT_TRUE(admission.outcome);
  EXPECT_EQ(admission.outcome->solved.size(), 4u);
  EXPECT_TRUE(admission.outcome->left_out.empty());
  // The flag is true here; the two projection tests further down pass false and expect shortened
  // gates.
  const PitchedGroups groups = group_oracle::project_pitched_groups(song, window, admission.events, *admission.outcome,
                                                                    notes, map, admission.admitted_as_written);
  ASSERT_EQ(groups.projections.size(), 4u);
  EXPECT_EQ(groups.projections[1], (PitchedProjection{{"a", 1}, 1, 300, 43}));
  EXPECT_EQ(groups.projections[3], (PitchedProjection{{"a", 3}, 3, 480, 40}));
  EXPECT_EQ(groups.fretting.size(), 4u);
  EXPECT_TRUE(groups.omission_candidates.empty());
  EXPECT_TRUE(groups.fixed_sources.empty());

  // A synth window has no physical admission.
  map["a"].kind = BassKind::Synth;
  // Window and source both turn synth. An empty outcome is no failure in this case, so a caller
  // has to test the outcome itself before using it, even when admitted_as_written is true.
  const WindowAdmission synth =
      group_oracle::group_bass_candidates(song, window_of(notes.size(), BassKind::Synth), notes, map, {}, false);
  EXPECT_TRUE(synth.admitted_as_written);
  EXPECT_FALSE(synth.outcome);
}

// Pitch 60 lies above the range's top note, 55, and its source is fixed, so the relaxed attempt
// fails at the same note as the first. The failure comes back as flags, indices and a message,
// with neither outcome nor events.
TEST(GroupOracle, UnplayableNoteIsReportedWithItsContext) {
  const auto song = song_of(1920);
  SourceBassMap map;
  map["a"] = source_of({bass_note(0, 36), bass_note(480, 60), bass_note(960, 45)}, false);
  const auto notes = mapped_once(map);
  const WindowAdmission admission =
      group_oracle::group_bass_candidates(song, window_of(notes.size()), notes, map, {}, true);
  EXPECT_FALSE(admission.admitted_as_written);
  EXPECT_TRUE(admission.first_failed);
  EXPECT_EQ(admission.first_failing, 1u);
  EXPECT_TRUE(admission.relaxed_failed);
  EXPECT_EQ(admission.relaxed_failing, 1u);
  EXPECT_FALSE(admission.outcome);
  EXPECT_TRUE(admission.events.empty());
  // A context entry reads source:note@start, written pitch->mapped pitch, gates, role and accent,
  // with a star before the failing note. The full text is compared, so a change to the admission's
  // wording breaks this test too.
  EXPECT_EQ(admission.message,
            "Finger at mapped note 1: catalog Finger bass (Fingerstyle) is not reachable: bass event 1 must be a "
            "pitched note in MIDI range 28..=55; a:0@0 Some(36)->Some(36)/gate480(480)/Root/accenttrue; "
            "*a:1@480 Some(60)->Some(60)/gate480(480)/Root/accenttrue; "
            "a:2@960 Some(45)->Some(45)/gate480(480)/Root/accenttrue");
}

// Index 2 has fewer than five notes before it, so the range starts at 0 and its eleven notes end
// with index 10. For index 9 it starts at 9 - 5 = 4 and would reach 15, but is cut to the 14 notes
// there are; the second number is one past the last note.
TEST(GroupOracle, ContextShowsElevenNotesAroundTheNote) {
  SourceBassMap map;
  std::vector<PartEvent> written;
  for (std::uint64_t i = 0; i < 14; ++i) written.push_back(bass_note(i * 480, 40, BassNoteRole::Root, 480, 0));
  map["s"] = source_of(written);
  auto notes = mapped_once(map);
  // Clearing the mapped pitch leaves the written one in the map, hence Some(40)->None in the
  // context.
  notes[2].event.pitch.reset();
  const std::string context = group_oracle::describe_note_context(notes, map, 2);
  EXPECT_EQ(context.substr(0, 48), "s:0@0 Some(40)->Some(40)/gate480(480)/Root/accen");
  EXPECT_NE(context.find("; *s:2@960 Some(40)->None/gate480(480)/Root/accentfalse; "), std::string::npos);
  EXPECT_NE(context.find("s:10@4800"), std::string::npos);
  EXPECT_EQ(context.find("s:11@"), std::string::npos);
  EXPECT_EQ(group_oracle::collect_group_window(notes, 9), (std::pair<std::size_t, std::size_t>{4, 14}));
}

TEST(GroupOracle, AdmissionEventsTakeTheWindowTechnique) {
  SourceBassMap map;
  PartEvent picked = bass_note(0, 40);
  picked.articulation = static_cast<std::uint8_t>(BassArticulation::Pick);
  PartEvent muted = bass_note(0, 40);
  muted.articulation = static_cast<std::uint8_t>(BassArticulation::PalmMute);
  map["r"] = source_of({picked, muted});
  map["x"] = source_of({muted}, false);
  // Mapped order is r's two notes, then x's: index 0 is the picked note, 1 the muted one and 2 the
  // muted note of the fixed source.
  const auto notes = mapped_once(map);
  auto articulation = [&](std::size_t i, BassKind kind) {
    return static_cast<BassArticulation>(group_oracle::admission_event_for_kind(notes[i], kind, map).articulation);
  };
  EXPECT_EQ(articulation(1, BassKind::Pick), BassArticulation::Pick);
  EXPECT_EQ(articulation(0, BassKind::Acoustic), BassArticulation::Finger);
  EXPECT_EQ(articulation(0, BassKind::Finger), BassArticulation::Pick);
  EXPECT_EQ(articulation(1, BassKind::Acoustic), BassArticulation::PalmMute);
  EXPECT_EQ(articulation(2, BassKind::Finger), BassArticulation::Finger);  // fixed notes play finger
}

TEST(GroupOracle, RelaxedEventsShortenRepairableNotesWithinTheirBudget) {
  // 120 BPM, 480 ticks per quarter: 32 ms is 30 ticks.
  const auto song = song_of(1920);
  SourceBassMap map;
  // 32 ms is 30.72 ticks, rounded down to 30. The lengths reach both bounds: 480 loses the full
  // 30, 40 would fall to 10 but stops at its half, 20, and 100 ends at 70, still above its half of
  // 50.
  map["r"] = source_of({bass_note(0, 40, BassNoteRole::Root, 480, 0), bass_note(480, 43, BassNoteRole::Root, 40, 0),
                        bass_note(600, 45, BassNoteRole::PassingTone, 100, 0)});
  map["x"] = source_of({bass_note(960, 40, BassNoteRole::Root, 200, 0)}, false);
  const auto notes = mapped_once(map);
  const RepairWindow window = window_of(notes.size());
  std::vector<PartEvent> events;
  for (const MappedBassNote& n : notes) events.push_back(n.event);
  // Note 2 of r is not listed, so it stays unaccented in the reference pass. The second call
  // passes an empty set and still expects accents, because the set restricts them in the reference
  // pass alone.
  const MetricalAttacks metrical{{"r", 0}, {"r", 1}, {"x", 0}};
  const auto reference = group_oracle::relax_window_events(song, window, notes, map, metrical, true, events);
  EXPECT_EQ(reference[0].length, 450u);
  EXPECT_EQ(reference[1].length, 20u);
  EXPECT_EQ(reference[2].length, 70u);
  EXPECT_EQ(reference[3].length, 200u);  // fixed notes keep their gates
  EXPECT_EQ(reference[0].accent, 1);
  EXPECT_EQ(reference[2].accent, 0);  // off the beat in the reference pass
  EXPECT_EQ(reference[3].accent, 1);
  const auto actual = group_oracle::relax_window_events(song, window, notes, map, {}, false, events);
  for (const PartEvent& e : actual) EXPECT_EQ(e.accent, 1);
}

// A shift is measured between neighbours in the solved list: a:2 is left out, so a:1 pays for the
// move to b:0, across the border between sources. Four positions take 72 ms, or 69.12 ticks,
// rounded up to 70; the gap from 480 to 500 covers 20 and the gate gives up the other 50.
TEST(GroupOracle, ProjectionShortensForHandShiftsAndNamesLeftOutNotes) {
  // 120 BPM, 480 ticks per quarter: 4 frets at 18 ms take 70 ticks.
  const auto song = song_of(1920);
  SourceBassMap map;
  map["a"] = source_of({bass_note(0, 36), bass_note(500, 43), bass_note(900, 40, BassNoteRole::PassingTone)});
  map["b"] = source_of({bass_note(1000, 41), bass_note(1500, 45)}, false);
  const auto notes = mapped_once(map);
  const RepairWindow window = window_of(notes.size());
  WindowOutcome outcome;
  // The positions jump from 1 to 3 over the left-out note, while the events below hold one entry
  // per solved note, so events[2] belongs to position 3.
  outcome.solved = {
      {0, 0, {1, 1, 0, 36, 1, 8, 8}}, {1, 500, {1, 1, 0, 43, 2, 4, 4}}, {3, 1000, {0, 0, 0, 41, 3, 0, 0}}};
  outcome.left_out = {2, 4};
  std::vector<PartEvent> events{notes[0].event, notes[1].event, notes[3].event};
  // The projection takes its pitch from the event, so 53 is expected although the fingering says
  // 41.
  events[2].pitch = 53;  // a fixed note moved
  const PitchedGroups groups = group_oracle::project_pitched_groups(song, window, events, outcome, notes, map, false);
  const std::vector<PitchedProjection> expected{
      {{"a", 0}, 0, 430, 36},  // 70 ticks of shift, 20 of them in the gap
      {{"a", 1}, 1, 430, 43},  // fret 4 to the open string: 70 ticks, gap 20
      {{"b", 0}, 3, 480, 53},  // the last solved note keeps its written gate
  };
  EXPECT_EQ(groups.projections, expected);
  EXPECT_EQ(groups.omission_candidates, (std::vector<BassNoteKey>{{"a", 2}}));
  // Source b is named twice, for its moved note 0 and its left-out note 1: the list is not reduced
  // to distinct names.
  EXPECT_EQ(groups.fixed_sources, (std::vector<std::string>{"b", "b"}));
  ASSERT_EQ(groups.fretting.size(), 3u);
  // Fretting is keyed by mapped index, so the third solved note is found under 3.
  EXPECT_EQ(groups.fretting[2].first, 3u);
}

TEST(GroupOracle, ProjectionShortensOnlyForTheHandPositionChangesOfTheFingering) {
  // 120 BPM, 480 ticks per quarter: one hand position at 18 ms is 17.28
  // ticks, 18 rounded up; the written gate budget is 30 ticks. Legato
  // notes leave no gap, so a shift comes out of the earlier note.
  const auto song = song_of(1920);
  SourceBassMap map;
  // The third note ends at 960 + 240 = 1200, which leaves 240 ticks before 1440; the first two
  // last right up to the next start.
  map["a"] = source_of(
      {bass_note(0, 35), bass_note(480, 38), bass_note(960, 40, BassNoteRole::Root, 240), bass_note(1440, 43)});
  const auto notes = mapped_once(map);
  const RepairWindow window = window_of(notes.size());
  WindowOutcome outcome;
  // {fretted, finger, pluck, pitch, string, fret, hand position}
  // All on the A string.
  outcome.solved = {{0, 0, {1, 1, 0, 35, 2, 2, 2}},    // fret 2, hand at 2
                    {1, 480, {1, 4, 0, 38, 2, 5, 2}},  // fret 5 under the same hand
                    {2, 960, {1, 4, 0, 40, 2, 7, 4}},  // fret 7: the hand moves by two
                    {3, 1440, {1, 1, 0, 43, 2, 10, 10}}};
  std::vector<PartEvent> events;
  for (const MappedBassNote& n : notes) events.push_back(n.event);
  const PitchedGroups groups = group_oracle::project_pitched_groups(song, window, events, outcome, notes, map, false);
  const std::vector<PitchedProjection> expected{
      // Three frets apart under one hand: no shift, the gate stays (counting
      // frets would cut 52 ticks, past the budget).
      {{"a", 0}, 0, 480, 35},
      {{"a", 1}, 1, 445, 38},  // two positions: 35 ticks
      {{"a", 2}, 2, 240, 40},  // six positions (104 ticks) fit in the 240-tick gap
      {{"a", 3}, 3, 480, 43},
  };
  EXPECT_EQ(groups.projections, expected);
}

}  // namespace
}  // namespace qz::arranger
