/*
 * Checks the stored tunings and the pitch calculations against known MIDI notes and frequencies.
 * The presets are read through their open-string notes, single pitches are checked at open and
 * stopped frets, and the frequencies are compared bit for bit. The last test checks which fret
 * positions are found for a pitch class and in which order.
 */
#include "arranger-core/fretboard/tuning.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace qz::arranger {
namespace {

// Reads each open string as fret 0, so the preset tests also run the conversion from pitch class
// and octave to MIDI note.
std::vector<int> midi_notes(const Tuning& t) {
  std::vector<int> notes;
  for (std::size_t s = 0; s < t.strings.size(); ++s) {
    notes.push_back(tuning::string_pitch_at_fret(t, s, 0).midi_note);
  }
  return notes;
}

TEST(TuningTest, PresetsByKindByte) {
  EXPECT_EQ(midi_notes(Tuning::preset(std::uint8_t{0})), (std::vector<int>{28, 33, 38, 43}));
  EXPECT_EQ(midi_notes(Tuning::preset(std::uint8_t{1})), (std::vector<int>{23, 28, 33, 38, 43}));
  EXPECT_EQ(midi_notes(Tuning::preset(std::uint8_t{2})), (std::vector<int>{23, 28, 33, 38, 43, 48}));
  // Only the lowest string differs from the standard tuning, two semitones down from 28 to 26.
  EXPECT_EQ(midi_notes(Tuning::preset(std::uint8_t{3})), (std::vector<int>{26, 33, 38, 43}));
  // 4 is the first byte after the last kind and 255 the largest byte; both must fall back to the
  // standard tuning.
  EXPECT_EQ(Tuning::preset(std::uint8_t{4}), Tuning::standard_four_string());
  EXPECT_EQ(Tuning::preset(std::uint8_t{255}), Tuning::standard_four_string());
}

TEST(TuningTest, PitchAtFret) {
  const Tuning standard = Tuning::standard_four_string();
  // E1 is note 28, and five frets up is 33, or A1. Its exponent is exactly -3, so 55 Hz can be
  // compared without a tolerance.
  const StringPitch a1 = tuning::string_pitch_at_fret(standard, 0, 5);
  EXPECT_EQ(a1.pitch_class, 9);
  EXPECT_EQ(a1.octave, 1);
  EXPECT_EQ(a1.midi_note, 33);
  EXPECT_EQ(a1.frequency_hz, 55.0f);
  // Twelve frets raise G2, note 43, by an octave to 55: the pitch class stays and the octave goes
  // up by one.
  const StringPitch g3 = tuning::string_pitch_at_fret(standard, 3, 12);
  EXPECT_EQ(g3.pitch_class, 7);
  EXPECT_EQ(g3.octave, 3);
  EXPECT_EQ(g3.midi_note, 55);
  // A string below C-1 still gets a non-negative pitch class.
  const StringPitch low = tuning::string_pitch_at_fret(Tuning{{{1, -2}}}, 0, 0);
  // 12 * -2 + 1 + 12 = -11. Plain remainder and division would give pitch class -11 and octave -1
  // here.
  EXPECT_EQ(low.midi_note, -11);
  EXPECT_EQ(low.pitch_class, 1);
  EXPECT_EQ(low.octave, -2);
}

TEST(TuningTest, LowestStringPitch) {
  const StringPitch empty = tuning::pitch_frequency_hz(Tuning{});
  EXPECT_EQ(empty.midi_note, 28);
  EXPECT_EQ(empty.pitch_class, 4);
  EXPECT_NEAR(empty.frequency_hz, 41.2034f, 1e-3f);
  const StringPitch b0 = tuning::pitch_frequency_hz(Tuning::five_string());
  EXPECT_EQ(b0.midi_note, 23);
  EXPECT_NEAR(b0.frequency_hz, 30.8677f, 1e-3f);
  // The two functions build their results in different ways, one from the stored string and one
  // from the MIDI note, so this holds them together in all fields, frequency included.
  EXPECT_EQ(b0, tuning::string_pitch_at_fret(Tuning::five_string(), 0, 0));
}

// Frequencies are single-precision results, exponent (n - 69) / 12 in binary32
// raised as a power of two and multiplied by 440; most of these differ in the
// last bit from the same formula evaluated in double precision.
TEST(TuningTest, FrequenciesAreExactSinglePrecisionValues) {
  // Hexadecimal literals name the exact bits. An octave need not be an exact doubling: G2 ends in
  // d2 and its fret 12 in d6, because the exponents -26/12 and -14/12 round differently in single
  // precision. C3 doubles exactly, since -1.75 and -0.75 need no rounding. The values also rest on
  // the float result of std::pow, so another maths library could change a last bit.
  const struct {
    const char* name;
    StringPitch pitch;
    float frequency;
  } cases[] = {
      {"B0 open", tuning::pitch_frequency_hz(Tuning::five_string()), 0x1.ede224p+4f},
      {"D1 open", tuning::pitch_frequency_hz(Tuning::drop_d()), 0x1.25aa3p+5f},
      {"E1 open", tuning::pitch_frequency_hz(Tuning::standard_four_string()), 0x1.49a0a6p+5f},
      {"empty tuning", tuning::pitch_frequency_hz(Tuning{}), 0x1.49a0a6p+5f},
      {"E1 fret 3", tuning::string_pitch_at_fret(Tuning::standard_four_string(), 0, 3), 0x1.87fed2p+5f},
      {"A1 open", tuning::string_pitch_at_fret(Tuning::six_string(), 2, 0), 0x1.b8p+5f},
      {"D2 open", tuning::string_pitch_at_fret(Tuning::six_string(), 3, 0), 0x1.25aa3p+6f},
      {"G2 open", tuning::string_pitch_at_fret(Tuning::six_string(), 4, 0), 0x1.87fed2p+6f},
      {"C3 open", tuning::string_pitch_at_fret(Tuning::six_string(), 5, 0), 0x1.05a024p+7f},
      {"G2 fret 12", tuning::string_pitch_at_fret(Tuning::six_string(), 4, 12), 0x1.87fed6p+7f},
      {"C3 fret 12", tuning::string_pitch_at_fret(Tuning::six_string(), 5, 12), 0x1.05a024p+8f},
      {"A4", tuning::string_pitch_at_fret(Tuning{{{9, 4}}}, 0, 0), 440.0f},
  };
  for (const auto& c : cases) EXPECT_EQ(c.pitch.frequency_hz, c.frequency) << c.name;
}

TEST(FretboardTest, PositionsOfPitchInStringThenFretOrder) {
  const auto positions = Fretboard::positions_of_pitch(Tuning::standard_four_string(), 9, 12);
  // Pairs of string number and fret. A lies at fret 5 of the E string, at 0 and 12 of the A
  // string, at 7 of the D string and at 2 of the G string. Fret 12 is included because the upper
  // limit counts.
  const std::vector<std::pair<int, int>> expected{{1, 5}, {2, 0}, {2, 12}, {3, 7}, {4, 2}};
  ASSERT_EQ(positions.size(), expected.size());
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(positions[i].string_number, expected[i].first);
    EXPECT_EQ(positions[i].fret, expected[i].second);
    EXPECT_EQ(positions[i].pitch.pitch_class, 9);
  }
  // The third match is the A string at fret 12, 33 + 12 = 45.
  EXPECT_EQ(positions[2].pitch.midi_note, 45);
  // With an upper limit of 0 the open strings are still searched, and only the A string matches.
  const auto open_only = Fretboard::positions_of_pitch(Tuning::standard_four_string(), 9, 0);
  ASSERT_EQ(open_only.size(), 1u);
  EXPECT_EQ(open_only[0].string_number, 2);
  EXPECT_TRUE(Fretboard::positions_of_pitch(Tuning{}, 9, 12).empty());
}

}  // namespace
}  // namespace qz::arranger
