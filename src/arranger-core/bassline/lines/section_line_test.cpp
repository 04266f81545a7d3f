/*
 * Checks the pattern table and the section line on charts small enough to work out by hand. The
 * helpers fix the clock at a known tempo, so step counts and times follow from tempo, density and
 * chord length. Some tests go through the whole section path, others call chord_line directly to
 * see one chord without sorting or re-voicing.
 */
#include "arranger-core/bassline/lines/section_line.hpp"

#include <gtest/gtest.h>

namespace qz::arranger {
namespace {

// Overrides the row's own tempo, and gives the neutral row a clock it would not have.
BassLineConfig pattern(std::uint8_t number, float tempo = 120.0f) {
  BassLineConfig config = bass_score::catalog_bass_pattern(number);
  config.clock_kind = 1;
  config.tempo = tempo;
  return config;
}

// The section carries kind 1 so that a test can tell it was copied to the notes.
BassChordChart one_section(std::vector<TimedChord> chords) {
  return BassChordChart{{SectionChords{std::move(chords), "Verse", 0, 8, 1}}, {}};
}

std::vector<BassNoteRole> roles(const BassLine& line) {
  std::vector<BassNoteRole> out;
  for (const BassLineNote& n : line.notes) out.push_back(n.role);
  return out;
}

using R = BassNoteRole;

// The neutral values are spelled out because callers with an unknown number depend on them. The
// metal row stands for the rows with a tempo and another tuning.
TEST(BassPatternTable, UnknownNumbersGiveTheNeutralRow) {
  const BassLineConfig neutral = bass_score::catalog_bass_pattern(99);
  EXPECT_EQ(neutral.step_limit, 32u);
  EXPECT_EQ(neutral.beat_density, 1);
  EXPECT_FLOAT_EQ(neutral.level, 0.85f);
  EXPECT_EQ(neutral.clock_kind, 0u);
  EXPECT_EQ(neutral.highest_fret, 12);
  const BassLineConfig metal = bass_score::catalog_bass_pattern(4);
  EXPECT_EQ(metal.tuning, Tuning::five_string());
  EXPECT_EQ(metal.clock_kind, 1u);
  EXPECT_FLOAT_EQ(metal.tempo, 150.0f);
  EXPECT_EQ(metal.string_cost, 1);
  EXPECT_EQ(metal.open_strings, 1);
  EXPECT_EQ(bass_score::catalog_bass_pattern(2).highest_fret, 14);
  EXPECT_EQ(bass_score::bass_pattern_table().size(), 8u);
}

// 120 BPM at density 2 gives 4 steps a second, so 2 seconds run through the four rows twice. Pitch
// classes 9 and 4 are A and its fifth, E.
TEST(SectionBassLine, RockEighthsCycleTheirSteps) {
  const auto line = line_section::generate_section_bass_line(one_section({{"A", 0, 2}}), pattern(1));
  ASSERT_TRUE(line.has_value()) << message(line.error());
  EXPECT_EQ(roles(*line), (std::vector<R>{R::Root, R::Root, R::Fifth, R::Root, R::Root, R::Root, R::Fifth, R::Root}));
  EXPECT_FLOAT_EQ(line->notes[0].end - line->notes[0].start, 0.25f * 0.78f);
  EXPECT_FLOAT_EQ(line->notes[1].end - line->notes[1].start, 0.25f * 0.72f);
  EXPECT_FLOAT_EQ(line->notes[2].start, 0.5f);
  EXPECT_EQ(line->notes[0].position.pitch.pitch_class, 9);
  EXPECT_EQ(line->notes[2].position.pitch.pitch_class, 4);
  EXPECT_TRUE(line->notes[0].first_of_chord);
  EXPECT_EQ(line->notes[0].section_label, "Verse");
  EXPECT_EQ(line->notes[0].section_kind, 1);
  EXPECT_FLOAT_EQ(line->length, 2.0f);
  EXPECT_TRUE(line->warnings.empty());
}

TEST(SectionBassLine, NoteCountsRoundUpUnlessWithinTolerance) {
  // 2 notes a second: 3.65 s gives x = 7.3, counted as 8 steps.
  EXPECT_EQ(line_section::chord_line({"C", 0, 3.65f}, pattern(1, 60.0f), std::nullopt, 10)->notes.size(), 8u);
  EXPECT_EQ(line_section::chord_line({"C", 0, 4.0f}, pattern(1, 60.0f), std::nullopt, 10)->notes.size(), 8u);
  // A step limit caps them.
  BassLineConfig capped = pattern(1, 60.0f);
  capped.step_limit = 3;
  // The chord would hold 8 steps; the limit of 3 wins.
  EXPECT_EQ(line_section::chord_line({"C", 0, 4.0f}, capped, std::nullopt, 10)->notes.size(), 3u);
}

TEST(SectionBassLine, CountryPlaysRootAndFifthOnTheBeatsOfTheMeter) {
  const auto line = *line_section::generate_section_bass_line(one_section({{"G", 0, 4}}), pattern(6));
  // 4 seconds at 120 BPM are 8 beats, two bars of 4/4, with onsets on beats 0, 2, 4 and 6.
  EXPECT_EQ(roles(line), (std::vector<R>{R::Root, R::Fifth, R::Root, R::Fifth}));
  BassLineConfig five_four = pattern(6);
  five_four.meter_numerator = 5;
  const auto in_five = *line_section::generate_section_bass_line(one_section({{"G", 0, 2.5f}}), five_four);
  // One bar of 5/4 has onsets on beats 0, 2 and 4, and what is not the start of the bar takes the
  // fifth.
  EXPECT_EQ(roles(in_five), (std::vector<R>{R::Root, R::Fifth, R::Fifth}));
  BassLineConfig free = bass_score::catalog_bass_pattern(6);
  free.clock_kind = 0;
  // Without a clock the 7 seconds count as one bar, whatever their length, which leaves beats 0
  // and 2.
  EXPECT_EQ(line_section::generate_section_bass_line(one_section({{"G", 0, 7}}), free)->notes.size(), 2u);
}

TEST(SectionBassLine, ShuffleDelaysEverySecondStep) {
  BassLineConfig shuffled = pattern(1);
  shuffled.shuffle_amount = 0.1f;
  const auto line = *line_section::chord_line({"C", 0, 1}, shuffled, std::nullopt, 10);
  ASSERT_EQ(line.notes.size(), 4u);
  EXPECT_FLOAT_EQ(line.notes[1].start, 0.25f + 0.025f);
  // The delayed note keeps its length because its end moves with it, and the third step is back on
  // the grid.
  EXPECT_FLOAT_EQ(line.notes[1].end - line.notes[1].start, 0.25f * 0.72f);
  EXPECT_FLOAT_EQ(line.notes[2].start, 0.5f);
}

// At 2 steps a second each chord gets root, third, fifth and approach, so the approach of C meets
// the root of F at 2 seconds. The flag makes the test fail if no such pair turns up.
TEST(SectionBassLine, WalkingJazzApproachesLandASemitoneFromTheNextRoot) {
  const auto line = *line_section::generate_section_bass_line(one_section({{"C", 0, 2}, {"F", 2, 4}}), pattern(3));
  bool checked = false;
  for (std::size_t i = 0; i + 1 < line.notes.size(); ++i) {
    if (line.notes[i].role != R::Approach || line.notes[i + 1].role != R::Root) continue;
    EXPECT_EQ(std::abs(line.notes[i].position.pitch.midi_note - line.notes[i + 1].position.pitch.midi_note), 1);
    checked = true;
  }
  EXPECT_TRUE(checked);
}

TEST(SectionBassLine, EmptyChartsAndErrors) {
  const auto empty = *line_section::generate_section_bass_line({}, pattern(1));
  EXPECT_TRUE(empty.notes.empty());
  EXPECT_EQ(empty.warnings, (std::vector<std::string>{"bass line contains no events"}));
  // The walking pattern returns before the warning is added.
  EXPECT_TRUE(line_section::generate_section_bass_line({}, pattern(7))->warnings.empty());
  // The first chord is fine, yet the second one's symbol fails the whole line.
  const auto bad = line_section::generate_section_bass_line(one_section({{"C", 0, 1}, {"Q", 1, 2}}), pattern(1));
  ASSERT_FALSE(bad.has_value());
  EXPECT_NE(message(bad.error()).find("invalid"), std::string::npos);
  BassLineConfig swung = pattern(1);
  // A swing ratio below 1 is refused before any step is placed.
  swung.feel = rhythm::Feel::swing(0.5f);
  EXPECT_EQ(message(line_section::chord_line({"C", 0, 1}, swung, std::nullopt, 10).error()), "invalid bass timing");
}

}  // namespace
}  // namespace qz::arranger
