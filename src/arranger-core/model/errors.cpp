/*
 * Builds accompaniment errors, lifts the outcomes of lower-level checks into them and renders them
 * as text. An error holds either its own text or a wrapped inner error, and `kind_` tells which;
 * `message` relies on that pairing. The converters flatten a foreign error to text at once, so its
 * original kind is lost, while the wrapping constructors keep the inner value readable.
 */
#include "arranger-core/model/errors.hpp"

#include <utility>

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

AccompanimentError AccompanimentError::invalid_song_model(std::string text) {
  return {AccompanimentErrorKind::InvalidSongModel, std::move(text)};
}
AccompanimentError AccompanimentError::invalid_chord(std::string text) {
  return {AccompanimentErrorKind::InvalidChord, std::move(text)};
}
AccompanimentError AccompanimentError::invalid_generation_options(std::string text) {
  return {AccompanimentErrorKind::InvalidGenerationOptions, std::move(text)};
}
// `std::unexpected` names no success type, so one refusal converts to a Result of any value type
// with this error.
std::unexpected<AccompanimentError> AccompanimentError::refuse_options(std::string text) {
  return std::unexpected(invalid_generation_options(std::move(text)));
}
AccompanimentError AccompanimentError::locked_accompaniment_incompatible(std::string text) {
  return {AccompanimentErrorKind::LockedAccompanimentIncompatible, std::move(text)};
}

Result<void, AccompanimentError> AccompanimentError::from_instruction_error(
    const Result<void, sequencer::InstructionError>& outcome) {
  // Success passes through as an empty Result, so a caller can convert a check's outcome without
  // testing it first.
  if (outcome) return {};
  return std::unexpected(invalid_song_model(sequencer::message(outcome.error())));
}

Result<void, AccompanimentError> AccompanimentError::from_rhythm_error(
    const Result<void, rhythm::RhythmError>& outcome) {
  if (outcome) return {};
  return std::unexpected(invalid_generation_options(std::string(rhythm::message(outcome.error()))));
}

Result<void, AccompanimentError> AccompanimentError::from_rhythm_control_error(
    const Result<void, RhythmControlError>& outcome) {
  if (outcome) return {};
  return std::unexpected(invalid_song_model(message(outcome.error())));
}

// Each wrapping constructor must set the kind that matches the alternative it stores; `text_`
// stays empty, as the inner error brings its own text.
AccompanimentError::AccompanimentError(StyleRegistryError error)
    : kind_(AccompanimentErrorKind::Style), inner_(std::move(error)) {}
AccompanimentError::AccompanimentError(BassLineError error)
    : kind_(AccompanimentErrorKind::Bass), inner_(std::move(error)) {}
AccompanimentError::AccompanimentError(DrumPartError error)
    : kind_(AccompanimentErrorKind::Drum), inner_(std::move(error)) {}

std::string message(const AccompanimentError& error) {
  switch (error.kind()) {
    case AccompanimentErrorKind::InvalidSongModel: return "invalid song model: " + error.text();
    case AccompanimentErrorKind::InvalidChord: return "invalid chord: " + error.text();
    case AccompanimentErrorKind::InvalidGenerationOptions: return "invalid generation options: " + error.text();
    case AccompanimentErrorKind::LockedAccompanimentIncompatible:
      return "locked accompaniment is incompatible: " + error.text();
    // The pointer is dereferenced unchecked: kind Style is set only together with a
    // StyleRegistryError in `inner_`, and the two cases below rest on the same pairing.
    case AccompanimentErrorKind::Style: return message(*error.style());
    case AccompanimentErrorKind::Bass: return message(*error.bass());
    case AccompanimentErrorKind::Drum: return message(*error.drum());
  }
  return {};
}

}  // namespace qz::arranger
