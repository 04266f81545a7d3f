#pragma once
// Phrasing figures and picking roles: the one-bar and fill figures of the
// playing modes 4 to 7 by figure family, which strings of a fingering a
// stroke plays, the picking-cycle rewrite, and whether a gesture's strings
// are a selection the source's figures allow. Constant tables and pure
// functions.

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "arranger-core/model/guitar_score.hpp"
#include "arranger-core/style/assembly/strum_cells.hpp"

namespace qz::arranger {

// A string of a fingering and its fret.
struct StringRole {
  std::uint8_t string = 0;
  std::uint8_t fret = 0;

  friend bool operator==(StringRole, StringRole) = default;
};

// A figure record: a sixteenth step and a code (a picked string 0..5, 6
// for the bass string alternating root and fifth, or a stroke code).
struct StepPair {
  std::uint8_t step = 0;
  std::uint8_t code = 0;

  friend bool operator==(StepPair, StepPair) = default;
};

namespace strum_cells {

// A picked figure record as a strum cell, pairs in order.
std::vector<StrumCell> cell_from_step_pair(std::span<const StepPair> pairs);

}  // namespace strum_cells

namespace phrasing {

inline constexpr std::uint8_t kFigureFamilies = 16;

// The cells of a figure of the source's family: picked figures when bit 0
// of the playing mode is set, strummed otherwise. `variant` is 1 or 2.
std::vector<StrumCell> figure_cells(const SourceSettings& settings, std::uint8_t variant, bool fill);
// The cells of bar `bar`, or none (the resolved pattern applies).
std::optional<std::vector<StrumCell>> bar_figure(const SourceSettings& settings, std::uint64_t bar);
std::vector<StrumCell> fill_figure(const SourceSettings& settings, std::uint64_t bar);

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

namespace style_picking {

// The cells as single-string picks through the cycle, starting at `start`.
std::vector<StrumCell> pick_style_roles(std::span<const StrumCell> cells, std::span<const std::uint8_t> cycle,
                                        std::size_t start);

}  // namespace style_picking

}  // namespace qz::arranger
