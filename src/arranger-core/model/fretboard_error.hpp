/*
 * Declares one flat error record for the planner, its kinds, and the two functions that turn it
 * into text.
 */
#pragma once
// The error of the bass fretboard planner.

#include <cstddef>
#include <cstdint>
#include <string>

#include "arranger-core/model/bass_codes.hpp"

namespace qz::arranger {

inline constexpr std::size_t kMaxFretboardEvents = 16384;

enum class FretboardPlanErrorKind : std::uint8_t {
  InvalidOptions = 0,
  InvalidTimeline = 1,
  TooManyEvents = 2,
  UnsupportedPitch = 3,
  UnsupportedArticulation = 4,
  RequiredNoteUnreachable = 5,
};

// The kind decides which other fields carry meaning. Equality compares all of them, so a field the
// kind does not use should keep its default, or two equal failures compare as different.
struct FretboardPlanError {
  FretboardPlanErrorKind kind = FretboardPlanErrorKind::InvalidOptions;
  std::string text;         // InvalidOptions, InvalidTimeline
  std::uint64_t index = 0;  // UnsupportedPitch, UnsupportedArticulation, RequiredNoteUnreachable
  BassArticulation articulation = BassArticulation::Finger;  // UnsupportedArticulation
  BassPluckMode mode = BassPluckMode::Fingerstyle;           // UnsupportedArticulation
  std::uint64_t start_tick = 0;                              // RequiredNoteUnreachable

  friend bool operator==(const FretboardPlanError&, const FretboardPlanError&) = default;
};

// For example "required bass event 3 at tick 960 has no reachable fingering under this policy".
std::string message(const FretboardPlanError& error);
// "InvalidOptions(\"...\")", "UnsupportedPitch { index: 3 }", ...
std::string debug_value(const FretboardPlanError& error);

}  // namespace qz::arranger
