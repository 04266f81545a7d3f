/*
 * Turns a chord error into one line of text: a prefix chosen by its kind, followed by the text it
 * carries.
 */
#include "harmony-core/chord/chord_error.hpp"

#include <string_view>

namespace qz::harmony {

std::string message(const ChordError& error) {
  // Stays empty for a value outside the listed kinds, in which case the carried text is returned
  // alone.
  std::string_view prefix;
  switch (error.kind) {
    case ChordErrorKind::InvalidRoot: prefix = "invalid root: "; break;
    case ChordErrorKind::InvalidChordName: prefix = "invalid chord name: "; break;
    case ChordErrorKind::UnsupportedChordQuality: prefix = "unsupported chord quality: "; break;
    case ChordErrorKind::InvalidDegree: prefix = "invalid degree: "; break;
    case ChordErrorKind::InvalidScale: prefix = "invalid scale: "; break;
    case ChordErrorKind::InvalidPitch: prefix = "invalid pitch: "; break;
    case ChordErrorKind::InvalidMelodyTargets: prefix = "invalid melody targets: "; break;
  }
  std::string text(prefix);
  text += error.text;
  return text;
}

}  // namespace qz::harmony
