#pragma once
// Keyboard phrasing: the voiced chords of one section source become its
// performance. A grid over each bar piece of a chord is filtered by one of
// four comping patterns and the density mode; hashes of the seed with the
// chord, bar and hit position give every random choice, so equal inputs
// give equal performances. Pure; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "arranger-core/model/checked_song.hpp"
#include "arranger-core/model/keyboard_part.hpp"
#include "base/result.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger::phrasing {

// Grid positions examined by one call, over all its chords.
inline constexpr std::size_t kHitBudget = 262144;

// H(x, v): the low 32 bits of the finalised ((v rotl 25) ^ seed) + x.
std::uint32_t hit_hash(std::uint64_t seed, std::uint64_t key, std::uint64_t value) noexcept;

// Controls are taken as checked (pattern 1..=4, mode 0..=2, bounded levels).
[[nodiscard]] Result<KeyboardPerformance, std::string> phrase_keyboard_part(const sequencer::Song& song,
                                                                            std::span<const KeyboardChord> chords,
                                                                            KeyboardControls controls);
// The same on the meter map the song's check kept.
[[nodiscard]] Result<KeyboardPerformance, std::string> phrase_keyboard_part(const MeteredSong& song,
                                                                            std::span<const KeyboardChord> chords,
                                                                            KeyboardControls controls);

}  // namespace qz::arranger::phrasing
