#pragma once
// The gesture pad of the lower panel: a two-axis touch field whose
// horizontal position is the take's density and whose vertical position is
// its effort. It edits the take's settings in place and reports a change
// with the frame's `Edited` action; a double-click restores the take's scene
// defaults from the opening request. Reads the frame's `PanelContext`
// (role, catalog, accent, look); keeps nothing of its own but the
// double-click mark in temporary UI memory. UI thread only.

#include <string>

#include "platform/window/ui.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::gesture {

namespace qw = ::qz::window;

// A field area lower than this draws its labels small.
inline constexpr float kCompactAreaHeight = 113.0F;
// The field keeps at least this width while the side columns give way.
inline constexpr float kMinFieldWidth = 94.0F;

// Where the pad's pieces go in its rectangle.
struct PadLayout {
  qw::Rect header;
  qw::Rect area;     // the field area, under the labels
  qw::Rect touch;    // what senses the pointer
  qw::Rect field;    // the recessed field
  qw::Rect travel;   // where the puck's centre moves
  float column = 0;  // width of each side label column
  float label_size = 12.5F;
  float band = 19.0F;
  float inset = 22.0F;
  float puck = 8.0F;  // radius
  bool compact = false;
};

[[nodiscard]] PadLayout layout(qw::Ui& ui, qw::Rect rect, const PanelContext& surface);

// The title key of a role: what the role's hand does.
[[nodiscard]] std::string_view title_key(std::uint8_t role);
// The pad's accessible label: title, then each axis low ↔ high.
[[nodiscard]] std::string access_label(const PanelContext& surface);

void show(qw::Ui& ui, qw::Rect rect, const PanelContext& surface, player::Settings& take, PanelAction& action);

}  // namespace qz::player_kit::gesture
