#pragma once
// The eight bass patterns of the pattern road: the table from which a
// style without a catalog recipe takes its `BassLineConfig`, and the steps
// each pattern places on a chord.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "arranger-core/bassline/jazz/bass_line.hpp"

namespace qz::arranger {

struct CatalogBassPattern {
  std::optional<float> tempo;  // BPM
  std::string_view id;
  std::string_view display_name;
  std::uint64_t grid = 32;
  float level = 0.85f;
  float swing = 0.0f;
  std::uint8_t tuning_kind = 0;
  std::uint8_t pattern_number = 0;
  std::uint8_t pattern_id = 0;
  std::uint8_t beat_density = 1;
  std::uint8_t highest_fret = 12;
};

// One step of a bass pattern.
struct BassPatternStep {
  float level_factor = 1.0f;
  float length_factor = 1.0f;  // the sounding share of the step
  BassNoteRole role = BassNoteRole::Root;
  BassArticulation articulation = BassArticulation::Finger;
  std::uint8_t accent = 0;  // becomes the note's first-of-chord flag
};

namespace bass_score {

std::span<const CatalogBassPattern> bass_pattern_table();

// The settings of a pattern number; an unknown number gives the neutral row.
BassLineConfig catalog_bass_pattern(std::uint8_t pattern_number);

// The steps of patterns 0 to 6 (empty for the walking pattern and unknown
// ids).
std::span<const BassPatternStep> pattern_step_rows(std::uint8_t pattern_id);

}  // namespace bass_score

}  // namespace qz::arranger
