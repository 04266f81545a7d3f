#pragma once
// The companion editor window of the hosted insert: while the insert's
// embedded editor is open, its view is shown in a window of its own,
// titled with the plug-in's name and sized from the editor's size. The
// window layer has one native window per program window, so the companion
// is a floating window inside the program's window, above the body and
// below the menus; its close control closes the plug-in's editor. UI
// thread only.

#include <cstdint>
#include <utility>

#include "audio-output/insert/insert_host.hpp"
#include "platform/window/context.hpp"
#include "player-kit/view/editor_view_state.hpp"

namespace qz::player_kit::guest {

inline constexpr float kCompanionMinWidth = 600.0f;
inline constexpr float kCompanionMaxWidth = 1700.0f;
inline constexpr float kCompanionMinHeight = 340.0f;
inline constexpr float kCompanionMaxHeight = 1060.0f;
// What the room around the window keeps free, and the room when the
// display's size is unknown.
inline constexpr float kCompanionMarginWidth = 72.0f;
inline constexpr float kCompanionMarginHeight = 95.0f;
inline constexpr float kCompanionDefaultRoomWidth = 1368.0f;
inline constexpr float kCompanionDefaultRoomHeight = 805.0f;
inline constexpr float kCompanionTitleHeight = 28.0f;
inline constexpr double kCompanionRepaintSeconds = 0.025;
inline constexpr const char* kCompanionViewId = "player-companion";

struct CompanionLayout {
  float preferred_width = 0;
  float preferred_height = 0;
  float fit = 1;  // the inner size is the preferred size times this
};

// The companion's preferred size for an editor of `width` x `height` and
// how far it is scaled down to fit a room of `room_width` x `room_height`
// (0 x 0: unknown).
[[nodiscard]] CompanionLayout companion_layout(std::uint32_t width, std::uint32_t height, float room_width,
                                               float room_height);

// Every frame of the program window's UI step.
void show_companion_editor(CompanionEditorState& state, window::Context& ctx, audio_output::InsertHost& host);

}  // namespace qz::player_kit::guest
