/*
 * Parses the text as typed, hands a parse error back unchanged, and looks up the canonical chord
 * by the parsed text.
 */
#include "arranger-core/guitar/chord_text.hpp"

namespace qz::arranger::chord_text {

Result<harmony::CanonicalChord, harmony::ChordError> canonical_chord(std::string_view text) {
  auto parsed = harmony::ChordSymbol::parse(text);
  if (!parsed) return std::unexpected(std::move(parsed.error()));
  return harmony::ChordSymbol::canonical(parsed->text);
}

}  // namespace qz::arranger::chord_text
