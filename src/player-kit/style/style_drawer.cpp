/*
 * Draws the style drawer and the logo plate, both from the PanelContext and scaled or inset from
 * the given rectangle. The drawer registers its click area, paints itself, reports to assistive
 * technology and then hands its response to style_drawer_popup, which receives the caller's
 * action. The logo is paint only and works from back to front: print, shade, name, maker line,
 * model mark and rules.
 */
#include "player-kit/style/style_drawer.hpp"

#include <algorithm>
#include <array>
#include <string>

#include "ivask-kit/primitives/artwork.hpp"
#include "ivask-kit/primitives/print.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/menus/style_menu.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;

std::string_view style_drawer_label(const PanelContext& s, const player::Settings& take) {
  if (!take.style) return s.text("notch");
  return style_label(s.catalog, arranger::id(*take.style));
}

void style_drawer(qw::Ui& ui, Rect r, const PanelContext& s, const player::Settings& take, PanelAction& action) {
  const Color32 a = opaque_accent(s);
  const std::string_view label = style_drawer_label(s, take);
  const qw::Response drawer = ui.interact(r, ui.make_id("style-drawer"), qw::Sense::click_only());
  const qw::Painter& p = ui.painter();
  sk::paint_screen_bezel(p, r, style_look::kDrawerScreen);
  const float m = r.center().y;
  // Pairs of distance from the left edge and line length. Each line is centred on the middle, so
  // the 11 long one runs from 5.5 above to 5.5 below.
  constexpr std::array<std::pair<float, float>, 3> kGrip{{{10, 4}, {13, 11}, {16, 7}}};
  for (const auto& [dx, len] : kGrip)
    p.line_segment({r.min.x + dx, m - len / 2}, {r.min.x + dx, m + len / 2}, {1.5F, a});
  // This stroke and the next meet at 14 from the right edge and form the arrow.
  p.line_segment({r.max.x - 19, m - 2}, {r.max.x - 14, m + 2}, {1.6F, a});
  p.line_segment({r.max.x - 9, m - 2}, {r.max.x - 14, m + 2}, {1.6F, a});
  // The inset of 23 on both sides keeps a long label off the grip, which ends at 16, and off the
  // arrow, which starts at 19.
  sk::paint_fitted_label(p, {{r.min.x + 23, r.min.y}, {r.max.x - 23, r.max.y}}, label, label_font(13), a);
  if (drawer.has_focus) sk::paint_focus_outline(p, r, drawer, a);
  const std::string notch = std::string(s.text("notch")) + " \xC2\xB7 " + std::string(label);
  (void)report(ui, drawer, false, [&] { return AccessDescription{qw::Role::combo_box, true, notch, {}, {}, {}}; });
  ui.tooltip(drawer, s.text("styleTip"));
  // The popup takes a plain index, so a take without a style is passed as kNoStyleIndex.
  const std::uint8_t current = take.style ? static_cast<std::uint8_t>(*take.style) : kNoStyleIndex;
  (void)style_drawer_popup(ui, drawer, s.catalog, current, action);
}

std::string_view logo_typeface(std::uint8_t role) {
  constexpr std::array<std::string_view, 4> kFaces{"serif", "script", "digital", "barlow"};
  // A role of 4 or more falls back to the first face instead of reading past the array.
  return kFaces[role < 4 ? role : 0];
}

void paint_logo(qw::Ui& ui, Rect r, const PanelContext& s) {
  const qw::Painter& p = ui.painter();
  const float h = r.height();
  const Rect print{r.min, {r.min.x + 1.66F * h, r.max.y}};
  // Guards the division by the width below, since a plate without height has a print without
  // width.
  if (print.width() > 0) {
    if (const auto cell =
            ivask::atlas::paint_cell(ivask::atlas::player_print(), ui.ctx(), 0, 0, 768.0F / print.width()))
      p.image(cell->texture, print, cell->uv, qw::kWhite);
  }
  const ivask::HardwareStyle hw = hardware_style(s);
  // Clear at 49 percent of the print and fully the face colour at its right edge, so the picture
  // fades into the plate without a visible border.
  const std::array<ivask::GradientStop, 4> shade{
      {{0.0F, style_look::kPrintShade}, {0.49F, qw::kTransparent}, {0.72F, sk::faded(hw.face, 0.5F)}, {1.0F, hw.face}}};
  sk::paint_gradient_mesh(p, print, true, shade);

  // The text column starts at 71 percent of the print's width, where the shade is already turning
  // into the face. For a plate 100 high the print is 166 wide and the text starts at about 118.
  const float xn = r.min.x + 0.71F * 1.66F * h;
  const float right = r.max.x - 4;
  std::string name(s.display_name);
  // Only the bytes a to z are changed, so multi-byte UTF-8 characters in the name stay intact.
  if (s.role() == 2)
    std::ranges::transform(name, name.begin(),
                           [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; });
  const std::string_view face = logo_typeface(s.role());
  const qw::FontId name_font = sk::label_typeface(ui, face, name, 0.47F * h, false);
  const Rect name_rect{{xn, r.min.y + 0.224F * h}, {right, r.min.y + 0.744F * h}};
  // The shadow is the same text moved by 1 and 2, and must be painted before the name that covers
  // it.
  sk::paint_fitted_label(p, {name_rect.min + qw::Vec2{1, 2}, name_rect.max + qw::Vec2{1, 2}}, name, name_font,
                         style_look::kNameShadow);
  sk::paint_fitted_label(p, name_rect, name, name_font, kCream);
  constexpr std::string_view kMaker = "V E L M O R   S O F T W A R E";
  sk::paint_fitted_label(p, {{xn, r.min.y + 0.065F * h}, {right, r.min.y + 0.214F * h}}, kMaker,
                         sk::label_typeface(ui, "barlow", kMaker, 11, true), hw.accent);
  const float y = r.min.y + 0.77F * h;
  sk::paint_fitted_label(p, {{xn, y}, {right, y + 13}}, s.model_mark, label_font(10), kCream);
  const float c = (xn + right) / 2;
  const float mid = y + 6.5F;
  // Double rules on both sides of the model mark, leaving 32 free on each side of its centre. A
  // column 70 wide leaves only 35 - 32 = 3 for each rule, which is under 5, so none is drawn.
  for (const auto& [from, to] : {std::pair{xn, c - 32}, std::pair{c + 32, right}}) {
    if (to - from < 5) continue;
    for (const float dy : {-1.5F, 1.5F}) p.line_segment({from, mid + dy}, {to, mid + dy}, {1, hw.accent});
  }
}

}  // namespace qz::player_kit
