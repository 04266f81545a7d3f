/*
 * Centres a fitted title in the given rectangle, then fills the room left on either side with a
 * thin rule that has a dot at its midpoint.
 */
#include "player-kit/panel/phrasing/panel_heading.hpp"

#include <algorithm>
#include <string>

#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;

void panel_heading(qw::Ui& ui, qw::Rect r, std::string_view title, Color32 accent, bool dark) {
  const Color32 text = dark ? Color32::opaque(0xF4, 0xE6, 0xC7) : Color32::opaque(35, 41, 37);
  const qw::FontId font{kHeadingTextSize, qw::FontFamily::proportional, {}, 400};
  const float text_width = title.empty() ? 0.0F : ui.ctx().layout(std::string(title), font, text)->size.x;
  // Capped at the rectangle's width because a longer title is fitted into it; both spans below
  // then come out reversed and are skipped.
  const float half = std::min(text_width, r.width()) / 2;
  const qw::Painter& p = ui.painter();
  sk::paint_fitted_label(p, r, title, font, text);
  const float y = r.center().y;
  const float cx = r.center().x;
  const Color32 dot = dark ? accent : text;
  const Color32 rule = sk::faded(text, 0.5F);
  // In a rectangle from 0 to 200 with a title 80 wide, the rules run 0 to 52 and 148 to 200.
  for (const auto& [from, to] : {std::pair{r.min.x, cx - half - 8}, std::pair{cx + half + 8, r.max.x}}) {
    if (to <= from) continue;
    p.line_segment({from, y}, {to, y}, {1, rule});
    p.circle_filled({(from + to) / 2, y}, 1.5F, dot);
  }
}

}  // namespace qz::player_kit
