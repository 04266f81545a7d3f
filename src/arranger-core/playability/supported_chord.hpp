#pragma once
// Whether a written chord is one the band can play: its symbol must parse.
// A chord that does not is kept in the song but left out of generation,
// with a notice that names it and says why. Pure, any thread.

#include <string>
#include <vector>

#include "sequencer-core/model/song.hpp"

namespace qz::arranger::chord {

// True when the chord's symbol parses; otherwise appends "chord <symbol>
// (<parse error>) was retained in the song but omitted from generation".
bool keep_supported_chord(std::vector<std::string>& notices, const sequencer::SongChord& chord);

}  // namespace qz::arranger::chord
