#pragma once
// Embellishment of a pattern bass line at the busiest bass scene: up to two
// extra notes per bar at the pattern's offsets, copied from the note that
// sounds there and turned into an approach to a root that follows.
//
// Flows in: the song, the style, the bass player's options and the events,
// kept sorted by start and pitch. Pure, on the preparation thread.

#include <vector>

#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::bass_embellish {

void embellish_bass(const sequencer::Song& song, const StyleManifest& style, const GenerationOptions& options,
                    std::vector<PartEvent>& events);

}  // namespace qz::arranger::bass_embellish
