#pragma once
// Locked sampled sources: the bass and drum seeds of a new plan, taken over
// from the previous plan for every locked part whose section still sits on
// the same clock and source geometry, and stored as the plan's seed
// capture. Pure; runs on the preparation worker.

#include <array>
#include <cstdint>
#include <optional>

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "arranger-core/model/errors.hpp"
#include "base/result.hpp"

namespace qz::arranger {

namespace motif {

// The seed pair of one voice under its locks.
[[nodiscard]] Result<SeedPair, AccompanimentError> check_seed_lock_voice(
    std::uint64_t bass_seed, std::uint64_t drum_seed, const std::array<std::uint8_t, kPlayerCount>& locks,
    const std::optional<SeedPair>& previous);

}  // namespace motif

namespace sampled {

// Resolves every section's seeds, stores them as the plan's seed capture,
// raises the plan version and validates the plan: on success the plan as
// left has passed `Accompaniment::validate`. `clocks`, when given, are the
// maps of the composition that made the plan's guitar capture.
[[nodiscard]] Result<void, AccompanimentError> check_locked_sampled_sources(
    Accompaniment& plan, const Accompaniment* previous, const GuitarCaptureClocks* clocks = nullptr);

}  // namespace sampled

}  // namespace qz::arranger
