/*
 * Turns a caller's record into a laid-out, announced and painted progress bar. `add` opens a child
 * region at the cursor, `show` places the optional text row and the bar in it, and `paint` draws
 * the track and one gradient mesh over it. State that outlasts a frame is keyed by the bar's id,
 * so two bars with the same record id in one region would share their last target and animation.
 * The visibility test and the text cell at the end also serve other components.
 */
#include "ivask-kit/components/progress_bar.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ivask-kit/animation/cycle.hpp"
#include "ivask-kit/animation/transition.hpp"
#include "ivask-kit/components/text_fit.hpp"
#include "ivask-kit/i18n/language.hpp"

namespace qz::ivask {

bool is_visible(const qw::Ui& ui, qw::Rect rect) {
  const qw::Rect v = rect.intersect(ui.painter().clip_rect());
  // Rectangles that only touch, or miss each other, leave no positive width or height and count as
  // hidden.
  return v.width() > 0 && v.height() > 0;
}

// 0.996 rounds to 100 but is capped at 99, and negative fractions give 0. NaN fails the first
// comparison and is replaced by 0 before the cast, which would be undefined for it.
std::uint8_t ProgressBar::percentage(float fraction) {
  if (fraction >= 1.0f) return 100;
  const float p = std::round(fraction * 100.0f);  // halves away from zero
  return static_cast<std::uint8_t>(std::clamp(std::isnan(p) ? 0.0f : p, 0.0f, 99.0f));
}

std::optional<std::string> ProgressBar::readout_value(const qw::Context& ctx, const ProgressBar& record) {
  // A given text wins even while the amount is unknown; only the percentage is suppressed then.
  if (record.value_text) return record.value_text;
  if (record.indeterminate || !record.show_percentage) return std::nullopt;
  return Language::format_percent(Language::active(ctx).value_or(kEnglish), percentage(record.fraction));
}

qw::Color32 ProgressBar::kind_color(const Theme& theme, ProgressKind kind) {
  switch (kind) {
    case ProgressKind::neutral: return theme.muted_text;
    case ProgressKind::accent: return theme.accent;
    case ProgressKind::success: return theme.success;
    case ProgressKind::warning: return theme.warning;
    case ProgressKind::danger: return theme.danger;
  }
  // Reached only by a value outside the enumerators.
  return theme.muted_text;
}

void ProgressBar::describe(qw::Context& ctx, const qw::Response& bar, const ProgressBar& record, qw::Id parent) {
  qw::AccessNode node;
  node.id = bar.id;
  node.parent = parent;
  node.role = qw::Role::progress_indicator;
  node.enabled = true;
  node.label = record.accessible_label.value_or(record.caption.value_or(""));
  // Left unset while indeterminate, so a made-up 0 is not announced as progress.
  if (!record.indeterminate) node.value = percentage(record.fraction);
  ctx.announce(std::move(node));
}

qw::Response ProgressBar::show(qw::Ui& ui, const ProgressBar& record, qw::Color32 caption_color,
                               qw::Color32 value_color, qw::Id bar_id, const Theme& theme, qw::Color32 fill) {
  qw::Context& ctx = ui.ctx();
  const auto value = readout_value(ctx, record);
  if (value || record.caption) {
    // The row is allocated even when clipped, so scrolling a bar out of view does not shift what
    // follows.
    const qw::Rect row = ui.allocate_rect({std::max(ui.available_width(), 0.0f), kProgressRowHeight});
    if (is_visible(ui, row) && row.width() > 0) {
      float reserved = 0;
      // The value is laid out first because its width plus a gap of 8 decides the caption's room.
      // In a row of 100, a value 85 wide leaves 7, under the minimum of 12, so the caption is
      // dropped.
      if (value) {
        auto g = ctx.layout(*value, {11.5f, qw::FontFamily::monospace, {}, 400}, value_color);
        reserved = g->size.x + 8;
        ui.painter().galley({row.max.x - g->size.x, row.center().y - g->size.y / 2}, g);
      }
      const float room = row.width() - reserved;
      if (record.caption && room >= 12) {
        auto g =
            layout_elided(ctx, *record.caption, {12.0f, qw::FontFamily::proportional, {}, 400}, caption_color, room);
        ui.painter().galley({row.min.x, row.center().y - g->size.y / 2}, g);
      }
    }
  }
  const qw::Rect rect = ui.allocate_rect({std::max(ui.available_width(), 0.0f), record.bar_height});
  const qw::Response bar = ui.interact(rect, bar_id, qw::Sense::hover());
  // Announced before the visibility test, so a clipped bar still has its accessibility node.
  describe(ctx, bar, record, ui.id());
  if (is_visible(ui, rect)) paint(record, ui, rect, bar_id, theme, fill);
  return bar;
}

// Each stop adds a top and a bottom vertex, and each stop after the first joins the previous pair
// with two triangles. Indices start from the mesh's current size, so strips can be appended. Stops
// must come in ascending position or the quads fold back over each other.
void ProgressBar::add_gradient_strip(qw::MeshShape& mesh, qw::Rect r, std::span<const GradientStop> stops) {
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const float x = r.min.x + std::clamp(stops[i].position, 0.0f, 1.0f) * r.width();
    const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
    mesh.vertices.push_back({{x, r.min.y}, {}, stops[i].color});
    mesh.vertices.push_back({{x, r.max.y}, {}, stops[i].color});
    if (i > 0) mesh.indices.insert(mesh.indices.end(), {base - 2, base - 1, base, base, base - 1, base + 1});
  }
}

