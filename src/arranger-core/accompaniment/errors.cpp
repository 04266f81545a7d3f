/*
 * Turns failures of the harmony, rhythm and sequencer layers into the error values used here and
 * renders those values as text. Converters copy the foreign text or store its finished message,
 * and a message() overload puts the prefix for the kind or variant in front when the text is asked
 * for. AccompanimentError holds either a text of its own or a wrapped style, bass or drum error,
 * and its message() hands the wrapped ones to their own overloads. Its constructors set kind and
 * content together, and the lookup in message() depends on that.
 */
#include "arranger-core/accompaniment/errors.hpp"

#include <utility>

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

// The four kinds with a counterpart here pass on the raw text and not a rendered message, since
// message() below adds the prefix.
BassLineError BassLineError::from_chord_error(const harmony::ChordError& error) {
  switch (error.kind) {
    case harmony::ChordErrorKind::InvalidRoot:
      return {BassLineErrorKind::InvalidRoot, error.text};
    case harmony::ChordErrorKind::InvalidChordName:
      return {BassLineErrorKind::InvalidChordName, error.text};
    case harmony::ChordErrorKind::UnsupportedChordQuality:
      return {BassLineErrorKind::UnsupportedChordQuality, error.text};
    case harmony::ChordErrorKind::InvalidDegree:
      return {BassLineErrorKind::InvalidDegree, error.text};
    case harmony::ChordErrorKind::InvalidScale:
    case harmony::ChordErrorKind::InvalidPitch:
    case harmony::ChordErrorKind::InvalidMelodyTargets:
      break;
  }
  // Scale, pitch and melody-target errors have no bass kind of their own and end up as
  // InvalidDegree. They store the rendered harmony message, so the user sees "invalid degree: "
  // followed by that whole message.
  return {BassLineErrorKind::InvalidDegree, harmony::message(error)};
}

// Only the four chord kinds show error.text; a text set on one of the other three kinds is
// dropped.
std::string message(const BassLineError& error) {
  switch (error.kind) {
    case BassLineErrorKind::InvalidTiming: return "invalid bass timing";
    case BassLineErrorKind::InvalidRoot: return "invalid root: " + error.text;
    case BassLineErrorKind::InvalidChordName: return "invalid chord name: " + error.text;
    case BassLineErrorKind::UnsupportedChordQuality:
      return "unsupported chord quality: " + error.text;
    case BassLineErrorKind::InvalidDegree: return "invalid degree: " + error.text;
    case BassLineErrorKind::NoBassPosition: return "no bass position found";
    case BassLineErrorKind::NoEvents: return "no bass line events generated";
  }
  // Each enumerator returns above, so the empty string is left for a kind value outside the
  // enumeration.
  return {};
}

std::string message(const DrumPartError& error) {
  switch (error.kind) {
    case DrumPartErrorKind::InvalidTiming: return "invalid drum timing";
    case DrumPartErrorKind::NoEvents: return "no drum events generated";
    case DrumPartErrorKind::InvalidInput: return "invalid drum input: " + error.text;
  }
  return {};
}

