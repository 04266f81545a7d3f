#pragma once
// The body of the player window, drawn every frame below the title bar: in
// the plug-in a menu strip on top, the guide window while it is open, then
// the status strip (standalone only) and the instrument surface. It builds
// the frame's `PanelContext`, settles the one action of the frame across
// the toolkit's passes and either applies it or hands it to the window
// object (reconnect, hosted plug-in actions, Save and Export WAV while an
// insert status exists). UI thread only.

#include <optional>
#include <string>
#include <string_view>

#include "app/state/app_state.hpp"
#include "app/state/identity.hpp"
#include "ivask-kit/i18n/language.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/edit_state/player_state.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::app {

// The plug-in's menu strip above the body (points).
inline constexpr std::string_view kMenuStripId = "instrument-menus";
inline constexpr float kMenuStripHeight = 28.0F;
inline constexpr float kMenuStripMarginX = 12.0F;
inline constexpr float kMenuStripMarginY = 1.0F;

inline constexpr std::string_view kStatusStripId = "quen-zarvo-status";
// Between the two texts of the status line.
inline constexpr std::string_view kStatusJoiner = "  \xC2\xB7  ";
// Between the bar and the bar count of the position text.
inline constexpr std::string_view kPositionJoiner = "  /  ";

inline constexpr std::string_view kGuideId = "zarvo-guide";
inline constexpr float kGuideWidth = 340.0F;
inline constexpr float kGuideHintGap = 8.0F;
// Where the guide opens: below the title bar, centred.
inline constexpr float kGuideTop = 64.0F;
inline constexpr float kGuideTitleHeight = 26.0F;

// The player's catalog in the context's active language (English when none is set).
[[nodiscard]] ivask::TextCatalog player_catalog(const window::Context& ctx);

// The key the panels and the status strip show for what the engine does:
// the insert's search, relink request or label; else the status key; else
// "thinking", "device", "live" or "idle".
struct EngineState {
  const InsertStatus* insert = nullptr;
  std::optional<std::string_view> status_key;
  bool busy = false;
  bool device_failed = false;
  bool playing = false;
};
[[nodiscard]] std::string_view engine_state_label(const EngineState& state);

// The frame's record for the panels; it borrows from the state for the frame.
[[nodiscard]] player_kit::PanelContext panel_context(const AppState& state, const window::Context& ctx);

// A text laid out as one plain, wrapping section and shown as a label.
window::Response layout_label(window::Ui& ui, std::string_view text);

struct AppStatus {
  // The status strip (standalone only) and below it the instrument
  // surface; the frame's panel action once the toolkit keeps the pass.
  [[nodiscard]] static player_kit::PanelAction show(player_kit::PanelAction& slot, window::Ui& ui,
                                                    const player_kit::PanelContext& surface,
                                                    player_kit::PlayerState& player);
  // Keeps the action of a pass the toolkit discards for the pass it keeps;
  // the slot is emptied at a frame's first pass and when handed out.
  [[nodiscard]] static player_kit::PanelAction settle_action(player_kit::PanelAction& slot, window::Context& ctx,
                                                             player_kit::PanelAction action);

  // "Piano  ·  Ready"; with the device failed "Audio unavailable  ·  Reconnect".
  [[nodiscard]] static std::string status_line(const player_kit::PanelContext& surface);
  // "03  /  08" (bar of bars, four beats a bar); none without a prepared score.
  [[nodiscard]] static std::optional<std::string> position_text(const player_kit::PanelContext& surface);
};

struct GuideWindow {
  // Nothing while the guide is closed; its close control closes it.
  static void show(AppState& state, window::Context& ctx);
  // The display name, then the five hints, each a title and a text.
  static void draw_hints(const AppIdentity& identity, const ivask::TextCatalog& catalog, window::Ui& ui);
};

}  // namespace qz::app
