#pragma once
// The chart's no-chord mark ("N.C."), which every generator treats as
// silence.

#include <span>

#include "sequencer-core/model/song.hpp"

namespace qz::arranger::chord {

// True when the symbol, trimmed of white space, is "N.C." in any ASCII case
// and the chord carries the labelled (no-chord) quality. Both are required.
bool is_no_chord(const sequencer::SongChord& chord);

// True when every chord is the mark; an empty sequence gives true.
bool all_no_chord(std::span<const sequencer::SongChord> chords);

}  // namespace qz::arranger::chord
