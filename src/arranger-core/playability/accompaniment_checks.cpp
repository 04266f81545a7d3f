// Checks the band composer runs around playability: the comping spans of
// keyboard projection (a hold that the performed timeline cut into a chord
// start and its continuations is joined back into one span before the
// keyboard strikes it), and guitar check failures as accompaniment errors.

#include "arranger-core/model/errors.hpp"
#include "arranger-core/model/keyboard_part.hpp"

namespace qz::arranger {

Result<void, AccompanimentError> AccompanimentError::from_guitar_error(const Result<void, GuitarError>& outcome) {
  if (outcome) return {};
  return std::unexpected(invalid_generation_options(message(outcome.error())));
}

Result<std::vector<sequencer::PlaybackInstruction>, std::string> KeyboardPart::check_hold_continuations(
    std::span<const sequencer::PlaybackInstruction> spans, std::uint64_t source_length) {
  auto ordered = sequencer::PlaybackInstructions::make(spans, source_length);
  if (!ordered) return std::unexpected(sequencer::message(ordered.error()));
  std::vector<sequencer::PlaybackInstruction> merged;
  for (const sequencer::PlaybackInstruction& span : ordered->items) {
    if (span.part != sequencer::InstructionPart::Comping) continue;
    if (span.kind != keyboard_action::kContinuation) {
      merged.push_back(span);
      continue;
    }
    if (merged.empty() || merged.back().end_tick != span.start_tick || merged.back().kind != keyboard_action::kHold) {
      return std::unexpected(std::string("A keyboard hold continuation needs its preceding chord."));
    }
    merged.back().end_tick = span.end_tick;
  }
  return merged;
}

}  // namespace qz::arranger
