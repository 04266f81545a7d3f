/*
 * Lays out and paints one status row per call to show, keeping nothing between frames. The metrics
 * are measured first because the width they take sets the right limit for the status text, while
 * marker and text colors follow from the kind and the theme. The announcement and the hover test
 * run even for a row that is not visible; the tooltip comes last because it depends on whether the
 * text was cut.
 */
#include "ivask-kit/components/status_line.hpp"

#include <algorithm>

#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/components/progress_bar.hpp"
#include "ivask-kit/components/text_fit.hpp"
#include "ivask-kit/icons/icons.hpp"

namespace qz::ivask {
namespace {

// The plain kind needs no icon: show draws a dot for it and asks for an icon only when it paints a
// pill.
Icon icon_of(StatusKind kind) {
  switch (kind) {
    case StatusKind::plain: return kNoIcon;
    case StatusKind::information: return 132;
    case StatusKind::success: return 139;
    case StatusKind::warning: return 133;
    case StatusKind::danger: return 134;
  }
  return kNoIcon;
}

}  // namespace

qw::Color32 StatusLine::marker_color(const Theme& theme, StatusKind kind) {
  switch (kind) {
    case StatusKind::plain: return theme.muted_text;
    case StatusKind::information: return theme.accent_hover;
    case StatusKind::success: return theme.success;
    case StatusKind::warning: return theme.warning;
    case StatusKind::danger: return theme.danger;
  }
  return theme.muted_text;
}

// The mix starts at the theme's text color and moves toward the marker color by t. Tinted kinds
// take a larger share in light themes, such as 0.62 against 0.32 for success.
qw::Color32 StatusLine::text_color(const Theme& theme, StatusKind kind) {
  float t = 0.35f;
  switch (kind) {
    case StatusKind::plain: t = 0.35f; break;
    case StatusKind::information: t = theme.dark ? 0.35f : 0.65f; break;
    case StatusKind::success: t = theme.dark ? 0.32f : 0.62f; break;
    case StatusKind::warning: t = theme.dark ? 0.38f : 0.68f; break;
    case StatusKind::danger: t = theme.dark ? 0.36f : 0.72f; break;
  }
  return Color::lerp(theme.text, marker_color(theme, kind), t);
}

std::string StatusLine::metrics(const StatusLine& line) {
  // A set metrics_text wins even when it is empty, which hides the items and leaves no metrics
  // column.
  if (line.metrics_text) return *line.metrics_text;
  std::string out;
  for (const auto& item : line.metrics_items) {
    if (item.empty()) continue;
    // Testing the output rather than the item's position keeps skipped items from leaving a stray
    // separator: "a", "", "b" gives "a · b".
    if (!out.empty()) out += kMetricsSeparator;
    out += item;
  }
  return out;
}

std::string StatusLine::accessible_text(const StatusLine& line) {
  return line.description ? line.text + "\n" + *line.description : line.text;
}

void StatusLine::describe(qw::Context& ctx, const qw::Response& row, const StatusLine& line, qw::Id parent) {
  ctx.announce({row.id, parent, qw::Role::label, true, accessible_text(line), {}, {}, {}});
}

qw::Response StatusLine::show(qw::Ui& ui, const StatusLine& line, const Theme& theme) {
  qw::Context& ctx = ui.ctx();
  const float avail_h = ui.max_rect().max.y - ui.cursor().y;
  const qw::Rect row =
      ui.allocate_rect({std::max(ui.available_width(), 0.0f), std::max(std::min(avail_h, kStatusLineHeight), 0.0f)});
  const qw::Id id = ui.id().with(line.id.value());
  const qw::Response r = ui.interact(row, id, qw::Sense::hover());
  describe(ctx, r, line, ui.id());

  bool painted = false;
  float full_width = 0;
  float room = 0;
  if (is_visible(ui, row)) {
    painted = true;
    const float x0 = row.min.x, x1 = row.max.x, cy = row.center().y;
    const qw::FontId mono{11.0f, qw::FontFamily::monospace, {}, 400};
    const std::string m = metrics(line);
    const float mw = m.empty() ? 0.0f : ctx.layout(m, mono, theme.muted_text)->size.x;
    // In a 300-point row, metrics 200 wide get 150 and a gap of 8, so v lies 142 from the left
    // edge. Plain text then has 142 - 14 = 128 points of room, pill text 142 - 8 - 26 = 108.
    const float cw = std::min(std::max(x1 - x0, 0.0f) / 2, std::max(mw, 0.0f));
    const float gap = cw > 0 ? std::min(x1 - x0 - cw, 8.0f) : 0.0f;
    if (cw > 0) {
      qw::Ui cell = ui.child({{x1 - cw, row.min.y}, {x1, row.max.y}}, "performance");
      text_cell::show(cell, {{x1 - cw, row.min.y}, {x1, row.max.y}}, m, 11.0f, qw::FontFamily::monospace,
                      theme.muted_text);
    }
    const float v = x1 - cw - gap;
    const qw::Color32 marker = marker_color(theme, line.kind);
    const qw::Color32 color = text_color(theme, line.kind);
    const bool plain = line.kind == StatusKind::plain;
    const float start = plain ? x0 + 14 : x0 + 26;
    const float end = plain ? std::min(v, x1) : std::min(v, x1) - 8;
    room = std::max(end - start, 0.0f);
    const qw::FontId font{11.5f, qw::FontFamily::proportional, {}, 400};
    full_width = ctx.layout(line.text, font, color)->size.x;
    auto g = layout_elided(ctx, line.text, font, color, room);
    if (plain) {
      ui.painter().circle_filled({x0 + 3.5f, cy}, 3.2f, marker);
    } else {
      // Icon space of 26, the shown text and 8 of padding: a 60-point text makes a 94-point pill.
      const float w = std::min(8 + std::min(full_width, room) + 26, std::max(v - x0, 0.0f));
      // The icon ends 19.5 points in, so a narrower pill could not hold it.
      if (w > 20) {
        const qw::Rect pill{{x0, cy - 10.5f}, {x0 + w, cy + 10.5f}};
        ui.painter().rect(pill, qw::CornerRadius::same(6), Color::fade(marker, theme.dark ? 0.14f : 0.11f),
                          {1.0f, Color::fade(marker, theme.dark ? 0.36f : 0.32f)}, qw::StrokeKind::inside);
        icons::paint(icon_of(line.kind), ui.painter(), {{x0 + 6.5f, cy - 6.5f}, {x0 + 19.5f, cy + 6.5f}}, marker);
      }
    }
    if (room > 4) ui.painter().galley({start, cy - g->size.y / 2}, g);
  }
  // A description gets its tooltip even when the text fits; without one, the half point of
  // tolerance keeps rounding from counting as a cut.
  if (line.description)
    ui.tooltip(r, line.text + "\n" + *line.description);
  else if (painted && full_width > room + 0.5f)
    ui.tooltip(r, line.text);
  return r;
}

}  // namespace qz::ivask
