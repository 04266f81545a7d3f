/*
 * Makes a 16-point click square around a centre, announces it as a button and paints two diagonals
 * across its middle 8 points. The interaction runs before the painting because its response picks
 * the cross's colour, and that same response goes back to the caller, who acts on the click.
 */
#include "ivask-kit/components/close_cross.hpp"

#include <string>

namespace qz::ivask {

qw::Response close_cross(qw::Context& ctx, const qw::Painter& painter, qw::Vec2 centre, qw::Rect clip, qw::Id id,
                         qw::Id parent, Language language, qw::Color32 colour) {
  const qw::Style& style = *ctx.style();
  const qw::Vec2 c = centre;
  const qw::Rect rect{{c.x - 8.0f, c.y - 8.0f}, {c.x + 8.0f, c.y + 8.0f}};
  const qw::Response close = ctx.interact(rect, clip, id, qw::Sense::click_only(), qw::Layer::middle);
  ctx.announce(
      {id, parent, qw::Role::button, true, std::string(TextCatalog::kit_text(language, "window.close")), {}, {}, {}});
  // Keyboard focus shows the same colour as hovering, so the control can be found without a
  // pointer.
  const qw::Color32 cross =
      close.hovered || close.has_focus ? style.visuals.widget(qw::WidgetState::hovered).fg_stroke.color : colour;
  painter.line_segment({c.x - 4.0f, c.y - 4.0f}, {c.x + 4.0f, c.y + 4.0f}, {1.5f, cross});
  painter.line_segment({c.x - 4.0f, c.y + 4.0f}, {c.x + 4.0f, c.y - 4.0f}, {1.5f, cross});
  return close;
}

}  // namespace qz::ivask
