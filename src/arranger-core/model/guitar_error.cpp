/*
 * Turns lower-level errors into GuitarError and renders any GuitarError as text. The converters
 * store the finished message of the source error, not the error itself, so its type and fields
 * cannot be recovered later. message() then puts a prefix for the variant in front.
 */
#include "arranger-core/model/guitar_error.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

GuitarError GuitarError::from_meter_map_error(const rhythm::TimelineError& error) {
  return GuitarError{Performance{rhythm::message(error)}};
}

GuitarError GuitarError::from_bar_range_error(const rhythm::TimelineError& error) {
  return GuitarError{Performance{rhythm::message(error)}};
}

GuitarError GuitarError::from_position_error(const rhythm::TimelineError& error) {
  return GuitarError{Performance{rhythm::message(error)}};
}

GuitarError GuitarError::from_chart_meter_error(const rhythm::ChartMeterError& error) {
  return GuitarError{Performance{rhythm::message(error)}};
}

// Song errors get their own variant, so they read "guitar song: ..." and not "guitar performance:
// ...".
GuitarError GuitarError::from_song_error(const rhythm::SongError& error) {
  return GuitarError{Song{rhythm::message(error)}};
}

// Copies the text, so the caller's buffer may go away afterwards.
GuitarError GuitarError::from_message(std::string_view text) { return GuitarError{Composition{std::string(text)}}; }

// There is no catch-all handler, so a new variant fails to compile until it gets a text here. All
// handlers must return std::string, because std::visit needs one common type.
std::string message(const GuitarError& error) {
  using E = GuitarError;
  return std::visit(
      base::Overloaded{
          [](const E::Options& e) { return "guitar options: " + std::string(e.reason); },
          [](const E::Song& e) { return "guitar song: " + e.text; },
          [](const E::Style& e) { return "guitar style " + e.style_id + ": " + std::string(e.reason); },
          [](const E::UnsupportedMeter& e) {
            // std::to_string promotes the 8-bit values to int, so 3 and 4 print as "3/4" and not
            // as characters.
            return "guitar currently supports phase-aware 4/4; encountered " + std::to_string(e.numerator) + "/" +
                   std::to_string(e.denominator);
          },
          [](const E::Control& e) { return "guitar control: " + std::string(e.reason); },
          [](const E::MissingChordEntryTemplate&) {
            // The explicit std::string keeps this handler's return type equal to the others; a
            // bare literal would return a pointer.
            return std::string(
                "guitar source composition: controlled source span lacks its complete captured "
                "chord-entry template");
          },
          [](const E::Chord& e) { return "guitar chord " + e.name + " (" + e.position + "): " + e.reason; },
          [](const E::BoundedPreparation& e) { return "guitar bounded preparation: " + std::string(e.reason); },
          [](const E::PhysicalWitness& e) {
            return "guitar physical witness at tick " + std::to_string(e.tick) + ": " + e.reason;
          },
          [](const E::Performance& e) { return "guitar performance: " + e.text; },
          [](const E::Composition& e) { return "guitar source composition: " + e.text; },
      },
      error.value);
}

}  // namespace qz::arranger
