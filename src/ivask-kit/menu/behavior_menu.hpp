#pragma once

// The per-pass steps of a menu level (before its first row and after its
// last) and of a menu bar (before its first heading and after its last):
// width alignment, the navigation keys, the pointer's switch between the
// bar's menus. UI thread only, inside the frame.

#include <optional>
#include <string_view>

#include "ivask-kit/menu/behavior_state.hpp"

namespace qz::ivask {

// Why a pass is given up (the facade runs a fixed number of passes per
// frame; outside a pass that will be discarded anyway this asks for a repaint).
inline constexpr std::string_view kAlignRowWidthsReason = "align menu row widths";
inline constexpr std::string_view kHoverTargetDisabledReason = "menu hover target became disabled this pass";

// Gives up the current pass for `reason`: the next pass (of this frame when
// the toolkit runs another, else of the next frame) draws again.
void discard_pass(qw::Context& ctx, std::string_view reason);

namespace behavior_menu {

struct Begun {
  float row_width = kMinMenuRowWidth;
  InitialFocus initial_focus = InitialFocus::none;
};

[[nodiscard]] Begun begin(const qw::Ui& ui, const MenuTarget& target);
void finish(const qw::Ui& ui, const MenuTarget& target, Begun begun);

}  // namespace behavior_menu

namespace behavior_bar {

struct BarPass {
  MenuBarNavigation record;
  qw::Id navigation;
  std::optional<qw::Id> focused_before;
  std::optional<qw::Id> previous;  // the heading whose menu was open
  std::optional<qw::Id> previous_child;
};

[[nodiscard]] BarPass begin(const qw::Ui& bar);
void finish(const qw::Ui& bar, const BarPass& state);

}  // namespace behavior_bar
}  // namespace qz::ivask
