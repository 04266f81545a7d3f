/*
 * Checks the three admission judgements on small hand-built bass maps: how notes fall into
 * technique groups, which projected steps pass the contour rules, and the exact wording of the
 * change notices. Notes refer to their source through a key of source name and note index, so each
 * test fills the map and the note list to match. The expected groups and changes hold positions in
 * the note list, not the note indices of the keys.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/admission_model.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;

// Takes the event by value, so the caller's note keeps its articulation.
PartEvent picked(PartEvent e) {
  e.articulation = static_cast<std::uint8_t>(BassArticulation::Pick);
  return e;
}

// A quarter lasts 500 ms here, so one millisecond is 0.96 ticks; the tick thresholds in the notice
// test depend on this tempo and resolution.
sequencer::Song song_120() {
  sequencer::Song song;
  song.tempo_bpm = 120.0f;
  song.ticks_per_quarter = 480;
  song.length_ticks = 7680;
  return song;
}

TEST(AdmissionModel, GroupsByTechnique) {
  {
    // Finger, Finger, Acoustic, Finger: acoustic notes never break a run.
    SourceBassMap map;
    map["f"] = source_of({bass_note(0, 40), bass_note(480, 43), bass_note(1440, 45)});
    map["g"] = source_of({bass_note(960, 36)}, true, BassKind::Acoustic);
    std::vector<MappedBassNote> notes{{{"f", 0}, map["f"].written[0]},
                                      {{"f", 1}, map["f"].written[1]},
                                      {{"g", 0}, map["g"].written[0]},
                                      {{"f", 2}, map["f"].written[2]}};
    const auto grouping = admission_model::group_by_technique(notes, map);
    // The acoustic note at position 2 gets its own group, while position 3 rejoins the finger run
    // opened by 0 and 1. Groups are listed in the order they were opened, which puts Finger first.
    const std::vector<TechniqueGroup> expected{{BassKind::Finger, {0, 1, 3}}, {BassKind::Acoustic, {2}}};
    EXPECT_EQ(grouping.groups, expected);
    EXPECT_TRUE(grouping.changes.empty());
  }
  {
    // Per-note technique: every alternation between pick and finger opens a
    // group; without the flag the same notes are one finger group. Synth
    // notes, silent notes and rests belong to no group.
    SourceBassMap map;
    map["f"] =
        source_of({bass_note(0, 40), picked(bass_note(480, 43)), picked(bass_note(960, 45)), bass_note(1440, 40)});
    map["f"].per_note_technique = true;
    map["s"] = source_of({bass_note(200, 40)}, true, BassKind::Synth);
    // The expected positions 0 to 3 rely on the four notes of "f" being listed ahead of the synth
    // note, even though that one starts at tick 200.
    auto notes = mapped_once(map);
    PartEvent silent = bass_note(1500, 40);
    silent.velocity = 0;
    PartEvent rest = bass_note(1600, 40);
    rest.pitch.reset();
    // The source "f" is in the map, so these two notes are dropped for their velocity and missing
    // pitch and not for an unknown source. Index 9 lies past the written notes, which does no harm
    // because grouping never looks up the written event.
    notes.push_back({{"f", 9}, silent});
    notes.push_back({{"f", 9}, rest});
    const auto grouping = admission_model::group_by_technique(notes, map);
    const std::vector<TechniqueGroup> expected{
        {BassKind::Finger, {0}}, {BassKind::Pick, {1, 2}}, {BassKind::Finger, {3}}};
    EXPECT_EQ(grouping.groups, expected);
    // Each pair joins the last note of one run to the first of the next: 0 to 1 enters the picked
    // run, 2 to 3 leaves it.
    EXPECT_EQ(grouping.changes, (std::vector<TechniqueChange>{{0, 1}, {2, 3}}));
    map["f"].per_note_technique = false;
    const auto plain = admission_model::group_by_technique(notes, map);
    EXPECT_EQ(plain.groups, (std::vector<TechniqueGroup>{{BassKind::Finger, {0, 1, 2, 3}}}));
    EXPECT_TRUE(plain.changes.empty());
  }
  EXPECT_TRUE(admission_model::group_by_technique({}, {}).groups.empty());
}

// Each case gives two or three written notes and the pitches they are projected to; the roles that
// select a rule sit on the written notes.
TEST(AdmissionModel, ContourRules) {
  struct Case {
    std::string name;
    std::vector<PartEvent> written;
    std::vector<std::optional<std::uint8_t>> projected;  // none: omitted
    bool keeps;
  };
  const auto O = BassNoteRole::Octave;
  const auto A = BassNoteRole::Approach;
  const auto P = BassNoteRole::PassingTone;
  // The cases sit close to the limits. An approach step of 2 (39 to 41) passes and 3 (39 to 42)
  // fails; a passing step of -7 (40 to 33) passes and 8 (40 to 48) fails. In the last case the
  // approach note itself is omitted, so 40 to 52 is judged directly and no rule applies to it.
  const std::vector<Case> cases{
      {"octave repeated", {bass_note(0, 36, O), bass_note(480, 48)}, {33, 45}, true},
      {"octave turned down", {bass_note(0, 36, O), bass_note(480, 48)}, {36, 36 - 12}, false},
      {"octave flattened", {bass_note(0, 36), bass_note(480, 48, O)}, {36, 36}, false},
      {"ninth is not an octave", {bass_note(0, 36, O), bass_note(480, 50)}, {36, 38}, true},
      {"approach widened", {bass_note(0, 39, A), bass_note(480, 40)}, {39, 42}, false},
      {"approach kept", {bass_note(0, 39, A), bass_note(480, 40)}, {39, 41}, true},
      {"passing motion bounded", {bass_note(0, 40, P), bass_note(480, 45)}, {40, 33}, true},
      {"passing motion grown", {bass_note(0, 40), bass_note(480, 45, P)}, {40, 48}, false},
      {"omitted note is skipped",
       {bass_note(0, 40), bass_note(240, 41, A), bass_note(480, 45)},
       {40, std::nullopt, 52},
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SourceBassMap map;
    map["a"] = source_of(c.written);
    // Writing through projected[i] requires source_of to have filled every projected entry; only
    // an omitted note is then reset.
    for (std::size_t i = 0; i < c.projected.size(); ++i) {
      if (c.projected[i]) {
        map["a"].projected[i]->pitch = c.projected[i];
      } else {
        map["a"].projected[i].reset();
      }
    }
    std::vector<MappedBassNote> notes;
    // The events here are the written ones, but the contour check uses just the key of each note
    // and reads both pitches from the map.
    for (std::uint64_t i = 0; i < c.written.size(); ++i) notes.push_back({{"a", i}, c.written[i]});
    const std::vector<RepairWindow> windows{window_of(notes.size())};
    EXPECT_EQ(admission_model::keeps_source_contour(map, notes, std::span<const RepairWindow>(windows)), c.keeps);
  }
  // With no windows there is nothing to violate, so the answer is true. This call also
  // instantiates the template for TechniqueGroup, where the cases use RepairWindow.
  EXPECT_TRUE(admission_model::keeps_source_contour(SourceBassMap{}, {}, std::span<const TechniqueGroup>{}));
}

// Compares whole strings, so any change of wording or punctuation in the notices shows up here.
TEST(AdmissionModel, TechniqueChangeNotices) {
  // 120 BPM, 480 ticks per quarter: ticks(30) = 29, ticks(46) = 45.
  const auto song = song_120();
  // Attacks at 0, 45 and 89 put 45 ticks before the first change and 44 before the second, one on
  // each side of the 45 needed to cross two strings.
  std::vector<MappedBassNote> notes{{{"a", 0}, bass_note(0, 40, BassNoteRole::Root, 40)},
                                    {{"b", 0}, bass_note(45, 45, BassNoteRole::Root, 44)},
                                    {{"b", 1}, bass_note(89, 45, BassNoteRole::Root, 44)}};
  FingeringCandidate f1{1, 1, 0, 40, 1, 12, 10};  // fretted, string 1, fret 12
  FingeringCandidate f3{1, 1, 0, 45, 3, 12, 10};  // string 3, fret 12
  // Keys are positions in notes. Both changes cross between strings 1 and 3 at fret 12, so only
  // the attack spacing separates them.
  BassFretting fretting{{0, f1}, {1, f3}, {2, f1}};
  const std::vector<TechniqueChange> changes{{0, 1}, {1, 2}};
  EXPECT_EQ(admission_model::explain_attack_spacing(changes, notes, fretting, song),
            (std::vector<std::string>{
                "Electric bass technique change a \u2192 b at tick 45: attack spacing fits the base policy; the "
                "selected fretting transition fits. Switching between finger and pick is not yet modeled.",
                // 44 ticks across two strings is short of 45; the fretted note
                // sounds up to the next attack, so the free time is 0 and the
                // equal frets still fit.
                "Electric bass technique change b \u2192 b at tick 89: attack spacing remains unverified; the "
                "selected fretting transition fits. Switching between finger and pick is not yet modeled."}));
  // A one-fret shift now needs 18 ticks, and the second change has 0 free, so its transition no
  // longer fits. Erasing entry 0 takes away the fretting of the first change, which turns both of
  // its judgements to unverified although its timing is the same.
  fretting[2].fret = 11;
  fretting.erase(0);
  const auto notices = admission_model::explain_attack_spacing(changes, notes, fretting, song);
  EXPECT_EQ(notices[0],
            "Electric bass technique change a \u2192 b at tick 45: attack spacing remains unverified; the fretting "
            "transition remains unverified. Switching between finger and pick is not yet modeled.");
  EXPECT_EQ(notices[1],
            "Electric bass technique change b \u2192 b at tick 89: attack spacing remains unverified; the fretting "
            "transition remains unverified. Switching between finger and pick is not yet modeled.");
}

}  // namespace
}  // namespace qz::arranger
