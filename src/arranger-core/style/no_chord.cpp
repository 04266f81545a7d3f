/*
 * Recognises chords that stand for silence, by text and quality code together, one at a time or
 * across a sequence.
 */
#include "arranger-core/style/no_chord.hpp"

#include "arranger-core/style/catalog.hpp"
#include "base/utf8.hpp"

namespace qz::arranger::chord {

bool is_no_chord(const sequencer::SongChord& chord) {
  // Trimming comes first because the comparison needs the whole text to match.
  if (!catalog::ascii_equal_ignoring_case(base::utf8::trim(chord.symbol), "N.C.")) return false;
  return chord.quality == sequencer::kLabelledChordCode;
}

bool all_no_chord(std::span<const sequencer::SongChord> chords) {
  for (const sequencer::SongChord& c : chords) {
    if (!is_no_chord(c)) return false;
  }
  return true;
}

}  // namespace qz::arranger::chord
