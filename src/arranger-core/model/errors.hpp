#pragma once
// Errors of the accompaniment engine. Every refusal of the band composer is
// one of these values; the composer turns it into one line of English text
// at its boundary (message()). Wrapping adds only the prefixes below.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "arranger-core/model/bass_line_error.hpp"
#include "arranger-core/model/drum_part_error.hpp"
#include "arranger-core/model/guitar_error.hpp"
#include "arranger-core/model/rhythm_control_error.hpp"
#include "arranger-core/style/style_error.hpp"
#include "base/result.hpp"
#include "harmony-core/chord/chord_error.hpp"
#include "rhythm-core/feel/rhythm_error.hpp"
#include "rhythm-core/timing/chart_meter.hpp"
#include "rhythm-core/timing/entry/timeline_error.hpp"
#include "sequencer-core/timing/instructions.hpp"

namespace qz::arranger {

enum class AccompanimentErrorKind : std::uint8_t {
  InvalidSongModel = 0,
  InvalidChord = 1,
  InvalidGenerationOptions = 2,
  LockedAccompanimentIncompatible = 3,
  Style = 4,
  Bass = 5,
  Drum = 6,
};

class AccompanimentError {
 public:
  static AccompanimentError invalid_song_model(std::string text);
  static AccompanimentError invalid_chord(std::string text);
  static AccompanimentError invalid_generation_options(std::string text);
  static AccompanimentError locked_accompaniment_incompatible(std::string text);
  // invalid_generation_options, ready to return from a function of any
  // Result with this error.
  static std::unexpected<AccompanimentError> refuse_options(std::string text);

  // A playback-instruction error becomes InvalidSongModel with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_instruction_error(
      const Result<void, sequencer::InstructionError>& outcome);

  // A failed rhythm check becomes InvalidGenerationOptions with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_rhythm_error(
      const Result<void, rhythm::RhythmError>& outcome);

  // A refused played rhythm control becomes InvalidSongModel with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_rhythm_control_error(
      const Result<void, RhythmControlError>& outcome);

  // A failed guitar check becomes InvalidGenerationOptions with its text.
  [[nodiscard]] static Result<void, AccompanimentError> from_guitar_error(const Result<void, GuitarError>& outcome);

  // Wrapping keeps the inner error unchanged; its text shows without prefix.
  AccompanimentError(StyleRegistryError error);  // NOLINT(google-explicit-constructor)
  AccompanimentError(BassLineError error);       // NOLINT(google-explicit-constructor)
  AccompanimentError(DrumPartError error);       // NOLINT(google-explicit-constructor)

  AccompanimentErrorKind kind() const noexcept { return kind_; }
  // The carried text of variants 0 to 3 (empty for the wrapping variants).
  const std::string& text() const noexcept { return text_; }
  const StyleRegistryError* style() const noexcept { return std::get_if<StyleRegistryError>(&inner_); }
  const BassLineError* bass() const noexcept { return std::get_if<BassLineError>(&inner_); }
  const DrumPartError* drum() const noexcept { return std::get_if<DrumPartError>(&inner_); }

  friend bool operator==(const AccompanimentError&, const AccompanimentError&) = default;

 private:
  AccompanimentError(AccompanimentErrorKind kind, std::string text) : kind_(kind), text_(std::move(text)) {}

  AccompanimentErrorKind kind_;
  std::string text_;
  std::variant<std::monostate, StyleRegistryError, BassLineError, DrumPartError> inner_;
};

std::string message(const AccompanimentError& error);

}  // namespace qz::arranger
