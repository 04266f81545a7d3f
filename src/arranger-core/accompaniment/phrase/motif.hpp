#pragma once
// Call-and-answer shape of a section's drums for the phrase-recipe styles:
// the groove thinned and re-voiced by the style, and seeded motif hits
// placed per bar. Catalog styles (style kind 17) are left as they are.
// Also the pitch-class masks the walking realiser reads for a bass line.
//
// Flows in: the song, the style, the drummer's options and the drum events.
// Pure, on the preparation thread.

#include <cstdint>
#include <vector>

#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::motif {

// Appends the motif hits unsorted.
void place_motif(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                 std::vector<PartEvent>& events);

// One 12-bit pitch-class mask per event; every event must have a pitch.
std::vector<std::uint16_t> note_chord_masks(const std::vector<PartEvent>& events, const sequencer::Song& song);

}  // namespace qz::arranger::motif
