/*
 * Builds drum-kit plan errors through one local helper and turns an error into one line of English
 * text. Each factory fills just the fields its kind uses, and `message` reads those same fields,
 * so a kind that gains or loses a field must change in both places. Fields a kind does not use
 * stay empty or 0, which keeps two errors of the same kind equal under the defaulted comparison.
 */
#include "arranger-core/model/drum_kit_error.hpp"

#include <utility>

namespace qz::arranger {

namespace {

// An index left out becomes 0, which is also a valid event index, so read `event_index` only for
// the kinds that carry one.
DrumKitPlanError make(DrumKitPlanErrorKind kind, std::string text = {}, std::uint64_t event_index = 0) {
  DrumKitPlanError e;
  e.kind = kind;
  e.text = std::move(text);
  e.event_index = event_index;
  return e;
}

}  // namespace

DrumKitPlanError DrumKitPlanError::invalid_setup(std::string text) {
  return make(DrumKitPlanErrorKind::InvalidSetup, std::move(text));
}
DrumKitPlanError DrumKitPlanError::invalid_timeline(std::string text) {
  return make(DrumKitPlanErrorKind::InvalidTimeline, std::move(text));
}
DrumKitPlanError DrumKitPlanError::too_many_events() { return make(DrumKitPlanErrorKind::TooManyEvents); }
// The empty text fills the second parameter so that the index lands in the third; the other
// index-carrying factories do the same.
DrumKitPlanError DrumKitPlanError::unsupported_hihat(std::uint64_t event_index) {
  return make(DrumKitPlanErrorKind::UnsupportedHiHat, {}, event_index);
}
DrumKitPlanError DrumKitPlanError::unsupported_choke(std::uint64_t event_index) {
  return make(DrumKitPlanErrorKind::UnsupportedChoke, {}, event_index);
}
DrumKitPlanError DrumKitPlanError::required_unwitnessed(std::uint64_t event_index) {
  return make(DrumKitPlanErrorKind::RequiredUnwitnessed, {}, event_index);
}
DrumKitPlanError DrumKitPlanError::work_budget_exceeded() { return make(DrumKitPlanErrorKind::WorkBudgetExceeded); }
DrumKitPlanError DrumKitPlanError::invalid_witness(std::string text) {
  return make(DrumKitPlanErrorKind::InvalidWitness, std::move(text));
}
DrumKitPlanError DrumKitPlanError::no_playable_strokes() { return make(DrumKitPlanErrorKind::NoPlayableStrokes); }

std::string message(const DrumKitPlanError& error) {
  switch (error.kind) {
    case DrumKitPlanErrorKind::InvalidSetup: return "invalid drummer setup: " + error.text;
    case DrumKitPlanErrorKind::InvalidTimeline: return "invalid drum timeline: " + error.text;
    case DrumKitPlanErrorKind::TooManyEvents:
      // Taking the limit from the constant keeps text and limit in step: with 4096 it reads "drum
      // kit event count exceeds 4096".
      return "drum kit event count exceeds " + std::to_string(kMaxDrumKitEvents);
    case DrumKitPlanErrorKind::UnsupportedHiHat:
      return "event " + std::to_string(error.event_index) + " needs hi-hat hardware/state not declared by this setup";
    case DrumKitPlanErrorKind::UnsupportedChoke:
      return "event " + std::to_string(error.event_index) + " uses an unsupported physical choke gesture";
    case DrumKitPlanErrorKind::RequiredUnwitnessed:
      return "required score has no witness under the declared kit constraints (event " +
             std::to_string(error.event_index) + ")";
    case DrumKitPlanErrorKind::WorkBudgetExceeded: return "drum search/verification exceeded its explicit work budget";
    case DrumKitPlanErrorKind::InvalidWitness: return "invalid drum witness: " + error.text;
    case DrumKitPlanErrorKind::NoPlayableStrokes:
      return "no playable strokes remain; an empty result is not successful simplification";
  }
  // Reached only by a value outside the enumerators, such as a cast integer; the result is then an
  // empty string.
  return {};
}

}  // namespace qz::arranger
