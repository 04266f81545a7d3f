#pragma once
// Structural checks of a guitar score, run by the admission before the
// physical witness is computed: the harmonic entries against their source's
// guitar setup and chord text, the notes, gestures, harmony coverage and
// ranges for consistency and physical order, and the guitar playback
// instructions the score was built on. Every failure is a performance
// error; nothing is repaired. Pure.

#include <cstdint>
#include <map>
#include <span>
#include <vector>

#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "rhythm-core/timing/entry/clock.hpp"

namespace qz::arranger::validation {

// The strings (0..5) of the notes with these ids, ascending and without
// repeats; every id must be in the map.
std::vector<std::uint64_t> gesture_note_strings(const std::map<std::uint64_t, const GuitarNote*>& notes,
                                                std::span<const std::uint64_t> ids);

[[nodiscard]] Result<void, GuitarError> validate_guitar_voicings(const GuitarScore& score);

[[nodiscard]] Result<void, GuitarError> validate_guitar_score(const GuitarScore& score, const rhythm::MeterMap& map);

[[nodiscard]] Result<void, GuitarError> validate_guitar_controls(const GuitarScore& score);

}  // namespace qz::arranger::validation
