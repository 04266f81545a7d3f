#pragma once
// What the view of a hosted plug-in's embedded editor keeps between frames,
// and the companion window's state around it. The view never sends the
// initial "sent" values (theme 2, display 3, language 10, scale 0), so the
// first frame after creation or `reset` sends every setting and the size
// again. UI thread only.

#include <cstdint>
#include <memory>
#include <optional>

#include "platform/window/texture.hpp"

namespace qz::audio_output {
class HostedEditor;
}

namespace qz::player_kit {

struct EditorInputState {
  bool pointer_inside = false;
  bool button_held = false;
  bool focus_sent = false;
};

struct EditorViewState {
  static constexpr std::uint8_t kThemeNotSent = 2;
  static constexpr std::uint8_t kDisplayNotSent = 3;
  static constexpr std::uint8_t kLanguageNotSent = 10;

  std::optional<window::TextureHandle> frame_texture;
  std::uint64_t frame_number = 0;  // 0: no frame taken
  std::uint32_t width_sent = 0;
  std::uint32_t height_sent = 0;
  float scale_sent = 0.0F;
  EditorInputState input;
  std::uint8_t theme_sent = kThemeNotSent;
  std::uint8_t display_sent = kDisplayNotSent;
  std::uint8_t language_sent = kLanguageNotSent;

  // Back to the initial values; the texture goes with its last handle.
  // Sends nothing to the editor (no release, no pointer-left, no focus).
  static void reset(EditorViewState& state) { state = EditorViewState{}; }
};

// The companion window of the insert's open embedded editor: which editor
// it tracks (held weakly, so that a closed one is never kept alive and a
// new one is never mistaken for it), its view and the focus request.
struct CompanionEditorState {
  bool tracking = false;
  std::weak_ptr<audio_output::HostedEditor> tracked;
  EditorViewState view;
  bool focus_request = false;
};

}  // namespace qz::player_kit
