#pragma once
// Call-and-answer shape of a section's bass line for the phrase-recipe
// styles: thinning, passing tones off the beat, seeded answer notes,
// resolved approach notes and, for the walking styles, the register fitter.
// Catalog styles (style kind 17) are left as they are.
//
// Flows in: the song, the style, the bass player's options and the events.
// Flows out: the events changed in place, or the fitter's error as the
// `Bass` variant of `AccompanimentError`. Pure, on the preparation thread.

#include <cstdint>
#include <vector>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::answer {

// 1 for an Approach directly followed by a Root, else 0.
std::vector<std::uint8_t> approach_before_root_flags(const std::vector<PartEvent>& events);

[[nodiscard]] Result<void, AccompanimentError> compose_motif_answer(const sequencer::Song& song,
                                                                    const StyleManifest& style,
                                                                    const GenerationOptions& options,
                                                                    std::vector<PartEvent>& events);

}  // namespace qz::arranger::answer
