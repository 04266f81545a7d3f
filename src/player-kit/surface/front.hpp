#pragma once
// The instrument front: the rack body, the transport strip (start-stop, new
// take, take switch, tempo digits, status window, output gain with its level
// ring) and below it the "performance" area split into the lower panel and
// the chords panel. One call per frame draws it all from the frame's
// `PanelContext` and `PlayerState` and returns the frame's `PanelAction`.
// UI thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ivask-kit/components/split_pane.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// Tempo limits of the front's tempo controls (BPM).
inline constexpr float kTempoDragMin = 40.0F;
inline constexpr float kTempoDragMax = 220.0F;
// 135 points of pointer travel span the whole gain range.
inline constexpr float kGainDragSpan = 135.0F;
inline constexpr float kGainKeyStep = 0.025F;
// The bottom strip the plug-in build reserves for its status (points).
inline constexpr float kPluginStatusHeight = 26.0F;

// The surface is drawn at its natural size from this width and height; below
// it goes into a scroll area laid out at no less than the scroll width.
inline constexpr float kSurfaceDirectWidth = 745.0F;
inline constexpr float kSurfaceScrollWidth = 790.0F;
inline constexpr float kSurfaceMinHeight = 480.0F;
inline constexpr float kSurfacePluginMinHeight = 506.0F;

// The performance area's split: chords at the bottom.
inline constexpr float kChordsPaneMin = 96.0F;
inline constexpr float kLowerPaneMin = 287.0F;

// The hardware look of the front's panels, by the opening request's role.
[[nodiscard]] ivask::HardwareStyle hardware_style(const PanelContext& surface);
// What every panel starts its frame from: the solid accent and the hardware look.
struct PanelLook {
  qw::Color32 accent;
  ivask::HardwareStyle hardware;
};
[[nodiscard]] PanelLook panel_look(const PanelContext& surface);

// The catalog key of a role's name and its text.
[[nodiscard]] std::string_view role_name_key(std::uint8_t role);
[[nodiscard]] std::string_view role_label(const PanelContext& surface);

// Paints the rack body into `front` and returns the face rectangle.
qw::Rect paint_rack(qw::Ui& ui, qw::Rect front, bool dark);

// The status strip of the plug-in build (lamp, status, role, position).
struct TransportBar {
  static void paint_status(qw::Ui& ui, qw::Rect rect, const PanelContext& surface);
};
// The third column of the status strip: what the session is doing and where.
[[nodiscard]] std::string status_position_text(const PanelContext& surface);

// The default height of the chords pane for a "performance" area of `height`.
[[nodiscard]] float chords_pane_default(float height);

// A split pane whose primary size (points) lives in temporary UI memory under
// the pane's id and "size"; with `forget_default` the entry is removed while
// the size equals the default and not written while unchanged.
void show_stored_split(const ivask::SplitPane& pane, bool forget_default, qw::Ui& ui,
                       const std::function<void(qw::Ui&)>& primary, const std::function<void(qw::Ui&)>& secondary);

// The lower panel of the performance area; the shell may install one (the
// mixer, sound and technique panels and the stage are drawn there).
using LowerPanel = std::function<void(qw::Ui&, const PanelContext&, PlayerState&, PanelAction&)>;

[[nodiscard]] PanelAction show_front_panel(qw::Ui& ui, qw::Rect front, const PanelContext& surface, PlayerState& state,
                                           const LowerPanel& lower = {});

// The whole player area: the front at its natural size, or in the scroll
// area "instrument-scroll" when the region is too small.
[[nodiscard]] PanelAction show_instrument(qw::Ui& ui, const PanelContext& surface, PlayerState& state,
                                          const LowerPanel& lower = {});

}  // namespace qz::player_kit
