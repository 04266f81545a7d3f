#pragma once
// The ordinary guitar planner: one canonical source's song, style and
// revision-1 guitar configuration become an admitted guitar score. The
// inputs are checked in a fixed order, the chord fingerings are chosen for
// the whole part, the legacy strum plan lays the notes and gestures, and the
// score is returned only after its stored admission has been computed again
// and found equal. Millisecond bounds become ticks at the style's maximum
// tempo. Deterministic and pure; runs on the preparation worker.

#include "arranger-core/guitar/fingerings.hpp"
#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/guitar_config.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/style/manifest.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::planning {

// `searches`, when given, keeps the voicing searches across the sources of
// one part.
[[nodiscard]] Result<GuitarScore, GuitarError> plan_guitar_part(const sequencer::Song& song,
                                                                const StyleManifest& manifest,
                                                                const GuitarConfig& config,
                                                                catalog::SpanSearches* searches = nullptr);
// The same for a song already checked.
[[nodiscard]] Result<GuitarScore, GuitarError> plan_guitar_part(const limits::CheckedSong& song,
                                                                const StyleManifest& manifest,
                                                                const GuitarConfig& config,
                                                                catalog::SpanSearches* searches = nullptr);
// The same for a song checked with its meter map kept: the plan and the
// score's admission read that map.
[[nodiscard]] Result<GuitarScore, GuitarError> plan_guitar_part(const MeteredSong& song, const StyleManifest& manifest,
                                                                const GuitarConfig& config,
                                                                catalog::SpanSearches* searches = nullptr);

}  // namespace qz::arranger::planning
