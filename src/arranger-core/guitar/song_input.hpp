#pragma once
// The capacity limits of a song as the guitar planner reads it; checked first
// by every guitar entry.

#include <cstddef>

#include "arranger-core/model/guitar_error.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

struct SongInput {
  static constexpr std::size_t kMaxChords = 65536;
  static constexpr std::size_t kMaxSections = 65536;
  static constexpr std::size_t kMaxInstructions = 65536;
  static constexpr std::size_t kMaxMeterPoints = 4096;
  static constexpr std::size_t kMaxTextBytes = 1024;

  // Collection counts first, then every chord's id and symbol, then every
  // section's id; refusals are bounded-preparation errors.
  [[nodiscard]] static Result<void, GuitarError> check_limits(const sequencer::Song& song);
};

}  // namespace qz::arranger
