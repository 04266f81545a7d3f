#pragma once
// The refusal of played bass and drum controls and of a captured rhythm's
// re-admission.

#include <cstdint>
#include <optional>
#include <string>

#include "arranger-core/model/drum_kit_error.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

enum class RhythmControlErrorKind : std::uint8_t {
  Source = 0,     // the captured source or plan; carries a text
  Exceeded = 1,   // more events than the admission bounds
  Control = 2,    // one instruction: part, tick and text
  Fretboard = 3,  // the bass hand limits or solver; carries a text
  DrumKit = 4,    // the drum-kit planner
};

struct RhythmControlError {
  RhythmControlErrorKind kind = RhythmControlErrorKind::Source;
  std::string text;
  sequencer::InstructionPart part = sequencer::InstructionPart::Bass;  // Control
  std::uint64_t tick = 0;                                              // Control
  std::optional<DrumKitPlanError> drum_kit;                            // DrumKit

  static RhythmControlError source(std::string text);
  static RhythmControlError exceeded();
  static RhythmControlError control(sequencer::InstructionPart part, std::uint64_t tick, std::string text);
  static RhythmControlError fretboard(std::string text);
  static RhythmControlError kit(DrumKitPlanError error);

  friend bool operator==(const RhythmControlError&, const RhythmControlError&) = default;
};

std::string message(const RhythmControlError& error);

}  // namespace qz::arranger
