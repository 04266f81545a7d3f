#pragma once

// A tooltip that leaves visible what it is about: the toolkit's tooltip
// look, placed below `keep_clear` (the control it describes, grown by what
// it sits beside and must not hide), above it when the window has no room
// below, and beside the pointer as the toolkit places it when neither fits.
// Its left edge follows the pointer and stays inside the window. Shown
// while `over` is hovered; nothing is stored. UI thread only.

#include <string_view>

#include "platform/window/ui.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// Between the kept-clear rectangle and the tooltip (points).
inline constexpr float kTooltipClearance = 6.0F;

// Where a tooltip of `size` goes for the pointer at `pointer` inside `screen`.
[[nodiscard]] qw::Rect tooltip_rect_clear_of(qw::Rect keep_clear, qw::Vec2 pointer, qw::Vec2 size, qw::Rect screen);

void tooltip_clear_of(qw::Ui& ui, const qw::Response& over, std::string_view text, qw::Rect keep_clear);
// Keeping the control itself in sight.
inline void tooltip_clear_of(qw::Ui& ui, const qw::Response& over, std::string_view text) {
  tooltip_clear_of(ui, over, text, over.rect);
}

}  // namespace qz::ivask
