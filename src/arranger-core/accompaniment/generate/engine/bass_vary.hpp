#pragma once
// Seeded variation of a pattern bass line: per bar, one passing chord tone
// (a fifth at one and a half beats or a third at two and a half, chosen by
// the seed) rewrites an off-beat note near that point or is added there.
// Also the nearest pitch of a class, shared with the embellishment.
//
// Flows in: the song, the style, the bass player's options and the events,
// kept sorted by start and pitch. Pure, on the preparation thread.

#include <cstdint>
#include <optional>
#include <vector>

#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Within seven semitones of the reference (and 0..=127), the nearest pitch
// of the class, the lower on a tie; none when the window holds none.
std::optional<std::uint8_t> nearest_class_pitch(std::uint8_t reference, std::uint8_t pitch_class);

// The bar length of a validated song: numerator x ticks per quarter x 4 /
// denominator, never 0.
std::uint64_t song_bar_length(const sequencer::Song& song);

namespace bass_vary {

void vary_bass(const sequencer::Song& song, const StyleManifest& style, GenerationOptions options,
               std::vector<PartEvent>& events);

}  // namespace bass_vary

}  // namespace qz::arranger
