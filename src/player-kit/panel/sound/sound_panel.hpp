#pragma once
// The sound panel: the rack unit in which the user chooses what the role's
// instrument sounds like, drawn by the lower panel in place of the playing
// panels while the voice panel of keys, bass or guitar is open. In the
// plug-in build it chooses an instrument program (display with the preset
// popup, stepping encoder, bypass switch) and edits the take's `Sound`
// (`patch`, `bypass`) in place, returning `Edited`; in the standalone
// program it shows the hosted insert's controls, which only report
// `PluginCommand` sub-codes for the shell to carry out. UI thread only; the
// role's program catalog lives in temporary UI memory while the panel is
// open. Depends on the studio painters, the sound menus and the frame's
// `PanelContext`.

#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/panel/sound/program_catalog.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// Sub-codes of `PluginCommand`.
inline constexpr std::uint8_t kPluginOpenEditor = 0;
inline constexpr std::uint8_t kPluginChooseBundle = 1;
inline constexpr std::uint8_t kPluginToggleBypass = 3;

// The hosted insert's controls (standalone program): editor knob, source
// display, bypass switch. Every value comes from the frame's insert status.
void plugin_controls(qw::Ui& ui, qw::Rect rect, const PanelContext& surface, PanelAction& action);

namespace sound {

// While a scan runs the panel repaints this often (seconds).
inline constexpr double kLoadingRepaintSeconds = 0.040;
// Every this many points of drag (right or up) is one encoder step.
inline constexpr float kEncoderDragStep = 9.0F;

void show(qw::Ui& ui, qw::Rect region, const PanelContext& surface, player::Settings& take, PanelAction& action);

// The name of the role's own tone: the text of "dry".
[[nodiscard]] std::string_view track_tone_label(const PanelContext& surface);
// The source whose programs the role's panel lists; none for drums.
[[nodiscard]] std::optional<sound_design::ProgramSourceKind> source_kind(std::uint8_t role);

void store_voice_panel(qw::Context& ctx, std::uint8_t role, bool open);
// The role's cached catalog, under its voice panel id combined with "presets".
[[nodiscard]] SharedCatalog load_catalog(const qw::Context& ctx, std::uint8_t role);
void store_catalog(qw::Context& ctx, std::uint8_t role, SharedCatalog catalog);
void drop_catalog(qw::Context& ctx, std::uint8_t role);
// The encoder position when the current drag began; `current` is stored on first read.
[[nodiscard]] std::uint64_t starting_value(qw::Context& ctx, qw::Id encoder, std::uint64_t current);
void clear_starting_value(qw::Context& ctx, qw::Id encoder);

}  // namespace sound
}  // namespace qz::player_kit
