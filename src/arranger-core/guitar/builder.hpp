#pragma once
// The catalog guitar score builder: one source's song, style and guitar
// configuration become an admitted guitar score. Inputs are checked in a
// fixed order, the song tempo must lie within the style's range and the
// ALT TIME planning ceiling, and then the stroke layer, the chord
// fingerings, the physical admission with its notes and the admission
// verification run. The score is returned only after its stored admission
// has been computed again and found equal. Deterministic (the configuration's
// seed is the only randomness); pure; runs on the preparation worker.

#include <cstdint>

#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/guitar/lane.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::builder {

// The planning ceiling of a style under an ALT mode: 320 BPM divided by
// the ALT factor, lowered to the style's maximum tempo.
float catalog_planning_ceiling(const StyleManifest& manifest, std::uint8_t alt_mode);

// With a lane, `song` is the lane's song. `searches`, when given, keeps the
// voicing searches across the sources of one part.
[[nodiscard]] Result<GuitarScore, GuitarError> build_catalog_score(
    const sequencer::Song& song, const StyleManifest& manifest, const GuitarConfig& config, std::uint8_t alt_mode,
    const HarmonyLane* lane, std::int32_t chart_meter_revision, std::uint8_t pulse_policy,
    catalog::SpanSearches* searches = nullptr);
// The same for a song already checked.
[[nodiscard]] Result<GuitarScore, GuitarError> build_catalog_score(
    const limits::CheckedSong& song, const StyleManifest& manifest, const GuitarConfig& config, std::uint8_t alt_mode,
    const HarmonyLane* lane, std::int32_t chart_meter_revision, std::uint8_t pulse_policy,
    catalog::SpanSearches* searches = nullptr);
// The same for a song checked with its meter map kept: the strokes and the
// score's admission read that map.
[[nodiscard]] Result<GuitarScore, GuitarError> build_catalog_score(
    const MeteredSong& song, const StyleManifest& manifest, const GuitarConfig& config, std::uint8_t alt_mode,
    const HarmonyLane* lane, std::int32_t chart_meter_revision, std::uint8_t pulse_policy,
    catalog::SpanSearches* searches = nullptr);

}  // namespace qz::arranger::builder