void ProgressBar::paint(const ProgressBar& record, qw::Ui& ui, qw::Rect r, qw::Id bar_id, const Theme& theme,
                        qw::Color32 fill) {
  if (r.max.x <= r.min.x || r.max.y <= r.min.y) return;
  qw::Context& ctx = ui.ctx();
  const qw::Color32 track = Color::lerp(theme.surface, theme.border, 0.72f);
  ui.painter().rect_filled(r, 0, track);

  // Storing 0 while indeterminate means the first known fraction is not taken for a drop and
  // snapped.
  const float p = record.indeterminate ? 0.0f : record.fraction;
  const float last = swap_last_target(ctx, bar_id.with("last-target"), p);
  // Only a rise glides; a drop, completion, a disabled region or reduced motion goes straight to
  // the target.
  const bool snap = p < last || p == 1.0f || record.indeterminate || !ui.enabled() || theme.reduce_motion;
  const float shown =
      transition::animate(kProgressGlideSeconds, Easing::ease_out_cubic, ctx, bar_id.with("fill"), p, snap, false)
          .value;
  const qw::Color32 highlight = Color::mix(fill, theme.dark ? qw::kWhite : theme.text, 0.3f);

  qw::MeshShape mesh;
  if (record.indeterminate) {
    const bool running = ui.enabled() && !theme.reduce_motion;
    const float phase = cycle::phase(kProgressSweepSeconds, ctx, bar_id.with("busy"), theme.reduce_motion, running);
    // The cosine takes t from 0 to 1 and back over one phase, so the glow returns without a jump.
    // When not running it rests in the middle.
    const float t = running ? 0.5f - 0.5f * std::cos(2 * std::numbers::pi_v<float> * phase) : 0.5f;
    const float w = 0.1f + 0.09f * (1 - std::abs(2 * t - 1));
    // Half-width w is 0.1 at the ends and 0.19 midway, and c keeps the glow inside the bar: t = 0
    // covers 0 to 0.2, t = 0.5 covers 0.31 to 0.69, t = 1 covers 0.8 to 1.
    const float c = w + t * (1 - 2 * w);
    const GradientStop stops[] = {
        {c - w, track}, {c - 0.4f * w, fill}, {c, highlight}, {c + 0.4f * w, fill}, {c + w, track}};
    add_gradient_strip(mesh, r, stops);
  } else {
    // The fill never runs ahead of the target, whatever the animation returns.
    const float v = std::min(p, std::max(0.0f, shown));
    if (v > 0) {
      // The bright tip is at most 10 units long and at most 35% of the fill. At width 200, v = 0.5
      // starts it at 0.45 (10 units), while v = 0.1 starts it at 0.065 (7 units).
      const float tail = std::max(0.65f * v, v - 10.0f / r.width());
      const GradientStop stops[] = {{0, Color::mix(fill, track, 0.24f)}, {tail, fill}, {v, highlight}};
      add_gradient_strip(mesh, r, stops);
    }
  }
  if (!mesh.vertices.empty()) ui.painter().add(std::move(mesh));
}

qw::Response ProgressBar::add(const ProgressBar& record, qw::Ui& ui) {
  const qw::Vec2 start = ui.cursor();
  // Laying out in a child lets the row and bar stack on their own; the parent then allocates just
  // the extent they used.
  qw::Ui scope = ui.child({start, ui.max_rect().max}, "progress");
  const Theme theme = Theme::for_ui(ui);
  const qw::Response r = show(scope, record, theme.text, theme.muted_text, ui.id().with(record.id.value()), theme,
                              kind_color(theme, record.kind));
  const qw::Rect used = scope.min_rect();
  (void)ui.allocate_rect({std::max(used.max.x - start.x, 0.0f), std::max(used.max.y - start.y, 0.0f)});
  return r;
}

void text_cell::show(qw::Ui& ui, qw::Rect cell, std::string_view text, float size, qw::FontFamily family,
                     qw::Color32 color) {
  const qw::Painter clipped = ui.painter().with_clip_rect(cell);
  auto g = layout_elided(ui.ctx(), std::string(text), {size, family, {}, 400}, color, cell.width());
  // Centred vertically, so a line taller than the cell loses the same amount at top and bottom.
  const qw::Vec2 at{cell.min.x, cell.center().y - g->size.y / 2};
  clipped.galley(at, std::move(g));
}

}  // namespace qz::ivask
