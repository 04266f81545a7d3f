#pragma once

// The contents of the sound panel's preset popup: the preset rows the
// panel supplies in a short scroll area, then "Refresh presets", which
// forgets the role's cached program sources so that the panel lists the
// instrument programs again. UI thread only.

#include <functional>

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// The popup is never narrower than this, nor than its anchor (points).
inline constexpr float kPresetMenuMinWidth = 235.0f;
inline constexpr float kPresetListMaxHeight = 228.0f;
inline constexpr std::string_view kPresetsKey = "presets";

// Draws the contents at the popup's width; `forget` runs when "Refresh
// presets" is chosen, before the menu closes. Returns the width used.
float preset_menu_contents(qw::Ui& popup, qw::Rect anchor, const ivask::TextCatalog& catalog,
                           const std::function<void(qw::Ui&)>& preset_rows, const std::function<void()>& forget);

// `ProgramSources` is the type the sound panel caches under its voice
// panel's id for the role combined with "presets".
template <class ProgramSources>
float preset_menu(qw::Ui& popup, qw::Rect anchor, qw::Id role_voice_panel, const ivask::TextCatalog& catalog,
                  const std::function<void(qw::Ui&)>& preset_rows) {
  qw::Context& ctx = popup.ctx();
  return preset_menu_contents(popup, anchor, catalog, preset_rows, [&] {
    ctx.memory_write([&](qw::Memory& m) { m.remove<ProgramSources>(role_voice_panel.with(kPresetsKey)); });
    ctx.request_repaint();  // the next frame makes a new listing
  });
}

}  // namespace qz::player_kit
