#pragma once
// The style drawer on the mood dial (a display-like button whose popup is
// the style menu) and the logo plate of the transport strip. UI thread only.

#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/panel_action.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

namespace qw = ::qz::window;

// The drawer's label: the take's style, or "Style" when the style follows the mood.
[[nodiscard]] std::string_view style_drawer_label(const PanelContext& surface, const player::Settings& take);

void style_drawer(qw::Ui& ui, qw::Rect rect, const PanelContext& surface, const player::Settings& take,
                  PanelAction& action);

// The logo plate's typeface style by role: serif, script, digital, barlow.
[[nodiscard]] std::string_view logo_typeface(std::uint8_t role);
// Paints the print, the name, the maker line and the model mark.
void paint_logo(qw::Ui& ui, qw::Rect rect, const PanelContext& surface);

}  // namespace qz::player_kit
