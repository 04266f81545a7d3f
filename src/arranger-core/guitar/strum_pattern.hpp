#pragma once
// The strum pattern catalog of the guitar: the legacy eighth-note
// vocabulary (one pattern per catalog guitar recipe, varied by half bar with
// a seeded choice per phrase of four bars) and the catalog sixteenth-note
// vocabulary (by guitar role and sub-genre, with picking cycles that turn
// strums into picked notes; StrumPattern in style/assembly/strum_cells.hpp).
// Constant tables and pure functions.

#include <cstdint>
#include <vector>

#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/style/assembly/strum_cells.hpp"

namespace qz::arranger {

struct LegacyStrumCell {
  std::uint8_t upstroke = 0;
  std::uint8_t partial = 0;  // only the top strings sound
  std::uint8_t accent = 0;
  std::uint8_t anchored = 0;  // admitted inside the chord-change preparation rest
  std::uint8_t eighth = 0;    // 0..=7 within a 4/4 bar

  friend bool operator==(LegacyStrumCell, LegacyStrumCell) = default;
};

namespace cells {

inline constexpr std::uint8_t kLegacyRecipes = 9;

// The cells of one bar: first half bar, then second, each in its variant's
// order. `recipe` is a catalog guitar recipe code 0..=8.
std::vector<LegacyStrumCell> legacy_strum_cells(std::uint8_t recipe, std::uint64_t seed, std::uint64_t bar_index);

}  // namespace cells

}  // namespace qz::arranger
