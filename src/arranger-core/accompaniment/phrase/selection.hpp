#pragma once
// The phrase layer's shared draws: which sixteenth of a bar a phrase hit
// takes (fixed by the seed, the phrase and the hit), the chord tone nearest
// to a reference pitch, and the style's feel applied to a tick.
//
// Pure functions on the preparation thread.

#include <cstdint>
#include <optional>
#include <string_view>

#include "arranger-core/style/manifest.hpp"
#include "base/seeded.hpp"
#include "sequencer-core/model/song.hpp"

namespace qz::arranger {

namespace phrase_tags {

inline constexpr std::uint64_t kPitch = base::tag("PITC");
inline constexpr std::uint64_t kRhythm = base::tag("RHYT");
inline constexpr std::uint64_t kAnswer = base::tag("ANSW");
inline constexpr std::uint64_t kHarmony = base::tag("HARM");
inline constexpr std::uint64_t kEnding = base::tag("ENDI");
inline constexpr std::uint64_t kMetal = base::tag("METL");
inline constexpr std::uint64_t kDensity = base::tag("DENS");
inline constexpr std::uint64_t kVoicing = base::tag("VOIC");

}  // namespace phrase_tags

namespace selection {

inline constexpr std::uint8_t kLowestTone = 28;
inline constexpr std::uint8_t kHighestTone = 55;

// A sixteenth slot 0..=15 of the bar.
std::uint8_t select_phrase_material(std::uint64_t seed, std::uint64_t phrase, std::uint64_t hit, bool half);

std::optional<std::uint8_t> chord_tone_at(std::string_view symbol, int reference, std::uint64_t tone_index,
                                          std::uint8_t lowest = kLowestTone, std::uint8_t highest = kHighestTone);

}  // namespace selection

std::uint64_t phrase_feel_tick(const sequencer::Song& song, const StyleEngine& engine, std::uint64_t tick);

}  // namespace qz::arranger
