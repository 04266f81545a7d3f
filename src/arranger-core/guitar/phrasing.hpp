#pragma once
// Which strings of a fingering a stroke plays, and whether a gesture's
// strings are a selection the source's phrasing figures allow. Pure.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/guitar/score.hpp"

namespace qz::arranger {

// A string of a fingering and its fret.
struct StringRole {
  std::uint8_t string = 0;
  std::uint8_t fret = 0;

  friend bool operator==(StringRole, StringRole) = default;
};

namespace phrasing {

// The figure family 0..=15 of a source: by sub-genre where it has its own,
// else by the source's guitar role.
std::uint8_t figure_family(const SourceSettings& settings);

// True when the strings (a set of indices 0..5) are a selection the
// source's figures allow on the entry.
bool gesture_uses_figure(const SourceSettings& settings, const HarmonicEntry& entry,
                         std::span<const std::uint8_t> strings);

}  // namespace phrasing

namespace authored {

// The (string, fret) pairs a stroke of `code` on `string` plays on the
// entry, reversed for an upstroke.
std::vector<StringRole> authored_roles(const HarmonicEntry& entry, std::uint8_t code, std::uint8_t string,
                                       bool upstroke);

// The first pair whose chord tone lies an octave or a fifth above the bass.
std::optional<StringRole> root_or_fifth(std::span<const StringRole> pairs, const HarmonicEntry& entry,
                                        std::uint8_t bass_pitch);

}  // namespace authored

}  // namespace qz::arranger
