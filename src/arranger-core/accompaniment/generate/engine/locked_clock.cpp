/*
 * One short-circuiting comparison with no tolerance.
 */
#include "arranger-core/accompaniment/generate/engine/locked_clock.hpp"

#include <bit>
#include <cstdint>

namespace qz::arranger {

bool matches_locked_clock(const sequencer::Song& song, const Accompaniment& previous) {
  // Comparing bits lets a NaN tempo match the same NaN, while values that print alike can still
  // differ.
  return std::bit_cast<std::uint32_t>(song.tempo_bpm) == std::bit_cast<std::uint32_t>(previous.tempo) &&
         song.time_signature == previous.time_signature && song.ticks_per_quarter == previous.ticks_per_quarter &&
         song.length_ticks == previous.timeline_length;
}

}  // namespace qz::arranger
