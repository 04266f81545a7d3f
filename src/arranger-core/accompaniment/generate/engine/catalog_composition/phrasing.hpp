#pragma once
// Seeded phrasing of catalog hits: the closing (pickup) steps of a bass bar,
// the embellishment steps of a drum bar, and the per-four-bar variation that
// drops or shifts off-beat kicks and bass notes. Every draw is keyed by the
// seed and the bar group, so the four bars of a group vary alike.

#include <cstdint>
#include <utility>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// A hit that is played (at `tick`) or dropped.
struct PhraseDecision {
  bool keep = true;
  Tick tick = 0;

  friend bool operator==(PhraseDecision, PhraseDecision) = default;
};

namespace catalog_composition {

// (first, second) pickup steps of a bar, in eighths of a pulse.
std::pair<std::uint64_t, std::uint64_t> pick_variant_by_hash(std::uint8_t subgenre, std::uint64_t seed,
                                                             std::uint64_t group, std::uint8_t level,
                                                             std::uint8_t scene);

// (call, answer) embellishment steps of a drum bar.
std::pair<std::uint64_t, std::uint64_t> draw_note_range(std::uint64_t seed, std::uint64_t group, std::uint8_t level);

}  // namespace catalog_composition

namespace phrasing {

PhraseDecision catalog_phrase(std::uint8_t subgenre, std::uint64_t seed, const CatalogBar& bar, Tick tick);

// As catalog_phrase, kept inside the chord span that holds the tick; a chord
// start is never moved or dropped.
PhraseDecision catalog_phrase_in_span(const sequencer::Song& song, std::uint8_t subgenre, std::uint64_t seed,
                                      const CatalogBar& bar, Tick tick);
PhraseDecision catalog_phrase_in_span(const clock::ChordIndex& chords, std::uint8_t subgenre, std::uint64_t seed,
                                      const CatalogBar& bar, Tick tick);

}  // namespace phrasing

}  // namespace qz::arranger
