#pragma once
// Pieces the lower panel's sections share: the section title plate (a
// fitted title between two rules, a dot on each rule) and the catalog
// look-ups of a section's fixed keys. UI thread only.

#include <array>
#include <string_view>

#include "platform/window/ui.hpp"
#include "player-kit/surface/front.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit::panel {

namespace qw = ::qz::window;

inline constexpr float kTitleSize = 14.0F;

// The title colour: cream on the dark look, near-black on the light one.
[[nodiscard]] qw::Color32 title_colour(bool dark);

// The title centred in `rect`, a rule on each side ending 8 points from it
// and a dot of radius 1.5 on each rule's middle (in `dot` on the dark look).
void paint_title(qw::Ui& ui, qw::Rect rect, std::string_view text, qw::Color32 dot, bool dark);

// What a titled section starts its frame with: the panel look, and the
// title `text` painted in `rect` with the look's accent for its dots.
PanelLook begin_titled(qw::Ui& ui, qw::Rect rect, std::string_view text, const PanelContext& surface);

// The texts of the keys in the frame's language (falling back as the catalog does).
[[nodiscard]] std::array<std::string_view, 4> translate4(const std::array<std::string_view, 4>& keys,
                                                         const PanelContext& surface);
[[nodiscard]] std::array<std::string_view, 5> translate5(const std::array<std::string_view, 5>& keys,
                                                         const PanelContext& surface);

}  // namespace qz::player_kit::panel
