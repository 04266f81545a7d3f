#pragma once
// Fret numbers on the four strings of a bass tablature: each number starts
// just right of its note's onset and moves right only as far as needed to
// keep numbers on one string apart; when that cannot be done the caller
// draws notation instead. Pure layout; any thread.

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <vector>

#include "platform/window/geometry.hpp"

namespace qz::player_kit::tablature {

inline constexpr std::uint8_t kTabStrings = 4;

struct TabNote {
  std::uint64_t start = 0;
  std::uint8_t string = 0;
  std::optional<std::uint8_t> fret;
};

struct RowEntry {
  float centre_x = 0;
  float width = 0;
  std::uint8_t fret = 0;
  friend bool operator==(const RowEntry&, const RowEntry&) = default;
};

// One entry per note in note order, or none when the numbers do not fit.
[[nodiscard]] std::optional<std::vector<RowEntry>> show_rows(std::span<const TabNote> notes, window::Rect rect,
                                                             float digit_width,
                                                             const std::function<float(std::uint64_t)>& x_at);

}  // namespace qz::player_kit::tablature
