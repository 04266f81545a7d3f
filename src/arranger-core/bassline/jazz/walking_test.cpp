/*
 * Checks the walking generator from chord chart to finished line, then the line realizer and the
 * note helpers by themselves. The generator tests share a configuration in which a beat lasts one
 * second, so chord times, note starts and beat numbers can be read as the same values. Expected
 * pitches are MIDI numbers, and most cases fix the seed at 0 so that the line is reproducible.
 * Error cases compare the rendered message instead of the error's fields.
 */
#include "arranger-core/bassline/jazz/walking.hpp"

#include <gtest/gtest.h>

#include "arranger-core/bassline/jazz/realize.hpp"
#include "arranger-core/bassline/jazz/walking_helpers.hpp"

namespace qz::arranger {
namespace {

// One beat per second, four-feel, the standard four-string tuning.
BassLineConfig config(std::uint8_t density = 1) {
  // A density of 1 gives a note on each beat and 0 gives the two-feel. Tests change single fields
  // on a copy, so a new default here shifts the expected numbers below.
  BassLineConfig c;
  c.tuning = Tuning::standard_four_string();
  c.clock_kind = 1;
  c.tempo = 60.0f;
  c.beat_density = density;
  c.level = 1.0f;
  c.open_strings = 1;
  c.highest_fret = 12;
  c.pattern_id = kWalkingPatternId;
  return c;
}

// The first chart member stays empty, so the generator works from the timed chords alone.
BassChordChart loose(std::vector<TimedChord> chords) { return BassChordChart{{}, std::move(chords)}; }

std::vector<int> pitches(const BassLine& line) {
  std::vector<int> out;
  for (const BassLineNote& n : line.notes) out.push_back(n.position.pitch.midi_note);
  return out;
}

TEST(WalkingBass, WalksChordTonesAndApproachesTheNextChord) {
  const auto line = walking::generate_walking_bass(loose({{"C7", 0, 4}, {"F7", 4, 8}}), config(), 0);
  ASSERT_TRUE(line.has_value()) << message(line.error());
  // The size must be asserted, not just expected, because the code below indexes notes and slices
  // the first five.
  ASSERT_EQ(line->notes.size(), 8u);
  const std::vector<int> played = pitches(*line);
  // The fourth note is 43, a whole tone above the 41 that opens the F7. It equals the fifth before
  // it in pitch, so the role check is what tells the two apart.
  EXPECT_EQ(std::vector<int>(played.begin(), played.begin() + 5), (std::vector<int>{36, 40, 43, 43, 41}));
  const std::vector<BassNoteRole> roles = {BassNoteRole::Root, BassNoteRole::Third, BassNoteRole::Fifth,
                                           BassNoteRole::Approach, BassNoteRole::Root};
  for (std::size_t i = 0; i < roles.size(); ++i) EXPECT_EQ(line->notes[i].role, roles[i]) << i;
  EXPECT_EQ(line->notes[3].marks, (std::vector<std::uint8_t>{4}));
  EXPECT_TRUE(line->notes[0].first_of_chord);
  EXPECT_FLOAT_EQ(line->notes[0].level, 0.91f);
  EXPECT_FLOAT_EQ(line->notes[1].level, 0.83f);
  // The note ends before the next beat at 1.0, leaving a short gap, while the line length still
  // runs to the chart's end at 8.
  EXPECT_FLOAT_EQ(line->notes[0].end, 0.91f);
  EXPECT_FLOAT_EQ(line->length, 8.0f);
  EXPECT_EQ(line->pattern_id, 7);
  for (const int p : pitches(*line)) EXPECT_TRUE(p >= 28 && p <= 55);
}

// The chord starts on odd beat 1 and must sound there anyway; after that come 2 and 4. Beat 3 is
// skipped, and beat 5 is the chord's exclusive end.
TEST(WalkingBass, TwoFeelSoundsOnEvenBeatsAndChordChanges) {
  const auto line = *walking::generate_walking_bass(loose({{"C", 1, 5}}), config(0), 0);
  std::vector<float> starts;
  for (const BassLineNote& n : line.notes) starts.push_back(n.start);
  EXPECT_EQ(starts, (std::vector<float>{1, 2, 4}));
}

TEST(WalkingBass, EmptyChartsTouchingTwinsAndGaps) {
  // An empty chart is a valid input that gives a line of length 0, still carrying the pattern id.
  const auto empty = *walking::generate_walking_bass({}, config(), 0);
  EXPECT_TRUE(empty.notes.empty());
  EXPECT_EQ(empty.length, 0.0f);
  EXPECT_EQ(empty.pattern_id, 7);
  // The same chord twice, touching: one span, one root.
  const auto merged = *walking::generate_walking_bass(loose({{"C", 0, 2}, {"C", 2, 4}}), config(), 0);
  EXPECT_EQ(std::count_if(merged.notes.begin(), merged.notes.end(), [](const auto& n) { return n.first_of_chord; }), 1);
  // A gap: no approach at the end of the first chord.
  const auto gapped = *walking::generate_walking_bass(loose({{"C", 0, 4}, {"G", 4.5f, 8}}), config(), 0);
  for (const BassLineNote& n : gapped.notes) EXPECT_NE(n.role, BassNoteRole::Approach);
}

TEST(WalkingBass, SeedsChangeTheLine) {
  const auto chart = loose({{"Dm7", 0, 4}, {"G7", 4, 8}, {"Cmaj7", 8, 16}});
  const auto even = *walking::generate_walking_bass(chart, config(), 0);
  const auto odd = *walking::generate_walking_bass(chart, config(), 1);
  // The same seed must reproduce the whole line, not just its pitches. The next check compares
  // pitches alone, so a difference in timing or level could not satisfy it.
  EXPECT_EQ(even, *walking::generate_walking_bass(chart, config(), 0));
  EXPECT_NE(pitches(even), pitches(odd));
}

TEST(WalkingBass, SlashChordsStartOnTheirBass) {
  const auto line = *walking::generate_walking_bass(loose({{"C/E", 0, 4}}), config(), 0);
  // Pitch class 4 is the E after the slash. The note keeps the Root role although the chord's own
  // root is 0.
  EXPECT_EQ(line.notes[0].position.pitch.midi_note % 12, 4);
  EXPECT_EQ(line.notes[0].role, BassNoteRole::Root);
}

TEST(WalkingBass, Refusals) {
  struct Case {
    BassChordChart chart;
    BassLineConfig settings;
    std::string text;
  };
  BassLineConfig loud = config();
  loud.level = 1.5f;
  BassLineConfig bad_swing = config();
  bad_swing.feel = rhythm::Feel::swing(3.5f);
  // Each row departs from a valid setup in one respect: overlapping chords, a level above 1, a
  // swing ratio out of range, and a chord that ends before it starts.
  const Case cases[] = {
      {loose({{"C", 0, 4}, {"G", 3, 8}}), config(), "invalid bass timing"},
      {loose({{"C", 0, 4}}), loud, "invalid bass timing"},
      {loose({{"C", 0, 4}}), bad_swing, "invalid bass timing"},
      {loose({{"C", 2, 1}}), config(), "invalid bass timing"},
  };
  for (const Case& c : cases) {
    const auto line = walking::generate_walking_bass(c.chart, c.settings, 0);
    // This has to stop the test, since reading the error of a result that holds a value is
    // undefined behaviour.
    ASSERT_FALSE(line.has_value());
    EXPECT_EQ(message(line.error()), c.text);
  }
  const auto unparsable = walking::generate_walking_bass(loose({{"H#", 0, 4}}), config(), 0);
  ASSERT_FALSE(unparsable.has_value());
  // Only a fragment is matched, so the chord parser's wording may change around it.
  EXPECT_NE(message(unparsable.error()).find("invalid"), std::string::npos) << message(unparsable.error());
}

TEST(RealizeWalkingLine, RefusesBadInputAndFitsTheRegister) {
  const std::uint8_t desired[] = {36, 40, 43};
  // The set bit in each mask is the desired pitch modulo 12: 36 gives 0, 40 gives 4 and 43 gives
  // 7.
  const std::uint16_t masks[] = {1u << 0, 1u << 4, 1u << 7};
  const std::uint8_t plain[] = {0, 0, 0};
  EXPECT_EQ(*walking::realize_walking_line(desired, masks, plain, 28, 55), (std::vector<std::uint8_t>{36, 40, 43}));
  EXPECT_TRUE(walking::realize_walking_line({}, {}, {}, 28, 55)->empty());
  const std::uint16_t zero_mask[] = {1, 0, 1};
  const std::string refused = "no bass position found";
  EXPECT_EQ(message(walking::realize_walking_line(desired, masks, plain, 28, 65).error()), refused);  // 37 wide
  EXPECT_EQ(message(walking::realize_walking_line(desired, zero_mask, plain, 28, 55).error()), refused);
  // Two desired pitches against three masks: the spans must agree in length.
  EXPECT_EQ(message(walking::realize_walking_line(std::span(desired, 2), masks, plain, 28, 55).error()), refused);
  // A passing note must resolve by step: from a passing 38 the line steps to 40.
  const std::uint8_t walk[] = {36, 38, 43};
  const std::uint16_t walk_masks[] = {1u << 0, 1u << 2, 1u << 4};
  const std::uint8_t passing[] = {0, 1, 0};
  EXPECT_EQ(*walking::realize_walking_line(walk, walk_masks, passing, 28, 55), (std::vector<std::uint8_t>{36, 38, 40}));
}

TEST(WalkingHelpers, NoteBuilderRolesAndGhosts) {
  FretboardSettings board{Tuning::standard_four_string(), 12, 1.0f, false, false};
  // With open strings off, 36 is found as a fretted note, and it serves as the anchor for each
  // role below.
  const auto anchor = *fretboard::best_position(0, board, fretboard::kExactCost, 36);
  EXPECT_EQ(anchor.pitch.midi_note, 36);
  const auto sus4 = *harmony::ChordSymbol::parse("Csus4");
  const auto c = *harmony::ChordSymbol::parse("C");
  const auto note = [&](const harmony::ChordSymbol& chord, BassNoteRole role) {
    return *walking::build_walking_note("c0", chord, anchor, NotePlan{role, BassArticulation::Finger, false, 0.8f},
                                        1.0f, 1.5f, board, std::nullopt, 3);
  };
  EXPECT_EQ(note(sus4, BassNoteRole::Third).position.pitch.midi_note, 41);  // root + 5
  EXPECT_EQ(note(c, BassNoteRole::Approach).position.pitch.pitch_class, 11);
  const BassLineNote ghost = note(c, BassNoteRole::GhostNote);
  // The planned end of 1.5 is cut to the start plus 0.02 seconds, and the level 0.8 is halved.
  EXPECT_FLOAT_EQ(ghost.end, 1.02f);
  EXPECT_FLOAT_EQ(ghost.level, 0.4f);
  EXPECT_EQ(ghost.position, anchor);
  EXPECT_EQ(ghost.marks, (std::vector<std::uint8_t>{3}));
  EXPECT_EQ(ghost.section_kind, 3);

  FretboardSettings open = board;
  open.open_strings = true;
  EXPECT_EQ(fretboard::best_position(4, open, fretboard::kExactCost, 28)->fret, 0);
  FretPosition open_e = *fretboard::best_position(4, open, fretboard::kExactCost, 28);
  // Distance, fret and string terms are all zero here, which leaves the open-string discount
  // alone.
  EXPECT_FLOAT_EQ(fretboard::candidate_cost(open_e, fretboard::kExactCost, 28, open), -0.35f);

  FretboardSettings five_string{Tuning::five_string(), 12, 1.0f, false, false};
  const auto low_anchor = *fretboard::best_position(1, five_string, fretboard::kExactCost, 25);
  const auto low_b = *walking::build_walking_note("c0", *harmony::ChordSymbol::parse("C#"), low_anchor,
                                                  NotePlan{BassNoteRole::Root, BassArticulation::Pick, true, 1.0f}, 0,
                                                  1, five_string, std::nullopt, 0);
  EXPECT_EQ(low_b.position.string_number, 1);
  // Pitch 25 sits on string 1 of a tuning whose reference pitch class is 11, so mark 9 follows the
  // root mark 0 and the pick mark 6.
  EXPECT_EQ(low_b.marks, (std::vector<std::uint8_t>{0, 6, 9}));
  EXPECT_EQ(line_section::empty_bass_line_error(), "bass line contains no events");
}

}  // namespace
}  // namespace qz::arranger