GuitarError GuitarError::from_meter_map_error(const rhythm::TimelineError& error) {
  // Naming Performance selects the variant alternative, which matters because Song and Composition
  // also hold a single string. The timeline error is rendered at once, so its own kind can't be
  // read back from the result.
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

// The view is copied into an owned string, so the caller's buffer may go away once this returns.
GuitarError GuitarError::from_message(std::string_view text) { return GuitarError{Composition{std::string(text)}}; }

std::string message(const GuitarError& error) {
  using E = GuitarError;
  // std::visit needs the same return type from each lambda, which is why bare literals are wrapped
  // in std::string. An alternative added to the variant without a lambda here fails to compile.
  return std::visit(
      base::Overloaded{
          [](const E::Options& e) { return "guitar options: " + std::string(e.reason); },
          [](const E::Song& e) { return "guitar song: " + e.text; },
          [](const E::Style& e) { return "guitar style " + e.style_id + ": " + std::string(e.reason); },
          [](const E::UnsupportedMeter& e) {
            // std::to_string promotes the 8-bit values to int, so 3 and 4 print as "3/4" and not
            // as raw characters.
            return "guitar currently supports phase-aware 4/4; encountered " +
                   std::to_string(e.numerator) + "/" + std::to_string(e.denominator);
          },
          [](const E::Control& e) { return "guitar control: " + std::string(e.reason); },
          [](const E::MissingChordEntryTemplate&) {
            return std::string(
                "guitar source composition: controlled source span lacks its complete captured "
                "chord-entry template");
          },
          [](const E::Chord& e) {
            return "guitar chord " + e.name + " (" + e.position + "): " + e.reason;
          },
          [](const E::BoundedPreparation& e) {
            return "guitar bounded preparation: " + std::string(e.reason);
          },
          [](const E::PhysicalWitness& e) {
            return "guitar physical witness at tick " + std::to_string(e.tick) + ": " + e.reason;
          },
          [](const E::Performance& e) { return "guitar performance: " + e.text; },
          [](const E::Composition& e) { return "guitar source composition: " + e.text; },
      },
      error.value);
}

std::string message(const BassReachabilityError& error) {
  using E = BassReachabilityError;
  return std::visit(
      base::Overloaded{
          [](const E::MixedAttacks&) {
            return std::string(
                "finger bass mixes sampled finger and pick attacks; an explicit technique-change "
                "policy is required");
          },
          [](const E::ReferenceChangesScore& e) {
            return "maximum-tempo bass reference changes the written score at input event " +
                   std::to_string(e.input_event);
          },
          [](const E::RealizationRemovesNote&) {
            return std::string(
                "active-tempo realization would remove an already selected maximum-tempo note");
          },
          [](const E::CatalogContour& e) {
            // With from 2, to 5 and interval 7 the text starts "catalog bass contour 2->5 must
            // retain", then come the rule text and "proposed interval is 7". The optional retry
            // goes to base::debug as it is, whether or not it holds an error.
            return "catalog bass contour " + std::to_string(e.from) + "->" + std::to_string(e.to) +
                   " must retain " + std::string(e.retained) + ", proposed interval is " +
                   std::to_string(e.interval) + "; exact-register retry: " + base::debug(e.retry);
          },
          [](const E::CatalogUnreachable& e) {
            // The message() overload for the nested planner error supplies the cause after the
            // colon.
            return "catalog " + std::string(debug_name(e.kind)) + " bass (" +
                   std::string(debug_name(e.mode)) + ") is not reachable: " + message(e.error);
          },
      },
      error.value);
}

// The four text factories leave inner_ at std::monostate, so style(), bass() and drum() return
// null on their results.
AccompanimentError AccompanimentError::invalid_song_model(std::string text) {
  return {AccompanimentErrorKind::InvalidSongModel, std::move(text)};
}
AccompanimentError AccompanimentError::invalid_chord(std::string text) {
  return {AccompanimentErrorKind::InvalidChord, std::move(text)};
}
AccompanimentError AccompanimentError::invalid_generation_options(std::string text) {
  return {AccompanimentErrorKind::InvalidGenerationOptions, std::move(text)};
}
AccompanimentError AccompanimentError::locked_accompaniment_incompatible(std::string text) {
  return {AccompanimentErrorKind::LockedAccompanimentIncompatible, std::move(text)};
}

Result<void, AccompanimentError> AccompanimentError::from_instruction_error(
    const Result<void, sequencer::InstructionError>& outcome) {
  // Success passes through as an empty Result, so a caller can hand over the outcome of a check
  // without testing it first.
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

// The three wrapping constructors leave text_ empty and pair each kind_ with its own alternative
// of inner_. A new wrapping kind must keep that pairing, because message() picks the accessor by
// kind alone.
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
    case AccompanimentErrorKind::InvalidGenerationOptions:
      return "invalid generation options: " + error.text();
    case AccompanimentErrorKind::LockedAccompanimentIncompatible:
      return "locked accompaniment is incompatible: " + error.text();
    // The accessor returns null for a different alternative, so this dereference relies on the
    // constructor having stored a StyleRegistryError along with kind Style. The bass and drum
    // cases rest on the same pairing.
    case AccompanimentErrorKind::Style: return message(*error.style());
    case AccompanimentErrorKind::Bass: return message(*error.bass());
    case AccompanimentErrorKind::Drum: return message(*error.drum());
  }
  return {};
}

}  // namespace qz::arranger
