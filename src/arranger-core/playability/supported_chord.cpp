/*
 * Parses the symbol only as a test and drops the result; notices is untouched on success, and the
 * same unreadable chord passed twice adds two notices.
 */
#include "arranger-core/playability/supported_chord.hpp"

#include "harmony-core/chord/chord_error.hpp"
#include "harmony-core/chord/chord_symbol.hpp"

namespace qz::arranger::chord {

bool keep_supported_chord(std::vector<std::string>& notices, const sequencer::SongChord& chord) {
  auto parsed = harmony::ChordSymbol::parse(chord.symbol);
  if (parsed) return true;
  notices.push_back("chord " + chord.symbol + " (" + harmony::message(parsed.error()) +
                    ") was retained in the song but omitted from generation");
  return false;
}

}  // namespace qz::arranger::chord
