/*
 * Divides a region into two panes with a draggable handle between them. `show` derives the allowed
 * range, clamps the caller's size into it, lets `drag_divider` turn pointer input into this
 * frame's size, then lays out both panes and paints the divider last. The caller owns the size,
 * while the drag's starting point is kept in UI memory under the handle's id. The size is measured
 * from the edge the primary pane sits on, which is why right and bottom panes reverse the drag.
 */
#include "ivask-kit/components/split_pane.hpp"

#include <algorithm>
#include <cmath>

#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/components/progress_bar.hpp"
#include "ivask-kit/shell/cursor.hpp"
#include "ivask-kit/state/kit_memory.hpp"

namespace qz::ivask {
namespace {

bool horizontal(PaneSide s) { return s == PaneSide::left || s == PaneSide::right; }
bool far_side(PaneSide s) { return s == PaneSide::right || s == PaneSide::bottom; }

// The last primary release in the frame wins.
std::optional<qw::Vec2> primary_release(const qw::Context& ctx) {
  std::optional<qw::Vec2> at;
  for (const auto& e : ctx.input().events)
    if (const auto* b = std::get_if<qw::PointerButtonEvent>(&e))
      if (b->button == qw::PointerButton::primary && !b->pressed) at = b->pos;
  return at;
}

bool primary_pressed(const qw::Context& ctx) {
  for (const auto& e : ctx.input().events)
    if (const auto* b = std::get_if<qw::PointerButtonEvent>(&e))
      if (b->button == qw::PointerButton::primary && b->pressed) return true;
  return false;
}

}  // namespace

// Limits for the primary size along the split, where m is the full length and u the handle's
// share. When both minima do not fit, the space is shared in their proportion: minima of 100 and
// 300 with 200 left give 50 and 150. Both limits are then equal, so the handle cannot move.
split_pane::Range split_pane::range(const SplitPane& pane, float m) {
  const float u = std::min(m, kSplitHandleThickness);
  const float lo = pane.min_primary;
  if (m - u >= lo + pane.min_secondary) return {lo, std::max(lo, m - u - pane.min_secondary)};
  const float shared = lo * (m - u) / (lo + pane.min_secondary);
  return {shared, shared};
}

float split_pane::drag_divider(const SplitPane& pane, qw::Ui& ui, const qw::Response& handle, float& size,
                               float frame_size, Range range) {
  qw::Context& ctx = ui.ctx();
  const qw::Id key = handle.id.with(kResizeKey);
  // Losing focus or being disabled drops the drag, so it does not resume from an old press point.
  if (!ctx.input().focused || !handle.enabled) {
    clear_drag(ctx, key);
    return frame_size;
  }
  const bool along_x = horizontal(pane.side);
  // Stored only in a frame with a press event. Storing again later would pair the old press point
  // with an already moved size and count the same travel twice.
  if (ctx.pressed_id() == handle.id && primary_pressed(ctx)) {
    const qw::Vec2 origin = ctx.press_origin();
    store_drag(ctx, key, along_x ? origin.x : origin.y, frame_size);
  }
  // Loaded before it is cleared, because the frame of the release still needs the starting point
  // for the final position.
  const auto drag = load_drag(ctx, key);
  if (!ctx.primary_down()) clear_drag(ctx, key);
  if (handle.double_clicked) {
    // The caller gets the unclamped default, while this frame draws the clamped one, so the
    // default takes effect once there is room.
    size = pane.default_size;
    return std::clamp(pane.default_size, range.lo, range.hi);
  }
  if (!drag) return frame_size;
  std::optional<qw::Vec2> at;
  if (handle.dragged && ctx.primary_down()) {
    at = ctx.pointer_pos();
  } else {
    // A plain click leaves the size alone, even if the pointer moved slightly.
    if (handle.pointer_clicked) return frame_size;
    at = primary_release(ctx);
  }
  if (!at) return frame_size;
  // Measured from the press rather than the previous frame, so travel past a limit is not lost:
  // the divider waits until the pointer comes back. Pressed at 200 with a size of 150, a pointer
  // at 260 gives 210, or 90 for a right or bottom pane.
  float delta = (along_x ? at->x : at->y) - drag->press;
  if (far_side(pane.side)) delta = -delta;
  const float next = std::clamp(drag->split_position + delta, range.lo, range.hi);
  // The caller's size is written only when the drag changes it. A size clamped just because the
  // region is small therefore stays stored and returns when the region grows.
  if (next != frame_size) {
    size = next;
    ctx.request_repaint();
  }
  return next;
}

void split_pane::paint_divider(const SplitPane& pane, qw::Ui& ui, const qw::Response& handle, qw::Rect rect,
                               const Theme& theme) {
  const bool along_x = horizontal(pane.side);
  const bool hot = handle.hovered || handle.dragged;
  // Requested before the visibility test, so the resize cursor does not depend on the divider
  // being painted.
  if (hot) cursor::request(ui.ctx(), along_x ? CursorIcon::resize_horizontal : CursorIcon::resize_vertical);
  if (!is_visible(ui, rect)) return;
  const qw::Painter p = ui.painter().with_clip_rect(rect);
  qw::Color32 color = theme.border;
  float width = 1.0f;
  if (handle.hovered) {
    color = handle.dragged ? theme.accent : Color::lerp(theme.border, theme.accent, 0.55f);
    width = 1.5f;
  } else if (handle.dragged) {
    color = theme.accent;
    width = 1.5f;
  }
  const qw::Vec2 c = rect.center();
  if (along_x)
    p.line_segment({c.x, rect.min.y}, {c.x, rect.max.y}, {width, color});
  else
    p.line_segment({rect.min.x, c.y}, {rect.max.x, c.y}, {width, color});
  const float len = hot ? 26.0f : 14.0f;
  const float thick = hot ? 3.0f : 2.0f;
  const qw::Color32 grip = hot ? theme.accent : Color::lerp(theme.border, theme.muted_text, 0.35f);
  // The grip is 26 by 3 when hot and 14 by 2 otherwise, with its long side along the divider.
  const qw::Vec2 half = along_x ? qw::Vec2{thick / 2, len / 2} : qw::Vec2{len / 2, thick / 2};
  p.rect_filled({c - half, c + half}, 2, grip);
}

void SplitPane::show(const SplitPane& pane, qw::Ui& ui, float& size, const std::function<void(qw::Ui&)>& primary,
                     const std::function<void(qw::Ui&)>& secondary) {
  const qw::Vec2 start = ui.cursor();
  const qw::Rect area =
      ui.allocate_rect({std::max(ui.max_rect().max.x - start.x, 0.0f), std::max(ui.max_rect().max.y - start.y, 0.0f)});
  const float x0 = area.min.x, y0 = area.min.y, x1 = area.max.x, y1 = area.max.y;
  const bool along_x = horizontal(pane.side);
  const float m = along_x ? area.width() : area.height();
  const float u = std::min(m, kSplitHandleThickness);
  const split_pane::Range range = split_pane::range(pane, m);
  // NaN would pass through the clamp unchanged, so a non-finite size falls back to the default
  // first.
  const float b = std::clamp(std::isfinite(size) ? size : pane.default_size, range.lo, range.hi);

  const qw::Id id = ui.id().with(pane.id.value());
  // With s = 120, a left pane in an area starting at 0 has the handle's near edge at 120; a right
  // pane in an area ending at 500 has it at 380.
  auto handle_at = [&](float s) -> qw::Rect {
    switch (pane.side) {
      case PaneSide::left: return {{x0 + s, y0}, {x0 + s + u, y1}};
      case PaneSide::right: return {{x1 - s - u, y0}, {x1 - s, y1}};
      case PaneSide::top: return {{x0, y0 + s}, {x1, y0 + s + u}};
      case PaneSide::bottom: return {{x0, y1 - s - u}, {x1, y1 - s}};
    }
    return {};
  };
  // Hit-tested at the size before this frame's drag; the panes and divider then use the updated
  // size, so they follow the pointer without a frame's delay.
  const qw::Response handle = ui.interact(handle_at(b), id.with("handle"), qw::Sense::click_and_drag());
  const float shown = split_pane::drag_divider(pane, ui, handle, size, b, range);

  const qw::Rect h = handle_at(shown);
  qw::Rect first, second;
  switch (pane.side) {
    case PaneSide::left:
      first = {area.min, {h.min.x, y1}};
      second = {{h.max.x, y0}, area.max};
      break;
    case PaneSide::right:
      first = {{h.max.x, y0}, area.max};
      second = {area.min, {h.min.x, y1}};
      break;
    case PaneSide::top:
      first = {area.min, {x1, h.min.y}};
      second = {{x0, h.max.y}, area.max};
      break;
    case PaneSide::bottom:
      first = {{x0, h.max.y}, area.max};
      second = {area.min, {x1, h.min.y}};
      break;
  }
  // The panes' regions take their ids from the pane's, so their contents
  // keep their state when the pane moves within its parent.
  auto pane_region = [&](qw::Rect r, std::string_view name) {
    qw::Ui region(ui.ctx(), ui.painter().layer(), id.with(name), r);
    // These regions are built directly rather than as children of `ui`, so the enabled state is
    // passed on by hand.
    region.set_enabled(ui.enabled());
    return region;
  };
  qw::Ui primary_ui = pane_region(first, "primary");
  if (primary) primary(primary_ui);
  qw::Ui secondary_ui = pane_region(second, "secondary");
  if (secondary) secondary(secondary_ui);
  // Painted after both panes so their contents cannot cover the line or grip.
  split_pane::paint_divider(pane, ui, handle, h, Theme::for_ui(ui));
}

}  // namespace qz::ivask
