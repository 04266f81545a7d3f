#pragma once
// Control strikes and control entries: the canonical attack of a played
// guitar control (a hold, a shot or a restrike) taken from a captured source
// score. The strike is a one-entry score of its own, admitted, noted and
// verified by the same machinery as a catalog score; the control entry finds
// the captured entry that performs a strike's tick with exactly the same
// fingering and strikes it there, its notes keyed in a reserved identity
// namespace so that they never collide with captured notes. Pure; runs on
// the preparation worker.

#include <cstdint>
#include <span>
#include <vector>

#include "arranger-core/guitar/assembly.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/performance.hpp"

namespace qz::arranger {

struct ControlStrike {
  GuitarGesture gesture;
  std::vector<GuitarNote> notes;  // the gesture's note positions index this list

  friend bool operator==(const ControlStrike&, const ControlStrike&) = default;
};

struct ControlEntryLimits {
  // Captured notes keep origin ids below this; control-entry notes take
  // kReservedOrigin + entry index x 8 + string.
  static constexpr std::uint64_t kReservedOrigin = std::uint64_t{1} << 52;
  static constexpr std::uint64_t kScanBudget = 4'000'000;
};

// What one controlled composition resolves its control entries against.
struct ControlResolution {
  const CapturedSources& sources;
  std::span<const sequencer::SectionOccurrence> fragments;  // contiguous, performed order
  std::uint64_t scanned = 0;
};

namespace strike {

// The strike of harmonic entry `entry` of `score` for an attack at `attack`.
[[nodiscard]] Result<ControlStrike, GuitarError> build_control_strikes(const GuitarScore& score, std::size_t entry,
                                                                       Tick attack);

}  // namespace strike

namespace entries {

// The control entry for the strike at performed tick `w` of assembled
// harmonic entry `entry`.
[[nodiscard]] Result<ControlStrike, GuitarError> resolve_control_entries(ControlResolution& context,
                                                                         const GuitarScore& assembled,
                                                                         std::size_t entry, Tick w);

}  // namespace entries

}  // namespace qz::arranger
