/*
 * Pins what chord text turns into and which message it is refused with. The cases run through
 * parse, which uses both grammars, or through canonical, which uses the second alone. Further
 * tests check the quality table against its own rules and against a text fixture, and check the
 * pitch classes and shells derived from parsed chords. The tests share no state, so they can run
 * in any order.
 */
#include "harmony-core/chord/chord_symbol.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace qz::harmony {
namespace {

using Tones = std::vector<std::uint8_t>;

// One input with the fields parse should fill. A bass of 12 stands for no slash bass, one past the
// pitch classes 0 to 11. The quality need not have the listed tones: C5 has quality 0 with tones 0
// 7.
struct ParseCase {
  const char* input;
  const char* text;
  PitchClass root;
  PitchClass bass;
  std::uint8_t quality;
  Tones tones;
};

// The rows mix chords that the strict grammar takes with ones that fall through to the canonical
// table. Capital M is the delicate part: CM7 gives quality 3, but CM7b5 folds to m7b5 and gives 6.
TEST(ChordSymbolParse, CanonicalSpellings) {
  const ParseCase cases[] = {
      {"Bb7", "A#7", 10, 12, 2, {0, 4, 7, 10}},
      {"bbm7", "A#m7", 10, 12, 4, {0, 3, 7, 10}},
      {"B\u266D7", "A#7", 10, 12, 2, {0, 4, 7, 10}},
      {"F\u266Fm7b5/C", "F#m7b5/C", 6, 0, 6, {0, 3, 6, 10}},
      {"Cmaj7/E", "Cmaj7/E", 0, 4, 3, {0, 4, 7, 11}},
      {"  Cmaj7 / E  ", "Cmaj7/E", 0, 4, 3, {0, 4, 7, 11}},
      {"C6/9", "C6/9", 0, 12, 0, {0, 4, 7, 9, 14}},
      {"C6/9/G", "C6/9/G", 0, 7, 0, {0, 4, 7, 9, 14}},
      {"C7(b9, #11)", "C7b9#11", 0, 12, 2, {0, 4, 7, 10, 13, 18}},
      {"C7b9", "C7b9", 0, 12, 2, {0, 4, 7, 10, 13}},
      {"Ebmaj7(#11)", "D#maj7#11", 3, 12, 3, {0, 4, 7, 11, 18}},
      {"C-7", "Cm7", 0, 12, 4, {0, 3, 7, 10}},
      {"C^", "Cmaj7", 0, 12, 3, {0, 4, 7, 11}},
      {"Ch", "Cm7b5", 0, 12, 6, {0, 3, 6, 10}},
      {"C2", "Csus2", 0, 12, 10, {0, 2, 7}},
      {"C69", "C6/9", 0, 12, 0, {0, 4, 7, 9, 14}},
      {"CMaj9", "Cmaj9", 0, 12, 17, {0, 4, 7, 11, 14}},
      {"CMaj7", "Cmaj7", 0, 12, 3, {0, 4, 7, 11}},
      {"CMAJ7", "Cmaj7", 0, 12, 3, {0, 4, 7, 11}},
      {"CM7b5", "Cm7b5", 0, 12, 6, {0, 3, 6, 10}},
      {"CM", "C", 0, 12, 0, {0, 4, 7}},
      {"CM6", "C6", 0, 12, 14, {0, 4, 7, 9}},
      {"CM7", "Cmaj7", 0, 12, 3, {0, 4, 7, 11}},
      {"CM9", "Cmaj9", 0, 12, 17, {0, 4, 7, 11, 14}},
      {"C\u03947", "Cmaj7", 0, 12, 3, {0, 4, 7, 11}},
      {"Cm\u25B37", "CmMaj7", 0, 12, 5, {0, 3, 7, 11}},
      {"C\u00F8", "Cm7b5", 0, 12, 6, {0, 3, 6, 10}},
      {"C\u00B07", "Cdim7", 0, 12, 7, {0, 3, 6, 9}},
      {"C+", "Caug", 0, 12, 9, {0, 4, 8}},
      {"Csus", "Csus4", 0, 12, 11, {0, 5, 7}},
      {"Csus7", "C7sus4", 0, 12, 12, {0, 5, 7, 10}},
      {"Cminmajor7", "CmMaj7", 0, 12, 5, {0, 3, 7, 11}},
      {"Chalf-dim", "Cm7b5", 0, 12, 6, {0, 3, 6, 10}},
      {"E#", "F", 5, 12, 0, {0, 4, 7}},
      {"Cb", "B", 11, 12, 0, {0, 4, 7}},
      {"Db/Ab", "C#/G#", 1, 8, 0, {0, 4, 7}},
      {"C13", "C13", 0, 12, 20, {0, 4, 7, 10, 14, 17, 21}},
      {"C5", "C5", 0, 12, 0, {0, 7}},
      {"Cm11", "Cm11", 0, 12, 4, {0, 3, 7, 10, 14, 17}},
      {"CmMaj9", "CmMaj9", 0, 12, 5, {0, 3, 7, 11, 14}},
      {"C7sus2", "C7sus2", 0, 12, 2, {0, 2, 7, 10}},
      {"C9sus", "C9sus4", 0, 12, 12, {0, 5, 7, 10, 14}},
      {"Cmajadd4", "Cadd11", 0, 12, 0, {0, 4, 7, 17}},
      {"Cmin^13", "CmMaj13", 0, 12, 5, {0, 3, 7, 11, 14, 21}},
      {"C7alt", "C7alt", 0, 12, 2, {0, 4, 6, 8, 10, 13, 15}},
      {"Cmb6", "Cmb6", 0, 12, 1, {0, 3, 7, 8}},
      {"Cmaj7#5", "Cmaj7#5", 0, 12, 3, {0, 4, 8, 11}},
      {"Cm(add9)", "Cmadd9", 0, 12, 1, {0, 3, 7, 14}},
      // An accidental inside a parenthesis after the letter alters the chord,
      // not the root.
      {"C(add#11)", "Cadd#11", 0, 12, 0, {0, 4, 7, 18}},
      {"Bb(add#11)", "A#add#11", 10, 12, 0, {0, 4, 7, 18}},
      {"C (addb9)", "Caddb9", 0, 12, 0, {0, 4, 7, 13}},
  };
  for (const ParseCase& c : cases) {
    const auto chord = ChordSymbol::parse(c.input);
    // An ASSERT, since the lines below dereference the result. The message is built only on
    // failure, so error() is not called on a parsed chord.
    ASSERT_TRUE(chord.has_value()) << c.input << ": " << message(chord.error());
    EXPECT_EQ(chord->text, c.text) << c.input;
    EXPECT_EQ(chord->root, c.root) << c.input;
    EXPECT_EQ(chord->bass, c.bass) << c.input;
    EXPECT_EQ(chord->quality, c.quality) << c.input;
    EXPECT_EQ(chord->tones, c.tones) << c.input;
  }
}

// The strict grammar fails without a message, so these texts come from the canonical one and quote
// the cleaned input: "C (foo)" reports foo, and "( )" is left empty. In "C/" and "Cmaj7/H" no note
// name follows the slash, so the slash stays in the reported quality.
TEST(ChordSymbolParse, ErrorMessages) {
  const struct {
    const char* input;
    const char* message;
  } cases[] = {
      {"C/", "unsupported chord quality: /"},
      {"H7", "invalid root: H7"},
      {"  H7 ", "invalid root: H7"},
      {"", "invalid chord name: "},
      {"   ", "invalid chord name: "},
      {"( )", "invalid chord name: "},
      {"Cmaj7/H", "unsupported chord quality: maj7/H"},
      {"Cxyz", "unsupported chord quality: xyz"},
      {"7", "invalid root: 7"},
      {"C (foo)", "unsupported chord quality: foo"},
      // Never read as B5, C#5, F#9 or C#11: the table has no such quality
      // written without its chord, so these are refused.
      {"C(b5)", "unsupported chord quality: b5"},
      {"C(#5)", "unsupported chord quality: #5"},
      {"G(b9)", "unsupported chord quality: b9"},
      {"C(#11)", "unsupported chord quality: #11"},
  };
  for (const auto& c : cases) {
    const auto chord = ChordSymbol::parse(c.input);
    ASSERT_FALSE(chord.has_value()) << c.input;
    EXPECT_EQ(message(chord.error()), c.message) << c.input;
  }
}

// Shows where the grammars differ: parse folds case and reads CMaj9, while canonical compares it
// as typed, finds neither a mark nor a suffix, and hands back Maj9 unchanged.
TEST(ChordSymbolCanonical, RejectsStrictOnlySpellingsWithTheQualityAsWritten) {
  const auto canonical = ChordSymbol::canonical("CMaj9");
  ASSERT_FALSE(canonical.has_value());
  EXPECT_EQ(canonical.error(), (ChordError{ChordErrorKind::UnsupportedChordQuality, "Maj9"}));
  // The mark table maps the exact mark only.
  const auto maj = ChordSymbol::canonical("Cmaj");
  ASSERT_TRUE(maj.has_value());
  EXPECT_EQ(maj->text, "C");
  // Compares addresses, because entry must point at the table row itself and not at a copy.
  EXPECT_EQ(maj->entry, &chord_quality_table()[0]);
}

// Has a row for each entry of kMarks, in the same order. A mark added there needs one here,
// because nothing checks the two lists against each other.
TEST(ChordSymbolCanonical, EveryAlternativeMark) {
  const struct {
    const char* input;
    const char* text;
  } cases[] = {
      {"CM", "C"},
      {"Cmaj", "C"},
      {"Cmajor", "C"},
      {"C-", "Cm"},
      {"Cmin", "Cm"},
      {"Cminor", "Cm"},
      {"C^", "Cmaj7"},
      {"CM7", "Cmaj7"},
      {"C^7", "Cmaj7"},
      {"CΔ7", "Cmaj7"},
      {"C△7", "Cmaj7"},
      {"C-7", "Cm7"},
      {"Cmin7", "Cm7"},
      {"CM6", "C6"},
      {"C-6", "Cm6"},
      {"C69", "C6/9"},
      {"C-69", "Cm6/9"},
      {"CM9", "Cmaj9"},
      {"C^9", "Cmaj9"},
      {"C-9", "Cm9"},
      {"Ch", "Cm7b5"},
      {"Ch7", "Cm7b5"},
      {"Cø", "Cm7b5"},
      {"Cø7", "Cm7b5"},
      {"C-7b5", "Cm7b5"},
      {"Ch9", "Cm9b5"},
      {"Co", "Cdim"},
      {"C°", "Cdim"},
      {"Co7", "Cdim7"},
      {"C°7", "Cdim7"},
      {"C+", "Caug"},
      {"C2", "Csus2"},
      {"Csus", "Csus4"},
      {"C-^7", "CmMaj7"},
      {"Cmmaj7", "CmMaj7"},
      {"Cmin^7", "CmMaj7"},
      {"C-^9", "CmMaj9"},
      {"Cmin^11", "CmMaj11"},
      {"Cmin^13", "CmMaj13"},
      {"CM13", "Cmaj13"},
      {"C^13", "Cmaj13"},
      {"C-11", "Cm11"},
      {"Cmin13", "Cm13"},
      {"C-b6", "Cmb6"},
      {"C-#5", "Cm#5"},
      {"Cmin7b6", "Cm7b6"},
      {"Cmin9b6", "Cm9b6"},
      {"C^7#5", "Cmaj7#5"},
      {"C^7#11", "Cmaj7#11"},
      {"C^9#11", "Cmaj9#11"},
      {"C7sus", "C7sus4"},
      {"C9sus", "C9sus4"},
      {"C13sus", "C13sus4"},
      {"C7b9sus", "C7b9sus4"},
      {"C7b13sus", "C7b13sus4"},
      {"Cmajadd4", "Cadd11"},
      {"Cminadd4", "Cmadd11"},
  };
  for (const auto& c : cases) {
    const auto chord = ChordSymbol::canonical(c.input);
    ASSERT_TRUE(chord.has_value()) << c.input << ": " << message(chord.error());
    EXPECT_EQ(chord->text, c.text) << c.input;
    // The bass has to be cut off before the mark is looked up, or "69/Bb" would match nothing. The
    // result is C6/9/A#, whose first slash belongs to the suffix.
    const auto slashed = ChordSymbol::canonical(std::string(c.input) + "/Bb");
    ASSERT_TRUE(slashed.has_value()) << c.input;
    EXPECT_EQ(slashed->text, std::string(c.text) + "/A#");
  }
}

// Feeds each suffix of the table back through canonical and expects the same row. This fails if a
// mark captures a real suffix, or if a suffix begins with b or #, which would be read as part of
// the root.
TEST(ChordQualityTable, EverySuffixIsUniqueAndReachable) {
  const auto table = chord_quality_table();
  ASSERT_EQ(table.size(), kChordQualityEntryCount);
  std::set<std::string_view> suffixes;
  for (const ChordQualityEntry& entry : table) {
    EXPECT_TRUE(suffixes.insert(entry.suffix).second) << entry.suffix;
    // The shell is a subset of the tones, and the tones ascend from the root.
    ASSERT_FALSE(entry.tones.empty());
    EXPECT_EQ(entry.tones.front(), 0);
    EXPECT_TRUE(std::is_sorted(entry.tones.begin(), entry.tones.end())) << entry.suffix;
    for (std::uint8_t tone : entry.shell) {
      EXPECT_NE(std::find(entry.tones.begin(), entry.tones.end(), tone), entry.tones.end()) << entry.suffix;
    }
    std::string text = "C";
    text += entry.suffix;
    text += "/G";
    const auto chord = ChordSymbol::canonical(text);
    ASSERT_TRUE(chord.has_value()) << entry.suffix;
    EXPECT_EQ(chord->entry, &entry);
    EXPECT_EQ(chord->bass, 7);
  }
  // Every primary quality appears in the canonical table with the same tones.
  for (std::uint8_t q = 0; q < ChordQuality::kCount; ++q) {
    std::string text = "C";
    text += ChordQuality::suffix(q);
    const auto chord = ChordSymbol::canonical(text);
    // The cast is needed because a std::uint8_t would be streamed as a character.
    ASSERT_TRUE(chord.has_value()) << int(q);
    EXPECT_TRUE(std::ranges::equal(chord->entry->tones, ChordQuality::tones(q))) << int(q);
  }
  // 21 is the first index past the end and must give an empty span.
  EXPECT_TRUE(ChordQuality::tones(21).empty());
}

// Reads into an unsigned, because extracting into a std::uint8_t would take single characters,
// turning "10" into the codes of 1 and 0. Reading stops at the first text that is no number, and a
// blank field gives an empty list.
std::vector<std::uint8_t> numbers(const std::string& field) {
  std::istringstream in(field);
  std::vector<std::uint8_t> out;
  for (unsigned value = 0; in >> value;) out.push_back(static_cast<std::uint8_t>(value));
  return out;
}

// Strips spaces only, not tabs. For " m7 " the first non-space is at 1 and the last at 2, so the
// length is 2 - 1 + 1 = 2.
std::string trimmed(const std::string& text) {
  const auto first = text.find_first_not_of(' ');
  if (first == std::string::npos) return {};
  return text.substr(first, text.find_last_not_of(' ') - first + 1);
}

// Shells and families are read by the voicing and the band generators; the
// fixture pins every row so that a slip in the table cannot pass unseen.
TEST(ChordQualityTable, RowsMatchTheFixture) {
  // The path is relative, so the test has to run from the directory that contains chord.
  std::ifstream file("chord/testdata/chord_quality_table.txt");
  ASSERT_TRUE(file.is_open());
  const auto table = chord_quality_table();
  std::size_t row = 0;
  for (std::string line; std::getline(file, line);) {
    if (line.empty() || line[0] == '#') continue;
    std::vector<std::string> fields;
    std::istringstream in(line);
    // The fields are suffix, tones, shell and family number. getline yields nothing after a bar
    // that ends the line, so a family missing there fails the count below.
    for (std::string field; std::getline(in, field, '|');) fields.push_back(trimmed(field));
    ASSERT_EQ(fields.size(), 4u) << line;
    // Stops a fixture with too many rows before the indexing below, which a span does not have to
    // check.
    ASSERT_LT(row, table.size());
    const ChordQualityEntry& entry = table[row];
    EXPECT_EQ(entry.suffix, fields[0]) << "row " << row;
    EXPECT_TRUE(std::ranges::equal(entry.tones, numbers(fields[1]))) << "row " << row << " " << fields[0];
    EXPECT_TRUE(std::ranges::equal(entry.shell, numbers(fields[2]))) << "row " << row << " " << fields[0];
    EXPECT_EQ(static_cast<int>(entry.family), std::stoi(fields[3])) << "row " << row << " " << fields[0];
    ++row;
  }
  // Catches a fixture that is too short, which the loop alone would accept.
  EXPECT_EQ(row, kChordQualityEntryCount);
}

// Order counts in both lists, since they follow the tones and are not sorted. The C13 tones 0 4 7
// 10 14 17 21 wrap to 0 4 7 10 2 5 9, and its shell 0 4 10 21 ends in 9. C6/9 and C7#9 differ from
// their primary quality, so their shells come from the table row. In Am7/G the 7 is the seventh of
// the chord, not the bass.
TEST(ChordSymbolPitchClasses, TonesAndShells) {
  const struct {
    const char* input;
    std::vector<PitchClass> classes;
    std::vector<PitchClass> shell;
  } cases[] = {
      {"C13", {0, 4, 7, 10, 2, 5, 9}, {0, 4, 10, 9}},
      {"C6", {0, 4, 7, 9}, {0, 4, 7, 9}},
      {"C7#9", {0, 4, 7, 10, 3}, {0, 4, 10, 3}},
      {"G7", {7, 11, 2, 5}, {7, 11, 5}},
      {"Am7/G", {9, 0, 4, 7}, {9, 0, 7}},
      {"C6/9", {0, 4, 7, 9, 2}, {0, 4, 9, 2}},
      {"Cm6", {0, 3, 7, 9}, {0, 3, 7, 9}},
      {"Bbmaj9", {10, 2, 5, 9, 0}, {10, 2, 9, 0}},
  };
  for (const auto& c : cases) {
    const auto chord = ChordSymbol::parse(c.input);
    ASSERT_TRUE(chord.has_value()) << c.input;
    EXPECT_EQ(ChordSymbol::pitch_classes(*chord), c.classes) << c.input;
    EXPECT_EQ(ChordSymbol::shell_pitch_classes(*chord), c.shell) << c.input;
  }
}

// Pins the prefix of each listed kind, including some that no parse test above produces, with x as
// the quoted text.
TEST(ChordErrorMessage, EveryVariant) {
  const struct {
    ChordErrorKind kind;
    const char* expected;
  } cases[] = {
      {ChordErrorKind::InvalidRoot, "invalid root: x"},
      {ChordErrorKind::InvalidChordName, "invalid chord name: x"},
      {ChordErrorKind::UnsupportedChordQuality, "unsupported chord quality: x"},
      {ChordErrorKind::InvalidDegree, "invalid degree: x"},
      {ChordErrorKind::InvalidScale, "invalid scale: x"},
      {ChordErrorKind::InvalidPitch, "invalid pitch: x"},
      {ChordErrorKind::InvalidMelodyTargets, "invalid melody targets: x"},
  };
  for (const auto& c : cases) EXPECT_EQ(message(ChordError{c.kind, "x"}), c.expected);
}

}  // namespace
}  // namespace qz::harmony
