#pragma once

// The presets toggle at the menu bar's right end: it opens and closes the
// role's voice panel (the sound panel, or the drum mixer for drums) in
// place of the four performance panels. The open flag lives in UI memory
// under the role's voice panel id, where the lower panel reads it. UI
// thread only. Depends on ivask-kit (memory, fonts, texts) and
// ivask-studio-kit (fitted labels).

#include <cstdint>
#include <string_view>

#include "ivask-kit/i18n/language.hpp"
#include "platform/window/ui.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// The toggle's widest extent and the least room it is drawn in (points).
inline constexpr float kPresetsToggleMaxWidth = 185.0f;
inline constexpr float kPresetsToggleMinRoom = 44.0f;
inline constexpr float kPresetsToggleFontSize = 12.5f;

namespace sound {

// One fixed mark per role; the keys role's is the product's model mark.
[[nodiscard]] std::string_view model_mark(std::uint8_t role);
// The same id in every frame for a role, another for each role.
[[nodiscard]] qw::Id voice_panel_id(std::uint8_t role);
// The name on the rack of the role's voice panel.
[[nodiscard]] std::string_view rack_model_name(std::uint8_t role, const ivask::TextCatalog& catalog);
[[nodiscard]] bool voice_panel_open(const qw::Context& ctx, std::uint8_t role);
// Stores the open flag and asks for a repaint.
void set_voice_panel(qw::Context& ctx, std::uint8_t role, bool open);

}  // namespace sound

// Draws the toggle at the right end of the bar region `bar`; a click flips
// the role's voice panel.
void presets_toggle(qw::Ui& bar, std::uint8_t role, const ivask::TextCatalog& catalog);

}  // namespace qz::player_kit
