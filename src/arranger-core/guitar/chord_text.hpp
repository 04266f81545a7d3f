#pragma once
// The chord a chart's chord text names, as the guitar reads it. The chart
// keeps each symbol as typed ("CMaj7", "Ebma7", "Cm7B5") and accepts it
// through the chord symbol parser, which knows more spellings than the
// canonical grammar; the guitar's fingerings and checks need the canonical
// row. Reading the parsed chord's canonical text keeps both on the same
// chord whatever the spelling.

#include <string_view>

#include "base/result.hpp"
#include "harmony-core/chord/chord_error.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger::chord_text {

[[nodiscard]] Result<harmony::CanonicalChord, harmony::ChordError> canonical_chord(std::string_view text);

}  // namespace qz::arranger::chord_text
