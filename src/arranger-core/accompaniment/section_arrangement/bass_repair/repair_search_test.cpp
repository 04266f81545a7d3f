/*
 * Exercises the canonical bass repair from both sides: whole searches that must leave a source map
 * alone, move a register or refuse with an account, and the two helpers that cut windows and order
 * the frontier. Each search test builds a one-chord song, a source bass map and a list of
 * occurrences, calls repair_canonical_bass, which edits the map in place, and then reads the map,
 * the notices, the fretting or the error text. Because the map is both input and output, tests
 * that expect no change copy it first and compare afterwards.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/repair_search.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;

// The source end and the performed length come from the same number. Two plays of one section
// share their step id and are told apart by their position and repeat index.
SectionOccurrence occurrence(std::string section, std::uint64_t start, std::uint64_t length, std::uint16_t repeat = 0) {
  SectionOccurrence o;
  // Copied before the next line moves the string away; in the other order the step id could come
  // out empty.
  o.step_id = section;
  o.section_id = std::move(section);
  o.source_end = length;
  o.performance_start = start;
  o.performance_end = start + length;
  o.repeat_index = repeat;
  return o;
}

// An empty map without occurrences is a success with an empty witness, not an error.
TEST(RepairSearch, NothingToRepair) {
  const auto song = song_of(3840);
  SourceBassMap empty;
  auto none = repair_search::repair_canonical_bass(song, {}, true, empty, true);
  ASSERT_TRUE(none) << message(none.error());
  EXPECT_TRUE(none->notices.empty());
  EXPECT_TRUE(none->fretting.empty());

  // Fixed sources only: no window, nothing preserved, nothing fingered.
  SourceBassMap fixed;
  // Pitch 60 lies above the 28..=55 range that the finger check names in a refusal further down,
  // yet the call succeeds: without a window no note is put to the oracle.
  fixed["A"] = source_of({bass_note(0, 40), bass_note(480, 60)}, false);
  const std::vector<SectionOccurrence> occurrences{occurrence("A", 0, 1920), occurrence("A", 1920, 1920, 1)};
  const SourceBassMap before = fixed;
  auto kept = repair_search::repair_canonical_bass(song, occurrences, true, fixed, true);
  ASSERT_TRUE(kept) << message(kept.error());
  EXPECT_TRUE(kept->notices.empty());
  EXPECT_TRUE(kept->fretting.empty());
  EXPECT_EQ(fixed, before);
}

TEST(RepairSearch, PlayableRepeatedSectionIsAdmittedUnchanged) {
  const auto song = song_of(5760);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 36), bass_note(480, 43), bass_note(960, 45), bass_note(1440, 40)});
  map["B"] = source_of({bass_note(0, 41), bass_note(960, 43)});
  const SourceBassMap before = map;
  const std::vector<SectionOccurrence> occurrences{occurrence("A", 0, 1920), occurrence("B", 1920, 1920),
                                                   occurrence("A", 3840, 1920, 1)};
  auto witness = repair_search::repair_canonical_bass(song, occurrences, false, map, true);
  ASSERT_TRUE(witness) << message(witness.error());
  EXPECT_EQ(map, before);
  EXPECT_TRUE(witness->notices.empty());
  // Section A plays on both sides of B, so its four notes are mapped twice: 4 + 2 + 4 = 10.
  EXPECT_EQ(witness->fretting.size(), 10u);  // every mapped note is fingered
}

TEST(RepairSearch, RegisterMoveRepairsALeapForEveryOccurrence) {
  // A fifteen-semitone leap is beyond the hand's leap; the maximum-clock
  // pass moves the low E up an octave (where the solver placed it), once
  // for both occurrences.
  const auto song = song_of(3840);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 28, BassNoteRole::Root, 400), bass_note(480, 43, BassNoteRole::Fifth, 400)});
  const std::vector<SectionOccurrence> occurrences{occurrence("A", 0, 1920), occurrence("A", 1920, 1920, 1)};
  auto witness = repair_search::repair_canonical_bass(song, occurrences, true, map, true);
  ASSERT_TRUE(witness) << message(witness.error());
  // 28 + 12 = 40, so the leap shrinks from 15 semitones to 3 and still rises, which keeps the
  // written contour. The move is stored once in the source, so both occurrences get it.
  EXPECT_EQ(map["A"].projected[0]->pitch, 40);
  EXPECT_EQ(map["A"].projected[1]->pitch, 43);
  EXPECT_EQ(witness->fretting.size(), 4u);

  // At the song's clock registers never move: the written leap has no witness.
  SourceBassMap native;
  // A fresh map is needed, because the call above already rewrote the first one to the playable
  // register.
  native["A"] = source_of({bass_note(0, 28, BassNoteRole::Root, 400), bass_note(480, 43, BassNoteRole::Fifth, 400)});
  auto refused = repair_search::repair_canonical_bass(song, occurrences, true, native, false);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), AccompanimentErrorKind::LockedAccompanimentIncompatible);
  // The song-clock pass accepts the projection the maximum-clock pass found.
  auto carried = repair_search::repair_canonical_bass(song, occurrences, true, map, false);
  ASSERT_TRUE(carried) << message(carried.error());
  // The moved pitch must survive a pass that may not move registers itself.
  EXPECT_EQ(map["A"].projected[0]->pitch, 40);
}

TEST(RepairSearch, AdmittedProjectionThatBreaksTheContourIsRefused) {
  // The written octave leap is played as a fifth: playable, but not the
  // written music.
  const auto song = song_of(1920);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 36, BassNoteRole::Octave), bass_note(480, 48)});
  // The projection is set by hand: written 36 to 48 is 12 semitones, projected 36 to 43 is 7. The
  // hand can play it without any move, so the refusal comes from the contour check and not from an
  // exhausted search.
  map["A"].projected[1]->pitch = 43;
  auto refused = repair_search::repair_canonical_bass(song, std::vector{occurrence("A", 0, 1920)}, true, map, true);
  ASSERT_FALSE(refused);
  EXPECT_EQ(message(refused.error()),
            "invalid generation options: common source bass witness changes the original musical contour");
}

TEST(RepairSearch, ExhaustedRepairIsRefusedWithItsAccount) {
  // A locked note above the bass range next to a repairable one: no move
  // can change the fixed note, so the frontier runs dry after one state.
  const auto song = song_of(1920);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 40)});
  map["B"] = source_of({bass_note(0, 60)}, false);
  const std::vector<SectionOccurrence> occurrences{occurrence("A", 0, 960), occurrence("B", 960, 960)};
  auto refused = repair_search::repair_canonical_bass(song, occurrences, true, map, true);
  ASSERT_FALSE(refused);
  // The whole text is compared, so a change to the limits or the wording shows up here. The
  // account ends with one entry per note of the window: source, note index and tick, the pitch on
  // both sides of the arrow, gate, role and accent. Here the star stands before the note the
  // oracle refused, mapped note 1.
  EXPECT_EQ(message(refused.error()),
            "locked accompaniment is incompatible: source-canonical bass admission has no common witness after 1 "
            "states (limit 128, frontier 32); Finger at mapped note 1: catalog Finger bass (Fingerstyle) is not "
            "reachable: bass event 1 must be a pitched note in MIDI range 28..=55; "
            "A:0@0 Some(40)->Some(40)/gate480(480)/Root/accenttrue; "
            "*B:0@960 Some(60)->Some(60)/gate480(480)/Root/accenttrue");
}

TEST(RepairSearch, RegisterMovesAroundAnUnplayableFixedNoteRunDry) {
  // A locked note five ticks after a repairable one can never be plucked in
  // time; the search tries every register of the notes around it and gives
  // up when no new state is left.
  const auto song = song_of(1920);
  SourceBassMap map;
  map["A"] = source_of({bass_note(0, 40), bass_note(480, 43, BassNoteRole::Root, 4), bass_note(1440, 45)});
  map["B"] = source_of({bass_note(0, 45, BassNoteRole::Root, 100)}, false);
  SectionOccurrence a = occurrence("A", 0, 1920);
  // This occurrence lies inside the span of A, so the starts run 0, 480, 485, 1440 and the locked
  // note is mapped note 2, the one named in the refusal. The second note of A lasts 4 ticks and
  // ends at 484, so the two do not overlap; only the gap between the attacks is too short.
  SectionOccurrence b = occurrence("B", 485, 100);
  const std::vector<SectionOccurrence> occurrences{a, b};
  auto refused = repair_search::repair_canonical_bass(song, occurrences, true, map, true);
  ASSERT_FALSE(refused);
  const std::string text = message(refused.error());
  // Six states stay far below the limit of 128, so the search ended for want of new states and not
  // on its budget. The oracle's detail after the note number is left out of the comparison.
  EXPECT_TRUE(
      text.starts_with("locked accompaniment is incompatible: source-canonical bass admission has no common "
                       "witness after 6 states (limit 128, frontier 32); Finger at mapped note 2: "))
      << text;
}

TEST(RepairSearch, WitnessNoticesNamePreservedSourcesThenTechniqueChanges) {
  const auto song = song_of(3840);
  SourceBassMap map;
  std::vector<SectionOccurrence> occurrences;
  std::uint64_t start = 0;
  // f1 stands alone before r1 and serves as its seam, so it gets no notice. The run f2, f3, f4 is
  // longer than one seam note, so all three are named.
  for (const char* key : {"f1", "r1", "f2", "f3", "f4", "r2"}) {
    const bool fixed = key[0] == 'f';
    map[key] = source_of({bass_note(0, fixed ? 40 : 43)}, !fixed);
    occurrences.push_back(occurrence(key, start, 480));
    start += 480;
  }
  // A sampled finger source that picks its second note.
  map["t"] = source_of({bass_note(0, 45), bass_note(480, 40)});
  map["t"].per_note_technique = true;
  map["t"].written[1].articulation = static_cast<std::uint8_t>(BassArticulation::Pick);
  // source_of copied the notes before the articulation changed, so the pick has to be copied into
  // the projection as well for the two to agree.
  map["t"].projected[1] = map["t"].written[1];
  occurrences.push_back(occurrence("t", start, 960));
  auto witness = repair_search::repair_canonical_bass(song, occurrences, true, map, true);
  ASSERT_TRUE(witness) << message(witness.error());
  const std::string preserved =
      ": legacy/locked internal performance is preserved; the new maximum-tempo proof covers new notes and their "
      "immediate fixed seam attacks only.";
  ASSERT_EQ(witness->notices.size(), 4u);
  EXPECT_EQ(witness->notices[0], "Bass source f2" + preserved);
  EXPECT_EQ(witness->notices[1], "Bass source f3" + preserved);
  EXPECT_EQ(witness->notices[2], "Bass source f4" + preserved);
  // Six sources of 480 ticks put t at 2880, and its picked second note starts 480 later, at 3360.
  // Both names are t because the change happens inside one source.
  EXPECT_TRUE(witness->notices[3].starts_with("Electric bass technique change t \u2192 t at tick 3360: "))
      << witness->notices[3];
}

TEST(RepairSearch, WindowsKeepOneFixedSeamOnEachSide) {
  SourceBassMap map;
  map["f1"] = source_of({bass_note(0, 40)}, false);
  map["r1"] = source_of({bass_note(0, 41)});
  map["f2"] = source_of({bass_note(0, 42)}, false);
  map["f3"] = source_of({bass_note(0, 43)}, false);
  map["f4"] = source_of({bass_note(0, 44)}, false);
  map["r2"] = source_of({bass_note(0, 45)});
  map["f5"] = source_of({bass_note(0, 46)}, false);
  std::vector<MappedBassNote> notes;
  std::uint64_t start = 0;
  for (const char* key : {"f1", "r1", "f2", "f3", "f4", "r2", "f5", "r1"}) {
    // The mapped pitch is 40 throughout; whether a note is repairable is found through its key in
    // the map.
    notes.push_back({{key, 0}, bass_note(start, 40)});
    start += 480;
  }
  const std::vector<TechniqueGroup> groups{{BassKind::Finger, {0, 1, 2, 3, 4, 5, 6, 7}},
                                           {BassKind::Pick, {2, 3}}};  // no repairable note: no window
  std::set<std::string> preserved;
  const auto windows = repair_search::build_repair_windows(groups, notes, map, preserved);
  // The indices stand for f1 r1 f2 f3 f4 r2 f5 r1. The first window is r1 with the seams f1 and
  // f2; the second opens with the seam f4 and runs through r2, f5 and the second r1. f3 at index 3
  // touches no repairable note and is in neither.
  const std::vector<RepairWindow> expected{{BassKind::Finger, {0, 1, 2}}, {BassKind::Finger, {4, 5, 6, 7}}};
  EXPECT_EQ(windows, expected);  // a single fixed note between repairable notes stays inside
  // f2 and f4 are listed although each also serves as a seam, since the whole run is recorded; the
  // lone f1 and f5 are not.
  EXPECT_EQ(preserved, (std::set<std::string>{"f2", "f3", "f4"}));
}

TEST(RepairSearch, FrontierOrderPutsTheBestLast) {
  // The members are signature, omitted notes, focus and cost. The first state has the largest
  // focus and no cost, yet must end up worst, because its one omitted note outweighs both.
  std::vector<RepairState> frontier{
      {{}, 1, 9, 0}, {{}, 0, 2, 50}, {{}, 0, 3, 90}, {{}, 0, 3, 10}, {{}, 0, 3, 10},
  };
  // These two states tie on every sort key, so only distinct signatures can show that their order
  // was kept.
  frontier[3].signature = {{1, 1, 1}};
  frontier[4].signature = {{1, 2, 2}};
  repair_search::order_frontier(frontier);
  EXPECT_EQ(frontier.back().signature, (ProjectionSignature{{1, 2, 2}}));  // pushed later, kept later
  EXPECT_EQ(frontier[3].signature, (ProjectionSignature{{1, 1, 1}}));
  EXPECT_EQ(frontier[2].cost, 90u);
  EXPECT_EQ(frontier[1].focus, 2u);
  EXPECT_EQ(frontier[0].omitted, 1u);
  std::vector<RepairState> many(40);
  for (std::uint64_t i = 0; i < many.size(); ++i) many[i].cost = i;
  repair_search::order_frontier(many);
  ASSERT_EQ(many.size(), 32u);
  // Costs run from 0 to 39 with all else equal. The eight dearest, 32 to 39, are dropped, which
  // leaves 31 at the front and 0 at the back.
  EXPECT_EQ(many.back().cost, 0u);
  EXPECT_EQ(many.front().cost, 31u);
}

}  // namespace
}  // namespace qz::arranger
