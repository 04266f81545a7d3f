#pragma once
// The records of the bass-line generators of the pattern road: the settings
// (`BassLineConfig`), the chords of a section in seconds (`BassChordChart`),
// and the resulting line of notes on fretboard positions (`BassLine`).

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "arranger-core/fretboard/tuning.hpp"
#include "arranger-core/model/bass_codes.hpp"
#include "rhythm-core/feel/groove.hpp"

namespace qz::arranger {

inline constexpr std::uint8_t kWalkingPatternId = 7;
inline constexpr std::uint8_t kLooseChordKind = 10;  // chords outside every section

struct BassLineConfig {
  static constexpr float kMaxLevel = 1.25f;

  Tuning tuning;
  std::vector<float> beat_times;  // seconds, for a table beat clock
  std::uint32_t clock_kind = 0;   // 1: constant tempo
  float tempo = 120.0f;
  std::optional<rhythm::Feel> feel;
  std::uint64_t step_limit = 1;
  float clock_offset = 0.0f;
  float shuffle_amount = 0.0f;
  std::uint8_t meter_numerator = 4;
  std::uint8_t meter_denominator = 4;
  std::uint8_t beat_density = 1;
  float level = 1.0f;
  std::uint8_t string_cost = 0;
  std::uint8_t open_strings = 0;
  std::uint8_t pattern_id = 0;
  std::uint8_t highest_fret = 12;

  friend bool operator==(const BassLineConfig&, const BassLineConfig&) = default;
};

struct TimedChord {
  std::string text;
  float start = 0.0f;  // seconds
  float end = 0.0f;

  friend bool operator==(const TimedChord&, const TimedChord&) = default;
};

struct SectionChords {
  std::vector<TimedChord> chords;
  std::string label;
  float start = 0.0f;
  float end = 0.0f;
  std::uint8_t kind = 0;

  friend bool operator==(const SectionChords&, const SectionChords&) = default;
};

struct BassChordChart {
  std::vector<SectionChords> sections;
  std::vector<TimedChord> loose_chords;

  friend bool operator==(const BassChordChart&, const BassChordChart&) = default;
};

// One note of a line. `marks` tell the bass composer how the note was made
// (4 on approach and passing notes); `first_of_chord` doubles as the accent
// of a pattern step.
struct BassLineNote {
  std::string chord_text;
  std::vector<std::uint8_t> marks;
  std::optional<std::string> section_label;
  FretPosition position;
  float start = 0.0f;  // seconds
  float end = 0.0f;
  float level = 0.0f;  // 0..=1
  bool first_of_chord = false;
  BassNoteRole role = BassNoteRole::Root;
  BassArticulation articulation = BassArticulation::Finger;
  std::uint8_t section_kind = kLooseChordKind;

  friend bool operator==(const BassLineNote&, const BassLineNote&) = default;
};

struct BassLine {
  Tuning tuning;
  std::vector<BassLineNote> notes;
  std::vector<std::string> warnings;
  float length = 0.0f;  // seconds
  std::uint8_t pattern_id = 0;

  friend bool operator==(const BassLine&, const BassLine&) = default;
};

}  // namespace qz::arranger
