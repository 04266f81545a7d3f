#pragma once
// The panel theme of the instrument surface: the colours the panels share,
// the layout values of the parts every panel has (title strip, control
// captions) and the look a panel starts its frame from. A colour or offset
// that only one panel draws stays beside that panel's drawing code.

#include <cstdint>
#include <string_view>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "platform/window/geometry.hpp"
#include "platform/window/ui.hpp"
#include "player-kit/surface/panel_context.hpp"

namespace qz::player_kit {

// Labels, values and rules on the dark panels.
inline constexpr ::qz::window::Color32 kCream = ::qz::window::Color32::opaque(244, 230, 199);
// Lit lamps, sounding notes and the accent of active controls.
inline constexpr ::qz::window::Color32 kOrange = ::qz::window::Color32::opaque(255, 180, 75);
// The second accent: the other lane, ready and good states.
inline constexpr ::qz::window::Color32 kMint = ::qz::window::Color32::opaque(124, 244, 190);
// Hairlines between mixer strips and rows.
inline constexpr ::qz::window::Color32 kRule = ::qz::window::Color32::opaque(51, 60, 77);
// The black of sockets and slots cut into a panel.
inline constexpr ::qz::window::Color32 kSocket = ::qz::window::Color32::opaque(13, 16, 17);

namespace panel_layout {
// A panel's title strip, inset from its column.
inline constexpr float kTitleInset = 11.0F;
inline constexpr float kTitleTop = 7.0F;
inline constexpr float kTitleBottom = 33.0F;
// A transport control: its face centred below the strip's top, its caption under it.
inline constexpr float kControlCentre = 24.5F;
inline constexpr float kCaptionTop = 50.0F;
inline constexpr float kCaptionBottom = 68.0F;
}  // namespace panel_layout

// The title strip of a panel drawn in `column`.
inline ::qz::window::Rect title_rect(::qz::window::Rect column) {
  using namespace panel_layout;
  return {{column.min.x + kTitleInset, column.min.y + kTitleTop},
          {column.max.x - kTitleInset, column.min.y + kTitleBottom}};
}

// The caption under a transport control of `column` whose strip starts at `top`.
inline ::qz::window::Rect caption_rect(::qz::window::Rect column, float top) {
  using namespace panel_layout;
  return {{column.min.x, top + kCaptionTop}, {column.max.x, top + kCaptionBottom}};
}

inline ::qz::window::Color32 with_alpha(::qz::window::Color32 colour, std::uint8_t alpha) {
  colour.a = alpha;
  return colour;
}

// The frame's accent without its translucency: the panels draw it solid.
inline ::qz::window::Color32 opaque_accent(const PanelContext& surface) { return with_alpha(surface.accent, 255); }

// A label in the hardware's label typeface, fitted to `rect`.
inline void fitted_caption(::qz::window::Ui& ui, const ivask::HardwareStyle& hardware, ::qz::window::Rect rect,
                           std::string_view text, float size, ::qz::window::Color32 colour) {
  const ::qz::window::FontId font = ivask::studio_kit::label_typeface(ui, hardware.label_typeface, text, size, false);
  ivask::studio_kit::paint_fitted_label(ui.painter(), rect, text, font, colour);
}

// A press on the control's own id (the pointer is held on it).
inline bool pressed_on(const ::qz::window::Ui& ui, const ::qz::window::Response& response) {
  return ui.ctx().primary_down() && ui.ctx().pressed_id() == response.id;
}

}  // namespace qz::player_kit
