#pragma once
// The clock rules of the catalog bass: the bass cell clock, which widens
// written bars shorter than a quarter note to a usable cell; whether a tick
// lies on a beat of that cell; and the pull-back of swung anticipations in
// samba. Pure functions on the calling thread.

#include <cstdint>

#include "arranger-core/accompaniment/generate/engine/clock.hpp"
#include "arranger-core/model/errors.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::bass_meter {

inline constexpr std::uint8_t kSambaSubgenre = 46;

// 4 x ticks per quarter x numerator / denominator in 32-bit arithmetic.
std::uint32_t written_bar_length(const sequencer::Song& song);

[[nodiscard]] Result<CatalogClock, AccompanimentError> small_meter_bass_cell(const sequencer::Song& song);
bool on_cell_beat(const sequencer::Song& song, const CatalogClock& clock, Tick tick);
Tick pull_back_anticipation(const sequencer::Song& song, const StyleEngine& engine, std::uint8_t subgenre,
                            const CatalogClock& clock, Tick tick);
// `chords` indexes the song's chords.
Tick pull_back_anticipation(const sequencer::Song& song, const clock::ChordIndex& chords, const StyleEngine& engine,
                            std::uint8_t subgenre, const CatalogClock& clock, Tick tick);

}  // namespace qz::arranger::bass_meter
