/*
 * Checks the pitch-name functions against tables of inputs: the names written, the spellings
 * accepted and refused, and the split of a text into root and remainder. Failures are compared as
 * whole error values, so the text an error carries counts as much as its kind.
 */
#include "harmony-core/note/pitch.hpp"

#include <gtest/gtest.h>

#include <string>

namespace qz::harmony::pitch {
namespace {

TEST(PitchName, SharpsOnly) {
  const char* expected[] = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
  for (PitchClass pc = 0; pc < 12; ++pc) EXPECT_EQ(pitch_name(pc), expected[pc]);
}

TEST(PitchClassOfName, AcceptedSpellings) {
  const struct {
    const char* text;
    PitchClass expected;
  } cases[] = {
      {"C", 0},   {"c", 0},   {"B#", 0},       {"Db", 1},  {"C#", 1},  {"d#", 3},   {"Eb", 3},
      {"Fb", 4},  {"E#", 5},  {"F#", 6},       {"Gb", 6},  {"G#", 8},  {"Ab", 8},   {"A#", 10},
      {"bb", 10}, {"Bb", 10}, {"B\u266D", 10}, {"BB", 10}, {"Cb", 11}, {" B ", 11}, {"F\u266F", 6},
  };
  for (const auto& c : cases) {
    const auto pc = pitch_class_of_name(c.text);
    ASSERT_TRUE(pc.has_value()) << c.text;
    EXPECT_EQ(*pc, c.expected) << c.text;
  }
}

TEST(PitchClassOfName, RefusedSpellingsCarryTheTextAsGiven) {
  for (const char* text : {"", " ", "H", "Bbb", "C##", "\u266DB", "Cx", " Hb "}) {
    const auto pc = pitch_class_of_name(text);
    ASSERT_FALSE(pc.has_value()) << text;
    EXPECT_EQ(pc.error(), (ChordError{ChordErrorKind::InvalidRoot, text}));
  }
}

TEST(ParsePitchName, SplitsRootAndRemainder) {
  const struct {
    const char* text;
    const char* root;
    const char* rest;
  } cases[] = {
      {"Bb7", "Bb", "7"}, {"  C maj7 ", "C", " maj7"}, {"Bm", "B", "m"},
      {"BB", "BB", ""},   {"E\u266D", "E\u266D", ""},  {"g#m", "g#", "m"},
  };
  for (const auto& c : cases) {
    const auto split = parse_pitch_name(c.text);
    ASSERT_TRUE(split.has_value()) << c.text;
    EXPECT_EQ(split->first, c.root);
    EXPECT_EQ(split->second, c.rest);
  }
  // Blank text is carried as given, but a bad letter carries the trimmed text: " H7 " comes back
  // as "H7".
  EXPECT_EQ(parse_pitch_name("  ").error(), (ChordError{ChordErrorKind::InvalidChordName, "  "}));
  EXPECT_EQ(parse_pitch_name(" H7 ").error(), (ChordError{ChordErrorKind::InvalidRoot, "H7"}));
}

}  // namespace
}  // namespace qz::harmony::pitch
