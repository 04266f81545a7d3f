/*
 * Turns chord errors into bass line errors and bass line errors into printable text. The text
 * carried over from the chord error is what the message later appends after its fixed prefix.
 */
#include "arranger-core/model/bass_line_error.hpp"

#include "base/check.hpp"
#include "base/text.hpp"

namespace qz::arranger {

// Four kinds keep their name and raw text, so an invalid root with text "H" prints as "invalid
// root: H".
BassLineError BassLineError::from_chord_error(const harmony::ChordError& error) {
  switch (error.kind) {
    case harmony::ChordErrorKind::InvalidRoot: return {BassLineErrorKind::InvalidRoot, error.text};
    case harmony::ChordErrorKind::InvalidChordName: return {BassLineErrorKind::InvalidChordName, error.text};
    case harmony::ChordErrorKind::UnsupportedChordQuality:
      return {BassLineErrorKind::UnsupportedChordQuality, error.text};
    case harmony::ChordErrorKind::InvalidDegree: return {BassLineErrorKind::InvalidDegree, error.text};
    case harmony::ChordErrorKind::InvalidScale:
    case harmony::ChordErrorKind::InvalidPitch:
    case harmony::ChordErrorKind::InvalidMelodyTargets: break;
  }
  // The remaining kinds have no bass counterpart, so they become InvalidDegree. Their text is the
  // whole rendered chord message, which then prints after "invalid degree: ".
  return {BassLineErrorKind::InvalidDegree, harmony::message(error)};
}

std::string message(const BassLineError& error) {
  switch (error.kind) {
    case BassLineErrorKind::InvalidTiming: return "invalid bass timing";
    case BassLineErrorKind::InvalidRoot: return "invalid root: " + error.text;
    case BassLineErrorKind::InvalidChordName: return "invalid chord name: " + error.text;
    case BassLineErrorKind::UnsupportedChordQuality: return "unsupported chord quality: " + error.text;
    case BassLineErrorKind::InvalidDegree: return "invalid degree: " + error.text;
    case BassLineErrorKind::NoBassPosition: return "no bass position found";
    case BassLineErrorKind::NoEvents: return "no bass line events generated";
  }
  // Reached only if the kind holds a value outside the enumerators.
  return {};
}

}  // namespace qz::arranger
