#pragma once
// Physical admission and score notes: the stroke lists become what one
// guitarist can really play. The admission walks the harmonic entries and
// admits each stroke as a set of strings at a tick, omits it with a
// recorded reason, or pushes out an earlier optional stroke; a complete
// harmonic stroke that cannot fit ends the build with a physical witness.
// The note step then gives each string its onset, its gate end (released
// before it is struck again and before the hand moves) and its velocity.
// Bounds come from the score's first source at the planning ceiling. Pure.

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "arranger-core/guitar/phrasing.hpp"
#include "arranger-core/guitar/strokes.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/guitar_score.hpp"
#include "base/result.hpp"

namespace qz::arranger {

struct PhysicalLimits {
  static constexpr std::uint64_t kMaxNotes = 65536;
  static constexpr std::uint64_t kStringRecoveryMs = 10;
};

// Per string 0..5, the onset of its latest admitted attack.
using StringState = std::array<std::optional<Tick>, kGuitarStrings>;

struct AdmittedEntry {
  StringState saved_state{};
  std::vector<StringRole> roles;  // play order, never empty
  Tick tick = 0;
  std::uint8_t stroke = 0;
  std::uint8_t string = 0;
  std::uint8_t direction = 0;
  std::uint8_t emphasis = 0;
  std::uint8_t full = 0;
  std::uint8_t fill = 0;
  std::uint64_t entry = 0;
  Tick bound = 0;

  friend bool operator==(const AdmittedEntry&, const AdmittedEntry&) = default;
};

// The hand bounds in ticks at the planning ceiling.
struct PhysicalBounds {
  Tick spread = 0;
  Tick min_gate = 0;
  Tick recovery = 0;
  Tick pick = 0;
  Tick travel = 0;
};

struct PhysicalAdmission {
  std::vector<AdmittedEntry> entries;
  std::vector<RoleOmission> omissions;
};

namespace physical {

PhysicalBounds physical_bounds(const GuitarScore& score);

bool fits(const AdmittedEntry* previous, const StringState& state, const AdmittedEntry& candidate,
          const PhysicalBounds& bounds);

// `groups` holds one stroke list per harmonic entry.
[[nodiscard]] Result<PhysicalAdmission, GuitarError> admit_physical_entries(const GuitarScore& score,
                                                                            const std::vector<StrokeList>& groups);

}  // namespace physical

namespace notes {

bool holds_to_bound(const SourceSettings& settings, std::uint8_t code, std::uint8_t string);

// Appends the notes and gestures; `groups` only on the lane path.
[[nodiscard]] Result<void, GuitarError> build_score_notes(GuitarScore& score,
                                                          const std::vector<AdmittedEntry>& admitted,
                                                          const std::vector<StrokeList>* groups);

}  // namespace notes

}  // namespace qz::arranger
