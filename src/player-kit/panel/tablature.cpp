/*
 * Places the numbers in two passes over the notes, which are taken in time order. The
 * right-to-left pass stores widths and each note's latest left edge, and the left-to-right pass
 * picks the earliest position within it.
 */
#include "player-kit/panel/tablature.hpp"

#include <algorithm>
#include <array>

namespace qz::player_kit::tablature {

std::optional<std::vector<RowEntry>> show_rows(std::span<const TabNote> notes, window::Rect rect, float digit_width,
                                               const std::function<float(std::uint64_t)>& x_at) {
  std::vector<RowEntry> rows(notes.size());
  std::vector<float> latest(notes.size());
  std::array<float, kTabStrings> limit;
  limit.fill(rect.max.x - 1);
  // Right to left: the latest left edge each number may take.
  for (std::size_t i = notes.size(); i-- > 0;) {
    const TabNote& n = notes[i];
    if (!n.fret || n.string >= kTabStrings) return std::nullopt;
    // With a digit_width of 6, fret 7 takes 9.65 and fret 12 takes 15.65.
    const float w = (*n.fret < 10 ? digit_width : 2 * digit_width) + 3.65F;
    const float onset = x_at(n.start);
    const float h = std::min(onset + 6.25F, limit[n.string] - w);
    // Fails when the number would start left of the rectangle or end before its own onset.
    if (h < rect.min.x || onset > h + w) return std::nullopt;
    rows[i] = {0, w, *n.fret};
    latest[i] = h;
    limit[n.string] = h;
  }
  // Left to right: as early as the onset and the string's previous number allow.
  std::array<float, kTabStrings> cursor;
  cursor.fill(rect.min.x + 1);
  for (std::size_t i = 0; i < notes.size(); ++i) {
    const TabNote& n = notes[i];
    const float w = rows[i].width;
    const float left = std::max(cursor[n.string], std::min(x_at(n.start) + 2, latest[i]));
    // The 0.01 absorbs float rounding between the two passes.
    if (left > latest[i] + 0.01F) return std::nullopt;
    rows[i].centre_x = left + w / 2;
    cursor[n.string] = left + w;
  }
  return rows;
}

}  // namespace qz::player_kit::tablature
