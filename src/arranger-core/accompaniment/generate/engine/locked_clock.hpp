#pragma once
// Whether a song still has the clock a previous accompaniment was made on,
// so that its locked tracks can be reused.

#include "arranger-core/accompaniment/accompaniment.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

// Tempo (the exact 32-bit float bits), meter, ticks per quarter and length
// all equal those captured in the plan.
bool matches_locked_clock(const sequencer::Song& song, const Accompaniment& previous);

}  // namespace qz::arranger
