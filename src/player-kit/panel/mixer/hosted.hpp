#pragma once
// The panels the lower panel hosts, behind one table of calls so that the
// layout can be drawn with any of them replaced (the tests put recorders
// there). `installed_panels` is the table of the build. UI thread only.

#include <functional>
#include <optional>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-core/session/document/document.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"
#include "sync-core/channel/spsc/audition_command.hpp"

namespace qz::player_kit::mixer {

// A panel drawn into a rectangle of the strip; it writes the slot itself.
using PanelCall = std::function<void(qw::Ui&, qw::Rect, const PanelContext&, player::Settings&, PanelAction&)>;

// What the stage is drawn with beside the context and the take.
struct StageInput {
  qw::Id id;
  std::string_view role_label;
  qw::Color32 accent;
  std::string_view press;
  std::string_view snare;
  std::string_view bass_drum;
  std::string_view hats;
  std::string_view cymbals;
};
// The stage; the audition command of a contact this frame, if any.
using StageCall = std::function<std::optional<sync::AuditionCommand>(qw::Ui&, qw::Rect, const StageInput&,
                                                                     const PanelContext&, const player::Settings&)>;

struct HostedPanels {
  StageCall stage;
  PanelCall mood;
  PanelCall gesture;
  PanelCall phrasing;
  PanelCall technique;
  PanelCall sound;
};

[[nodiscard]] const HostedPanels& installed_panels();

// The lower panel with the given hosted panels.
void show_hosting(const HostedPanels& hosted, qw::Ui& ui, qw::Rect region, const PanelContext& surface,
                  player::Settings& take, PanelAction& action);

}  // namespace qz::player_kit::mixer
