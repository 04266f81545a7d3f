#pragma once
// A hosted plug-in's editor embedded in one of the program's windows: the
// newest frame the plug-in presented, shown as a texture stretched over a
// UI region; the editor's logical size and content scale kept in step with
// the region; the program's look and language sent as settings; and the
// region's pointer and keyboard input turned into the editor's input
// events. UI thread only; the editor's queue never makes it wait.

#include <cstdint>
#include <string>
#include <vector>

#include "platform/window/context.hpp"
#include "platform/window/input.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/view/editor_view_state.hpp"
#include "vst3-host-core/editor/embedded.hpp"

namespace qz::player_kit::guest {

using vst3_host::editor::EmbeddedEditor;

struct EditorViewOptions {
  std::string id;
  float preferred_width = 0.0f;  // 0 x 0: none
  float preferred_height = 0.0f;
  float minimum_width = 0.0f;
  float minimum_height = 0.0f;
  float corner_rounding = 0.0f;
  std::uint8_t indicator = 0;
  std::uint8_t language = 10;  // 10: not given
  std::uint8_t display = 3;    // 3: not given
};

// The caption of the placeholder shown until the first frame arrives.
[[nodiscard]] std::string_view connecting_caption(std::uint8_t language);

window::Response show_embedded_editor(EditorViewState& state, window::Ui& ui, EmbeddedEditor& editor,
                                      const EditorViewOptions& options);
std::uint8_t sync_editor_settings(EditorViewState& state, window::Context& ctx, std::uint8_t language,
                                  std::uint8_t display, EmbeddedEditor& editor);
void upload_editor_frame(EditorViewState& state, window::Context& ctx, std::string_view id, EmbeddedEditor& editor);

struct InputSnapshot {
  window::Modifiers modifiers;
  std::vector<window::InputEvent> events;
};
[[nodiscard]] InputSnapshot input_snapshot(const window::Context& ctx);

// The region's input of this frame for the editor; sx, sy: editor pixels
// per point.
void forward_input(EditorInputState& state, window::Context& ctx, window::Rect region, const window::Response& response,
                   window::Layer layer, EmbeddedEditor& editor, float sx, float sy);

}  // namespace qz::player_kit::guest
