#pragma once
// The technique section of the lower panel: four ways the player
// articulates the part, shown as four illustrated cells (keys, drums,
// guitar) or, for bass, as a four-position pickup switch with a row per
// choice. The choice is the take's `hand` (0 to 3); a new one is written
// into the take's settings in place and the frame's action becomes
// `Edited`. Reads the frame's `PanelContext` (role, accent, catalog, look);
// keeps no state. UI thread only.

#include <array>
#include <cstdint>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::technique {

namespace qw = ::qz::window;

inline constexpr std::size_t kChoices = 4;
// Choice texts are measured at this size to decide on two lines or the caption row.
inline constexpr float kMeasureSize = 10.5F;

// The catalog keys of a role's choices, index 0 to 3.
[[nodiscard]] const std::array<std::string_view, kChoices>& choice_keys(std::uint8_t role);

// The laid-out width of `text` in the proportional family at `size`.
[[nodiscard]] float label_width(const qw::Painter& painter, std::string_view text, float size);

// A choice text split once at its first space or hyphen (the hyphen stays
// with the first part); `second` is empty when there is no break.
struct LabelBreak {
  std::string_view first;
  std::string_view second;
};
[[nodiscard]] LabelBreak break_label(std::string_view text);

// Where the panel's pieces go in its rectangle.
struct Layout {
  qw::Rect title;
  qw::Rect content;
  float row = 0;         // bass row height
  float switch_x = 0;    // bass switch slot's left (its right is 7 further)
  float column = 0;      // cell width, 2 points of it the gap
  float caption = 0;     // height of the cells' label area
  bool compact = false;  // a choice does not fit its cell: one caption row instead
};
[[nodiscard]] Layout layout(const qw::Painter& painter, qw::Rect rect, const PanelContext& surface);

void show(qw::Ui& ui, qw::Rect rect, const PanelContext& surface, player::Settings& take, PanelAction& action);

}  // namespace qz::player_kit::technique
