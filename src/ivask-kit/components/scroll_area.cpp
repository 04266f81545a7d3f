/*
 * Shows content through a clipped window moved by the wheel. A frame reads the stored offset and
 * content size, applies the wheel, clamps, lays the content out from a shifted origin, measures
 * it, draws the bars and stores both values for the next frame. Layout thus depends on the
 * previous measurement, and a change in content size reaches the clamp one frame later.
 */
#include "ivask-kit/components/scroll_area.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace qz::ivask {
namespace {

qw::Id offset_key(qw::Id area) { return area.with("scroll-offset-xy"); }
qw::Id content_key(qw::Id area) { return area.with("content-size-xy"); }

// An unbounded side of the area is as large as its content.
float side(float max, float content) { return std::isfinite(max) ? std::min(max, std::max(content, 0.0f)) : content; }

}  // namespace

qw::Vec2 ScrollArea::offset(const qw::Ui& ui, std::string_view id_text) {
  const qw::Id id = ui.make_id(id_text);
  return ui.ctx().memory_read(
      [&](const qw::Memory& m) { return m.get_temp<qw::Vec2>(offset_key(id)).value_or(qw::Vec2{}); });
}

void ScrollArea::show_both(qw::Ui& ui, std::string_view id_text, qw::Vec2 max_size,
                           const std::function<void(qw::Ui&)>& add) {
  qw::Context& ctx = ui.ctx();
  const qw::Id id = ui.make_id(id_text);
  qw::Vec2 offset = ScrollArea::offset(ui, id_text);
  const qw::Vec2 content =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<qw::Vec2>(content_key(id)).value_or(qw::Vec2{}); });
  // Before the content was ever measured the area takes all it may.
  const qw::Vec2 size{content.x > 0 ? side(max_size.x, content.x) : std::min(max_size.x, ui.available_width()),
                      content.y > 0 ? side(max_size.y, content.y) : max_size.y};
  const qw::Rect outer = ui.allocate_rect(size);
  const qw::Response hover = ui.interact(outer, id, qw::Sense::hover());
  if (hover.hovered) {
    for (const qw::InputEvent& e : ctx.input().events) {
      if (const auto* wheel = std::get_if<qw::WheelEvent>(&e)) {
        // Deltas are subtracted, and all wheel events of the frame add up before the clamp.
        offset.x -= wheel->delta.x;
        offset.y -= wheel->delta.y;
      }
    }
  }
  // Content of 500 in an area of 200 allows 0 to 300. Content that fits, or is not yet measured,
  // forces the offset to 0.
  offset.x = std::clamp(offset.x, 0.0f, std::max(0.0f, content.x - outer.width()));
  offset.y = std::clamp(offset.y, 0.0f, std::max(0.0f, content.y - outer.height()));

  qw::Ui view = ui.child(outer, id_text);
  const qw::Vec2 origin{outer.min.x - offset.x, outer.min.y - offset.y};
  constexpr float kUnbounded = std::numeric_limits<float>::infinity();
  // The layout width covers at least the area's right edge and last frame's content width; the
  // height is open so content can grow downwards.
  qw::Ui inner = view.child({origin, {std::max(outer.max.x, origin.x + content.x), kUnbounded}}, "content");
  add(inner);
  const qw::Vec2 measured = inner.min_rect().size();

  // Thin bars along the right and bottom edges where the content overflows.
  const float bar = ctx.style()->spacing.scroll_bar_width;
  const qw::Color32 fill = ctx.style()->visuals.widget(qw::WidgetState::inactive).bg_fill;
  // Drawn after the content so the bars lie on top. For 800 in an area of 200 the thumb is 50 long
  // and travels 150 as the offset goes from 0 to 600. The divisor is kept at 1 or more for
  // overflows of a fraction of a unit.
  if (measured.y > outer.height()) {
    const float h = outer.height() * outer.height() / measured.y;
    const float y = outer.min.y + (outer.height() - h) * (offset.y / std::max(1.0f, measured.y - outer.height()));
    view.painter().rect_filled({{outer.max.x - bar, y}, {outer.max.x, y + h}}, bar * 0.5f, fill);
  }
  if (measured.x > outer.width()) {
    const float w = outer.width() * outer.width() / measured.x;
    const float x = outer.min.x + (outer.width() - w) * (offset.x / std::max(1.0f, measured.x - outer.width()));
    view.painter().rect_filled({{x, outer.max.y - bar}, {x + w, outer.max.y}}, bar * 0.5f, fill);
  }
  // The offset is stored after clamping, so `offset` never returns the raw wheel position.
  ctx.memory_write([&](qw::Memory& m) {
    m.insert_temp(offset_key(id), offset);
    m.insert_temp(content_key(id), measured);
  });
}

}  // namespace qz::ivask
