/*
 * Measures the tooltip text, picks a box that avoids the described control, and paints it on the
 * tooltip layer in the same call. The placement is a pure function of its rectangles, apart from
 * any context.
 */
#include "ivask-kit/components/tooltip.hpp"

#include <algorithm>
#include <string>
#include <utility>

namespace qz::ivask {

qw::Rect tooltip_rect_clear_of(qw::Rect keep_clear, qw::Vec2 pointer, qw::Vec2 size, qw::Rect screen) {
  // The outer max wins, so a tooltip wider than the screen keeps its left edge visible and runs
  // over on the right.
  const float x = std::max(screen.min.x, std::min(pointer.x, screen.max.x - size.x));
  const float below = keep_clear.max.y + kTooltipClearance;
  if (below + size.y <= screen.max.y) return qw::Rect::from_min_size({x, below}, size);
  // With a control from y 560 to 580 and a 30-high tooltip on a 600-high screen, below would end
  // at 616, so it starts at 524.
  const float above = keep_clear.min.y - kTooltipClearance - size.y;
  if (above >= screen.min.y) return qw::Rect::from_min_size({x, above}, size);
  // No room on either side: beside the pointer, on the side that keeps it whole.
  qw::Vec2 at = pointer + qw::Vec2{16, 16};
  if (at.x + size.x > screen.max.x) at.x = std::max(screen.min.x, screen.max.x - size.x);
  if (at.y + size.y > screen.max.y) at.y = std::max(screen.min.y, pointer.y - 8 - size.y);
  return qw::Rect::from_min_size(at, size);
}

void tooltip_clear_of(qw::Ui& ui, const qw::Response& over, std::string_view text, qw::Rect keep_clear) {
  qw::Context& ctx = ui.ctx();
  if (!over.hovered || !ctx.pointer_pos()) return;
  const qw::Style& s = *ctx.style();
  auto g = ctx.layout(std::string(text), s.font(qw::TextStyle::body),
                      s.visuals.widget(qw::WidgetState::inactive).fg_stroke.color, 320.0f);
  // The 8 extra points are the 4-point margin on both sides of the text.
  const qw::Rect box =
      tooltip_rect_clear_of(keep_clear, *ctx.pointer_pos(), g->size + qw::Vec2{8, 8}, ctx.screen_rect());
  const qw::Painter top = ctx.layer_painter(qw::Layer::tooltip);
  top.rect(box, qw::CornerRadius::same(s.visuals.menu_rounding), s.visuals.window_fill,
           s.visuals.widget(qw::WidgetState::noninteractive).bg_stroke);
  top.galley(box.min + qw::Vec2{4, 4}, std::move(g));
  ctx.note_layer_rect(qw::Layer::tooltip, box);
}

}  // namespace qz::ivask
