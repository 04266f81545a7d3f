#pragma once
// The recipe templates of the 54 catalog sub-genres: one- or two-bar grids of
// bass, kick, snare and cymbal steps, a few extra hits and the switches that
// shape the catalog drums and bass. Constant tables; a template is a small
// record of views into them, built on each request.

#include <cstdint>
#include <span>

#include "arranger-core/style/catalog.hpp"

namespace qz::arranger {

struct CatalogExtraHit {
  std::uint8_t piece = 0;
  std::uint8_t step = 0;
  std::uint8_t articulation = 0;

  friend bool operator==(CatalogExtraHit, CatalogExtraHit) = default;
};

// Steps are eighths of a pulse (32 make four pulses); a two-bar pattern uses
// steps 32 to 63 for its second bar.
struct CatalogTemplate {
  std::span<const std::uint8_t> bass_steps;
  std::span<const std::uint8_t> kick_steps;
  std::span<const std::uint8_t> snare_steps;
  std::span<const std::uint8_t> cymbal_steps;
  std::span<const CatalogExtraHit> extra_hits;
  std::uint64_t bass_gate_percent = 80;
  std::uint64_t pattern_bars = 1;
  std::uint8_t cymbal_piece = 2;
  std::uint8_t bass_articulation = 0;   // a BassArticulation code
  std::uint8_t snare_articulation = 0;  // 0 plain, 4 side stick
  std::uint8_t bass_motion = 0;         // 0..=5, how the bass moves through the chord
  bool soft_kit = false;
  bool chord_onset_bass = false;
};

namespace catalog_composition {

// Bass motions with their own rules.
inline constexpr std::uint8_t kMotionOctaves = 2;
inline constexpr std::uint8_t kMotionWalking = 3;
inline constexpr std::uint8_t kMotionBroken = 4;

// The row of a sub-genre code; any code above 53 gives the row of code 0.
CatalogTemplate load_recipe_template(std::uint8_t code);

}  // namespace catalog_composition

}  // namespace qz::arranger
