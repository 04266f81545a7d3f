#pragma once
// Catalog bass: where the bass attacks (the template's bass grid, chord
// changes and seeded closing notes), which chord tone each attack plays, the
// approach notes of walking templates fitted into the bass register, and the
// gated note lengths.
//
// Flows in: the song, the style manifest (catalog recipe and engine record),
// the generation options and a catalog clock. Flows out: bass `PartEvent`s
// with pitches in 28..=55 (E1 to G3), or an `AccompanimentError`.

#include <cstdint>
#include <utility>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/catalog_composition/templates.hpp"
#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Start tick and flag (0 a grid position or chord change, 1 a pickup), in
// order of tick, one per tick.
using CatalogBassPositions = std::vector<std::pair<Tick, std::uint8_t>>;

namespace catalog_composition {

inline constexpr std::size_t kMaxBassPositions = 65536;
inline constexpr std::uint8_t kGridPosition = 0;
inline constexpr std::uint8_t kPickupPosition = 1;
inline constexpr std::uint8_t kLowestBass = 28;
inline constexpr std::uint8_t kHighestBass = 55;

// (accent spread, length shortening) of the catalog bass by bass pattern.
struct BassRates {
  float accent_spread;
  float shortening;
};
BassRates catalog_bass_rates(std::uint8_t bass_pattern);

// Among 28..=55 the pitch of the class nearest to the reference, the lower
// on a tie. The class must be below 12.
std::uint8_t bass_pitch_of_class(std::uint8_t reference, std::uint8_t pitch_class);

// A pickup never replaces a position already taken.
[[nodiscard]] Result<CatalogBassPositions, AccompanimentError> place_catalog_positions(const sequencer::Song& song,
                                                                                       const StyleManifest& style,
                                                                                       const GenerationOptions& options,
                                                                                       const CatalogClock& clock);

// Sorts stably by start, keeps the first of equal starts and gates each
// length to the room before the next note or the end of its chord.
void gate_bass_lengths(const sequencer::Song& song, const CatalogTemplate& recipe_template, BassRates rates,
                       const GenerationOptions& options, std::vector<PartEvent>& events);

// The bass events of the whole song on the given clock. The style must
// carry a catalog recipe.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_bass(const sequencer::Song& song,
                                                                                      const StyleManifest& style,
                                                                                      const GenerationOptions& options,
                                                                                      const CatalogClock& clock);

// compose_catalog_bass on the song's bass cell clock.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> compose_catalog_bass_part(
    const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options);

}  // namespace catalog_composition

}  // namespace qz::arranger
