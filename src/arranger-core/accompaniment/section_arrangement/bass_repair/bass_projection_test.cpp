/*
 * Checks the bass projection operations from the simplest to the full re-projection: mapping
 * sources onto occurrences, finding metrical attacks, signatures and the search frontier,
 * candidate ranking, then project_canonical_bass with its gate and omission rules. The early tests
 * build their maps by hand, while the later ones share ProjectionFixture, which keeps one song,
 * map, note list and window for a whole test. Because project_canonical_bass changes the map in
 * place, consecutive calls on one fixture build on each other and their order matters. Errors are
 * compared by full message text, so a reworded message breaks these tests.
 */
#include "arranger-core/accompaniment/section_arrangement/bass_repair/bass_projection.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

#include "arranger-core/accompaniment/section_arrangement/bass_repair/test_fixtures.hpp"

namespace qz::arranger {
namespace {

using namespace bass_repair_testing;

SectionOccurrence occurrence(std::string step, std::string section, std::uint64_t start, std::uint16_t repeat = 0) {
  SectionOccurrence o;
  o.step_id = std::move(step);
  o.section_id = std::move(section);
  o.source_start = 0;
  o.source_end = 1920;
  o.performance_start = start;
  // Unsigned, so it wraps without harm for the start close to the 64-bit maximum that the overflow
  // case passes in.
  o.performance_end = start + 1920;
  o.repeat_index = repeat;
  return o;
}

TEST(BassProjection, MapsProjectedNotesOntoOccurrences) {
  SourceBassMap map;
  PartEvent a0 = bass_note(0, 40);
  a0.chord_id = "C";
  map["A"] = source_of({a0, bass_note(960, 43)});
  map["A"].projected[1].reset();  // omitted notes are not mapped
  map["B"] = source_of({bass_note(480, 45)});
  const std::vector<SectionOccurrence> occurrences{occurrence("s1", "A", 0), occurrence("s2", "B", 1920),
                                                   occurrence("s1", "A", 3840, 1)};
  auto written = bass_projection::map_source_bass(map, occurrences, true);
  ASSERT_TRUE(written) << message(written.error());
  ASSERT_EQ(written->size(), 3u);
  EXPECT_EQ((*written)[1].key, (BassNoteKey{"B", 0}));
  // A mapped start is the occurrence start plus the note's offset in its source: 1920 + 480 =
  // 2400.
  EXPECT_EQ((*written)[1].event.start, 2400u);
  EXPECT_EQ((*written)[2].event.section_id, "A");
  EXPECT_EQ((*written)[2].event.chord_id, "C");

  auto performed = bass_projection::map_source_bass(map, occurrences, false);
  ASSERT_TRUE(performed);
  // The number in the performed ids is the zero-based place of the occurrence in the list, here 2,
  // and not its repeat_index, which is 1. Two passes through the same step therefore get different
  // ids, while the chord id still ends in the source's own chord.
  EXPECT_EQ((*performed)[2].event.section_id, "performance-section:s1:2");
  EXPECT_EQ((*performed)[2].event.chord_id, "performance-chord:s1:2:C");
  EXPECT_EQ((*performed)[2].event.start, 3840u);

  auto missing = bass_projection::map_source_bass(map, std::vector{occurrence("s", "C", 0)}, true);
  ASSERT_FALSE(missing);
  EXPECT_EQ(message(missing.error()), "invalid generation options: occurrence has no source bass");
  // The start leaves room for 100 more ticks but the note of B lies at 480, so the sum would wrap.
  // The mapping has to report this instead of returning a small, wrapped tick.
  auto overflow = bass_projection::map_source_bass(
      map, std::vector{occurrence("s", "B", std::numeric_limits<std::uint64_t>::max() - 100)}, true);
  ASSERT_FALSE(overflow);
  EXPECT_EQ(message(overflow.error()), "invalid generation options: source bass mapping overflows");
}

TEST(BassProjection, MappingRefusesMoreThanTheSupportedNoteTotal) {
  SourceBassMap map;
  // The total is counted over the occurrences, not per source: 40000 written notes placed twice
  // make 80000 mapped ones.
  map["A"] = source_of(std::vector<PartEvent>(40000, bass_note(0, 40)));
  auto many =
      bass_projection::map_source_bass(map, std::vector{occurrence("s", "A", 0), occurrence("s", "A", 1920, 1)}, true);
  ASSERT_FALSE(many);
  EXPECT_EQ(message(many.error()),
            "invalid generation options: section arrangement exceeds the supported total note count");
}

TEST(BassProjection, MetricalAttacksFollowTheBeatOfTheMeter) {
  sequencer::Song song = testing::chart(6, 8, 480, 2880, {{"C", 0, 2880}});
  auto meter = bass_projection::song_meter_map(song);
  ASSERT_TRUE(meter);
  SourceBassMap map;
  // In 6/8 at 480 ticks per quarter the beat is an eighth, 240 ticks. Tick 240 is thus on the
  // beat, though it would be off a quarter-note grid, and 1560 is 6.5 eighths, halfway between two
  // beats. Both notes are unaccented ornaments, so only their place in the meter tells them apart.
  map["a"] = source_of(
      {bass_note(240, 40, BassNoteRole::PassingTone, 100, 0), bass_note(1560, 41, BassNoteRole::Approach, 100, 0)});
  const auto notes = mapped_once(map);
  auto metrical = bass_projection::collect_metrical_notes(*meter, notes);
  ASSERT_TRUE(metrical);
  EXPECT_EQ(*metrical, (MetricalAttacks{{"a", 0}}));
  EXPECT_FALSE(bass_projection::is_weak_ornament(map, *metrical, {"a", 0}));
  EXPECT_TRUE(bass_projection::is_weak_ornament(map, *metrical, {"a", 1}));
  // A note of a fixed source is not a weak ornament even off the beat.
  map["a"].repairable = false;
  EXPECT_FALSE(bass_projection::is_weak_ornament(map, *metrical, {"a", 1}));
  // Tick 5000 lies past the song's end at 2880, which is an error and not an unmetrical note.
  auto outside = bass_projection::collect_metrical_notes(*meter, {{{"a", 0}, bass_note(5000, 40)}});
  ASSERT_FALSE(outside);
  EXPECT_EQ(outside.error().kind(), AccompanimentErrorKind::InvalidGenerationOptions);
}

TEST(BassProjection, SignaturesRoundTripAndStatesAreNotPushedTwice) {
  SourceBassMap map;
  map["a"] = source_of({bass_note(0, 40), bass_note(480, 43)});
  map["b"] = source_of({bass_note(0, 45)});
  map["a"].projected[1].reset();
  map["b"].projected[0]->pitch = 33;
  map["b"].projected[0]->length = 300;
  const ProjectionSignature signature = bass_projection::snapshot_projection(map);
  // Entries run in map key order and then note order, without keys, so a signature fits only a map
  // with the same sources and note counts.
  EXPECT_EQ(signature, (ProjectionSignature{{1, 40, 480}, {kSignatureOmitted, 0, 0}, {1, 33, 300}}));
  SourceBassMap restored = map;
  // Resetting every projection to the written bass first makes the restore prove both directions:
  // it must drop the omitted note again and bring back the changed pitch and length.
  for (auto& [key, bass] : restored) bass.projected.assign(bass.written.begin(), bass.written.end());
  bass_projection::restore_projection(restored, signature);
  EXPECT_EQ(restored, map);

  std::vector<RepairState> frontier;
  VisitedSignatures visited;
  bass_projection::push_projection_state(map, 3, visited, frontier);
  // The same signature is already waiting, so the second push is ignored although its focus
  // differs, and the first focus, 3, stays.
  bass_projection::push_projection_state(map, 4, visited, frontier);
  ASSERT_EQ(frontier.size(), 1u);
  EXPECT_EQ(frontier[0].omitted, 1u);
  EXPECT_EQ(frontier[0].focus, 3u);
  EXPECT_EQ(frontier[0].cost, 100000u + 9000u + 12000u + 180u);
  frontier.clear();
  visited.insert(signature);
  bass_projection::push_projection_state(map, 3, visited, frontier);
  EXPECT_TRUE(frontier.empty());
}

TEST(BassProjection, CandidatesRankByPriorityThenSmallestOffset) {
  std::vector<RegisterCandidate> candidates{
      {kOctaveShiftPriority, 12}, {0, 2}, {0, -2}, {0, 1}, {0, -1}, {0, 0}, {kCurrentOffsetPriority, -12}, {3, -24},
      {kOctaveShiftPriority, -12}};
  bass_projection::sort_register_candidates(candidates);
  const std::vector<RegisterCandidate> expected{{0, 0},
                                                {0, -1},
                                                {0, 1},
                                                {0, -2},
                                                {0, 2},
                                                {3, -24},
                                                {kCurrentOffsetPriority, -12},
                                                {kOctaveShiftPriority, -12},
                                                {kOctaveShiftPriority, 12}};
  EXPECT_EQ(candidates, expected);

  // The walk yields every pitched projection of the class's nodes, with
  // its distance from the focus; the same note on two occurrences counts twice.
  SourceBassMap map;
  map["a"] = source_of({bass_note(0, 40), bass_note(480, 43)});
  const std::vector<BassNoteKey> keys{{"a", 0}, {"a", 1}};
  const std::vector<std::uint64_t> nodes{0, 1};
  PitchedProjections pitched;
  pitched[{"a", 0}] = {{2, 480, 28}, {9, 480, 52}};
  pitched[{"a", 1}] = {{3, 480, 43}};
  bass_projection::CandidateWalk walk{nodes, keys, &pitched, &map, 5, 0, 0};
  std::vector<RegisterCandidate> walked;
  while (auto c = bass_projection::next_projected_bass_event(walk)) walked.push_back(*c);
  // Priority is the distance between an entry's mapped index and the focus 5, and the offset is
  // its pitch minus the note's own. Index 2 at pitch 28 gives 5 - 2 = 3 and 28 - 40 = -12; index 9
  // at 52 gives 4 and 12. The walk does not sort, so the nearest entry, with priority 2, comes out
  // last.
  EXPECT_EQ(walked, (std::vector<RegisterCandidate>{{3, -12}, {4, 12}, {2, 0}}));
}

// One source "a" under one window that spans all its notes. The notes are mapped once in the
// constructor and are not refreshed when project changes the map, so they keep describing the
// starting state. Tests fill in pitched themselves; while it is empty, no register or gate change
// is offered.
struct ProjectionFixture {
  sequencer::Song song = song_of(3840);
  SourceBassMap map;
  std::vector<MappedBassNote> notes;
  std::vector<RepairWindow> windows;
  PitchedProjections pitched;

