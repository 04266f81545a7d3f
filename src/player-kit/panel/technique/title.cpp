/*
 * Paints a section's title strip and looks up groups of fixed text keys. The text is measured
 * first, its capped width fixes a centred box, and the rules and dots fill what is left on both
 * sides. Starting a titled section takes the accent from the panel look and returns that look, so
 * the caller need not derive it again.
 */
#include "player-kit/panel/technique/title.hpp"

#include <algorithm>
#include <string>

#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::panel {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;

using namespace title_look;

namespace {

// Takes 40 percent of a channel, rounded to nearest by adding 0.5 before the cast truncates: 101
// gives 40.9 and so 40, 102 gives 41.3 and so 41.
std::uint8_t rule_channel(std::uint8_t c) {
  return static_cast<std::uint8_t>(std::clamp(static_cast<float>(c) * 0.4F + 0.5F, 0.0F, 255.0F));
}

template <std::size_t N>
std::array<std::string_view, N> translate(const std::array<std::string_view, N>& keys, const PanelContext& surface) {
  // Holds views only, so the characters behind them must outlive the returned array.
  std::array<std::string_view, N> texts;
  for (std::size_t i = 0; i < N; ++i) texts[i] = surface.text(keys[i]);
  return texts;
}

}  // namespace

Color32 title_colour(bool dark) { return dark ? kCream : kInk; }

void paint_title(qw::Ui& ui, Rect t, std::string_view text, Color32 dot, bool dark) {
  const qw::Painter& p = ui.painter();
  const Color32 colour = title_colour(dark);
  const qw::FontId font = label_font(kTitleSize);
  const float text_width = ui.ctx().layout(std::string(text), font, colour)->size.x;
  // The 35 held back keeps 17.5 a side: in a width of 200 a long title gets 165, leaving rules of
  // 9.5 after the gap of 8. Widths under 35 would go negative, hence the floor at 0.
  const float w = std::max(std::min(text_width, t.width() - 35), 0.0F);
  const float cx = t.center().x;
  const Rect box{{cx - w * 0.5F, t.min.y}, {cx + w * 0.5F, t.max.y}};
  sk::paint_fitted_label(p, box, text, font, colour);

  const float y = t.center().y;
  const Color32 rule =
      Color32::from_unmultiplied(rule_channel(colour.r), rule_channel(colour.g), rule_channel(colour.b), 102);
  const Color32 dot_colour = dark ? dot : kInk;
  const float left_end = box.min.x - 8;
  const float right_start = box.max.x + 8;
  // In a rect 16 wide or less the gaps use up the sides, so rule and dot are dropped together
  // instead of being drawn backwards.
  if (left_end > t.min.x) {
    p.line_segment({t.min.x, y}, {left_end, y}, {1, rule});
    p.circle_filled({(t.min.x + left_end) * 0.5F, y}, 1.5F, dot_colour);
  }
  if (t.max.x > right_start) {
    p.line_segment({right_start, y}, {t.max.x, y}, {1, rule});
    p.circle_filled({(right_start + t.max.x) * 0.5F, y}, 1.5F, dot_colour);
  }
}

PanelLook begin_titled(qw::Ui& ui, Rect rect, std::string_view text, const PanelContext& surface) {
  const PanelLook look = panel_look(surface);
  paint_title(ui, rect, text, look.accent, surface.dark);
  return look;
}

// The template is local to this source file, so callers elsewhere reach it through these
// fixed-size functions.
std::array<std::string_view, 4> translate4(const std::array<std::string_view, 4>& keys, const PanelContext& surface) {
  return translate(keys, surface);
}
std::array<std::string_view, 5> translate5(const std::array<std::string_view, 5>& keys, const PanelContext& surface) {
  return translate(keys, surface);
}

}  // namespace qz::player_kit::panel
