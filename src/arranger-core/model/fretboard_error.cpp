/*
 * Renders a FretboardPlanError as text in two forms: a sentence for people, and a debug form that
 * names the kind and its fields. Both functions switch on the error's kind and read just the
 * fields that belong to it, so the remaining fields may keep their defaults.
 */
#include "arranger-core/model/fretboard_error.hpp"

#include "base/text.hpp"

namespace qz::arranger {

std::string message(const FretboardPlanError& error) {
  switch (error.kind) {
    case FretboardPlanErrorKind::InvalidOptions: return "invalid fretboard policy: " + error.text;
    case FretboardPlanErrorKind::InvalidTimeline: return "invalid fretboard timeline: " + error.text;
    case FretboardPlanErrorKind::TooManyEvents:
      // The number comes from the shared constant, so the sentence follows the limit: "fretboard
      // input exceeds 16384 events".
      return "fretboard input exceeds " + std::to_string(kMaxFretboardEvents) + " events";
    case FretboardPlanErrorKind::UnsupportedPitch:
      // The range is spelled out in the text, so it has to be edited together with the planner's
      // pitch bounds.
      return "bass event " + std::to_string(error.index) + " must be a pitched note in MIDI range 28..=55";
    case FretboardPlanErrorKind::UnsupportedArticulation:
      return "bass event " + std::to_string(error.index) + " uses unsupported articulation " +
             std::string(debug_name(error.articulation)) + " for " + std::string(debug_name(error.mode));
    case FretboardPlanErrorKind::RequiredNoteUnreachable:
      return "required bass event " + std::to_string(error.index) + " at tick " + std::to_string(error.start_tick) +
             " has no reachable fingering under this policy";
  }
  // Reached only when the kind holds a value outside its six enumerators, for example after a
  // cast; the result is then an empty string.
  return {};
}

namespace {

// Enumerations print their bare names inside a debug form.
struct Name {
  // Only a view: the characters must outlive the Name, which holds below because each one is used
  // up within a single return expression.
  std::string_view text;
};
std::string debug_value(const Name& name) { return std::string(name.text); }

}  // namespace

std::string debug_value(const FretboardPlanError& error) {
  switch (error.kind) {
    case FretboardPlanErrorKind::InvalidOptions: return base::DebugTuple("InvalidOptions").field(error.text).finish();
    case FretboardPlanErrorKind::InvalidTimeline: return base::DebugTuple("InvalidTimeline").field(error.text).finish();
    case FretboardPlanErrorKind::TooManyEvents: return "TooManyEvents";
    case FretboardPlanErrorKind::UnsupportedPitch:
      return base::DebugStruct("UnsupportedPitch").field("index", error.index).finish();
    case FretboardPlanErrorKind::UnsupportedArticulation:
      return base::DebugStruct("UnsupportedArticulation")
          .field("index", error.index)
          .field("articulation", Name{debug_name(error.articulation)})
          .field("mode", Name{debug_name(error.mode)})
          .finish();
    case FretboardPlanErrorKind::RequiredNoteUnreachable:
      return base::DebugStruct("RequiredNoteUnreachable")
          .field("index", error.index)
          .field("start_tick", error.start_tick)
          .finish();
  }
  return {};
}

}  // namespace qz::arranger