  explicit ProjectionFixture(std::vector<PartEvent> written, bool repairable = true) {
    map["a"] = source_of(std::move(written), repairable);
    notes = mapped_once(map);
    windows = {window_of(notes.size())};
  }

  Result<bool, AccompanimentError> project(const std::set<BassNoteKey>& omitted = {}, bool free = true,
                                           std::optional<RegisterPin> pin = std::nullopt) {
    return bass_projection::project_canonical_bass(song, map, notes, windows, pitched, omitted, 0, free, pin);
  }
};

TEST(BassProjection, ReprojectionFollowsThePitchedProjections) {
  ProjectionFixture f({bass_note(0, 40), bass_note(480, 52, BassNoteRole::Octave), bass_note(960, 45)});
  EXPECT_EQ(f.project(), false);  // nothing offered: every note keeps its offset
  // Pitch 28 is 40 - 12, exactly the lowest repair pitch, and 450 uses up the whole gate budget of
  // a 480-tick note.
  f.pitched[{"a", 0}] = {{0, 450, 28}};
  auto moved = f.project();
  ASSERT_TRUE(moved) << message(moved.error());
  EXPECT_TRUE(*moved);
  // The octave pair moves together, and the length follows the projection.
  EXPECT_EQ(f.map["a"].projected[0]->pitch, 28);
  EXPECT_EQ(f.map["a"].projected[0]->length, 450u);
  EXPECT_EQ(f.map["a"].projected[1]->pitch, 40);
  EXPECT_EQ(f.map["a"].projected[2]->pitch, 45);

  // Without free registers nothing moves.
  ProjectionFixture fixed({bass_note(0, 40), bass_note(480, 52, BassNoteRole::Octave)});
  fixed.pitched[{"a", 0}] = {{0, 480, 28}};
  EXPECT_EQ(fixed.project({}, false), false);
  EXPECT_EQ(fixed.map["a"].projected[0]->pitch, 40);
  // A pin outside the register range leaves the class no offset.
  EXPECT_EQ(fixed.project({}, true, RegisterPin{{"a", 1}, 12}), false);
  // Pinned at 12, note 1 would reach 52 + 12 = 64, above the highest repair pitch 55. At -12 it
  // lands on 40 and its octave partner on 28, both in range.
  EXPECT_EQ(fixed.project({}, true, RegisterPin{{"a", 1}, -12}), true);
  EXPECT_EQ(fixed.map["a"].projected[1]->pitch, 40);
  // A fixed source never moves.
  ProjectionFixture locked({bass_note(0, 40), bass_note(480, 45)}, false);
  locked.pitched[{"a", 0}] = {{0, 480, 28}};
  EXPECT_EQ(locked.project(), false);
  EXPECT_EQ(locked.map["a"].projected[0]->pitch, 40);
  // No windows, no nodes, no change.
  locked.windows.clear();
  EXPECT_EQ(locked.project(), false);
}

TEST(BassProjection, GateBudgetAndOmissionsAreChecked) {
  // 120 BPM, 480 ticks per quarter: 30 ticks of gate budget.
  for (const auto& [length, ok] : std::vector<std::pair<std::uint64_t, bool>>{{450, true}, {449, false}}) {
    ProjectionFixture f({bass_note(0, 40), bass_note(480, 45)});
    // The pitch stays at 40, so a true result can only come from the changed length.
    f.pitched[{"a", 0}] = {{0, length, 40}};
    auto r = f.project();
    if (ok) {
      ASSERT_TRUE(r);
      EXPECT_TRUE(*r);
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(message(r.error()),
                "invalid generation options: source a note 0 would exceed its original active-clock gate budget");
    }
  }
  {
    ProjectionFixture f({bass_note(0, 40), bass_note(480, 45, BassNoteRole::Root, 41)});
    f.pitched[{"a", 1}] = {{1, 20, 45}};
    EXPECT_FALSE(f.project());  // 20 is below half of 41
    // For a gate of 41 the 30-tick budget alone would allow 11, but half the gate, rounded up to
    // 21, is the higher floor. Testing the Result itself only asks whether there was an error, not
    // which bool it holds.
    f.pitched[{"a", 1}] = {{1, 21, 45}};
    EXPECT_TRUE(f.project());
  }
  {
    ProjectionFixture f({bass_note(0, 40), bass_note(240, 42, BassNoteRole::PassingTone, 240, 0), bass_note(480, 43),
                         bass_note(960, 45, BassNoteRole::PassingTone, 480, 0)});
    // Note 1 is an unaccented passing tone at tick 240, between two beats, so it may be dropped;
    // its slot in projected is emptied but stays, which keeps the later note indexes valid.
    auto dropped = f.project({{"a", 1}});
    ASSERT_TRUE(dropped) << message(dropped.error());
    EXPECT_TRUE(*dropped);
    EXPECT_FALSE(f.map["a"].projected[1]);
    auto metrical = f.project({{"a", 3}});  // on the beat
    ASSERT_FALSE(metrical);
    EXPECT_EQ(message(metrical.error()),
              "invalid generation options: canonical repair attempted to omit a required or metrical bass attack");
    // The earlier call dropped this note, so it is put back before its accent is set. The written
    // note stays unaccented, which shows that the check also looks at the current projection.
    f.map["a"].projected[1] = f.map["a"].written[1];
    f.map["a"].projected[1]->accent = 1;  // the projection made it required
    auto required = f.project({{"a", 1}});
    ASSERT_FALSE(required);
    EXPECT_EQ(message(required.error()),
              "invalid generation options: canonical repair attempted to omit a required note");
  }
}

}  // namespace
}  // namespace qz::arranger
