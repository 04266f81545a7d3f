#pragma once
// The bass part of one section. A catalog style's bass comes from the
// catalog bass composition; every other style runs its bass pattern's line
// generator and refines the line (approach notes, variation, embellishment).
// Both roads end in placement; catalog bass is then checked playable at the
// tempo ceiling. Also the seconds-to-ticks conversion the part composers
// share.
//
// Flows in: a song, the section's chord indices, the style, the bass
// player's options and the ceiling. Flows out: bass `PartEvent`s ordered by
// start and pitch, or an `AccompanimentError`. Pure, on the preparation
// thread.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/generation_options.hpp"
#include "arranger-core/model/part_event.hpp"
#include "arranger-core/playability/limits/limits.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Seconds from the song start at the song tempo to a tick, clamped to the
// song length; a time that is not a positive finite number gives 0.
std::uint64_t ticks_at_seconds(const sequencer::Song& song, float seconds);

namespace bass_score {

// The chromatic neighbour of `target` nearest to `own` (a tie keeps the one
// below).
std::uint8_t approach_pitch(std::uint8_t own, std::uint8_t target);

[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> score_bass(
    const sequencer::Song& song, std::span<const std::uint64_t> chord_indices, const StyleManifest& style,
    const GenerationOptions& options, float tempo_ceiling, std::optional<std::vector<PartEvent>>* composed = nullptr);
// The same for a song the caller has checked.
// A catalog line held in `composed` is taken in place of composing it,
// which leaves the holder empty; an empty one is filled with the line as
// composed, before its placement.
[[nodiscard]] Result<std::vector<PartEvent>, AccompanimentError> score_bass(
    const limits::CheckedSong& song, std::span<const std::uint64_t> chord_indices, const StyleManifest& style,
    const GenerationOptions& options, float tempo_ceiling, std::optional<std::vector<PartEvent>>* composed = nullptr);

}  // namespace bass_score

}  // namespace qz::arranger
