/*
 * Builds each refusal through a factory that fills the fields its kind uses and gives the rest
 * fixed values, then words it by switching on the kind. Since equality compares all fields, two
 * refusals made by the same factory are equal when their arguments are.
 */
#include "arranger-core/model/rhythm_control_error.hpp"

#include <utility>

#include "base/check.hpp"

namespace qz::arranger {

RhythmControlError RhythmControlError::source(std::string text) {
  return {RhythmControlErrorKind::Source, std::move(text), {}, 0, std::nullopt};
}

RhythmControlError RhythmControlError::exceeded() {
  return {RhythmControlErrorKind::Exceeded, {}, {}, 0, std::nullopt};
}

RhythmControlError RhythmControlError::control(sequencer::InstructionPart part, std::uint64_t tick, std::string text) {
  return {RhythmControlErrorKind::Control, std::move(text), part, tick, std::nullopt};
}

RhythmControlError RhythmControlError::fretboard(std::string text) {
  return {RhythmControlErrorKind::Fretboard, std::move(text), {}, 0, std::nullopt};
}

RhythmControlError RhythmControlError::kit(DrumKitPlanError error) {
  return {RhythmControlErrorKind::DrumKit, {}, {}, 0, std::move(error)};
}

std::string message(const RhythmControlError& error) {
  switch (error.kind) {
    case RhythmControlErrorKind::Source: return "rhythm control source: " + error.text;
    case RhythmControlErrorKind::Exceeded: return "rhythm control exceeds its bounded event/work admission";
    // The tick is printed as a plain decimal, so tick 480 with the text "too long" ends in "
    // control at tick 480: too long".
    case RhythmControlErrorKind::Control:
      return std::string(sequencer::display_name(error.part)) + " control at tick " + std::to_string(error.tick) +
             ": " + error.text;
    // This text goes out without a prefix, so it must make sense on its own.
    case RhythmControlErrorKind::Fretboard: return error.text;
    case RhythmControlErrorKind::DrumKit:
      // The factory for this kind fills the optional, but the struct can also be built by hand, so
      // the check comes before the dereference.
      QZ_CHECK(error.drum_kit.has_value(), "a drum-kit refusal carries its planner error");
      return message(*error.drum_kit);
  }
  QZ_UNREACHABLE("rhythm control error kind");
}

}  // namespace qz::arranger
