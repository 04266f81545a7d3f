#pragma once
// Makes a composed drum part sound performed: seeded extra hits chosen by
// the style's drum pattern and the drummer's scene, the section humaniser,
// and a timing humanisation that never moves an event out of its chord span
// or section and never moves an anchored one (beat grid, quarter note,
// chord or section start).
//
// Flows in: the song, the style's engine record and the generation options.
// Pure, on the composing thread. The song and the controls must have been
// validated: bad controls are refused before they get here.

#include <cstdint>
#include <vector>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/style/manifest.hpp"
#include "rhythm-core/feel/humanizer.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::embellish {

// Appends the hits at the end of the list, unsorted.
void embellish_performance(const sequencer::Song& song, const StyleEngine& engine, const GenerationOptions& options,
                           std::vector<PartEvent>& events);

// The humaniser of the section; its controls must have been validated.
rhythm::Humanizer section_humanizer(const sequencer::Song& song, const StyleEngine& engine,
                                    const GenerationOptions& options);

std::uint64_t humanized_start(const sequencer::Song& song, const rhythm::Humanizer& humanizer, std::uint64_t tick);
std::uint64_t humanized_start(const sequencer::Song& song, const clock::ChordIndex& chords,
                              const rhythm::Humanizer& humanizer, std::uint64_t tick);

}  // namespace qz::arranger::embellish
