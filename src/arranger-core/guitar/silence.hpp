#pragma once
// Harmonic silence: the admitted guitar score of a canonical source whose
// whole harmony is written as "N.C.": no notes, no gestures, no harmonic
// entries, and one no-chord rest per chord covering the source from start
// to end. Pure; runs on the preparation worker.

#include <cstdint>

#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::harmony {

// `policy` is the score's policy revision (1 or 2), `looped` the part's
// loop flag.
[[nodiscard]] Result<GuitarScore, GuitarError> check_harmonic_silence(const sequencer::Song& song, std::uint32_t policy,
                                                                      std::uint8_t looped);
// The same for a song checked with its meter map kept, which the score's
// admission reads.
[[nodiscard]] Result<GuitarScore, GuitarError> check_harmonic_silence(const MeteredSong& song, std::uint32_t policy,
                                                                      std::uint8_t looped);

}  // namespace qz::arranger::harmony
