#pragma once
// The last shaping of a section's bass events: humanised starts and
// velocities, every note kept inside the chord that held its written start,
// overlaps trimmed, and Legato and Sustain notes of catalog styles connected
// to the next note with a short breath.
//
// Flows in: the song, the style, the bass player's options and the events.
// Pure, on the preparation thread; the controls must have been validated.

#include <cstdint>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/seeded.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// The style kind code: the phrase recipe's code, or 17 for none (every
// catalog style).
std::uint8_t style_kind_code(const StyleManifest& style);
// The catalog recipe's code, or 54 for none.
std::uint8_t subgenre_code(const StyleManifest& style);

// Sorts stably by start, then pitch (an absent pitch counts as 0).
void sort_bass_events(std::vector<PartEvent>& events);

namespace bass_placement {

inline constexpr std::uint64_t kVelocityKey = base::tag("BASS");

void place_bass(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                std::vector<PartEvent>& events);

// place_bass with each start humanised on a chart source clock (the clock
// song is the song the clock was built from).
void place_bass_meter(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                      std::vector<PartEvent>& events, const CatalogClock& clock, const sequencer::Song& clock_song);

void connect_legato_notes(const sequencer::Song& song, const GenerationOptions& options,
                          std::vector<PartEvent>& events);

}  // namespace bass_placement

}  // namespace qz::arranger
