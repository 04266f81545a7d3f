/*
 * A two-axis pad that edits a take's density from left to right and its effort from bottom to top.
 * Each frame computes the layout, applies pointer, restore and keyboard input in that order,
 * reports an edit if a value changed, and then paints from the updated values, so the puck shows
 * the same frame's input. The travel rectangle ties the parts together: input, ticks and puck all
 * map 0..1 onto it. The one state kept between frames is a flag in UI memory for the double click
 * that restores the scene's defaults.
 */
#include "player-kit/panel/gesture/gesture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "ivask-kit/components/blend.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/display.hpp"
#include "player-kit/panel/technique/title.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/widget_state.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::gesture {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace gesture_look;

namespace {

// The order is left, right, top, bottom; layout, access_label and show all index the translated
// texts by it.
constexpr std::array<std::string_view, 4> kAxisKeys{"space", "busy", "strong", "gentle"};

// Clamping would let a value that is not a number through, so it is caught first and drawn at 0.
float unit(float v) { return std::isnan(v) ? 0.0F : std::clamp(v, 0.0F, 1.0F); }

// Closed outline of an ellipse as a polygon.
std::vector<Vec2> ellipse(Vec2 c, float rx, float ry) {
  constexpr int kSegments = 48;
  std::vector<Vec2> points;
  points.reserve(kSegments);
  for (int i = 0; i < kSegments; ++i) {
    const float a = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / kSegments;
    points.push_back({c.x + rx * std::cos(a), c.y + ry * std::sin(a)});
  }
  return points;
}

void paint_field(const qw::Painter& p, Rect field, Rect travel) {
  p.rect_filled(field.expand(1), 4, kFieldWell);
  p.rect(field, qw::CornerRadius::same(3), kFieldFace, {1, kFieldBorder});
  // Five rings step inwards by 1.5 points while their colour factor falls from 0.88 to 0.40.
  for (int i = 1; i <= 5; ++i) {
    const float k = 1.0F - 0.12F * static_cast<float>(i);
    p.rect(field.expand(-static_cast<float>(i) * 1.5F), qw::CornerRadius::same(3), qw::kTransparent,
           {1.5F, sk::scaled(kFieldRing, k)});
  }
  const Vec2 c = field.center();
  const float hx = field.width() * 0.5F - 5;
  const float hy = field.height() * 0.5F - 4;
  // A field at most 10 points wide or 8 high leaves no positive radius, so the ellipses are left
  // out.
  if (hx > 0 && hy > 0)
    for (int k = 1; k <= 8; ++k) {
      const float f = static_cast<float>(k) / 8.0F;
      p.polygon(ellipse(c, hx * f, hy * f), qw::kTransparent, {1, kFieldEllipse});
    }
  auto tick = [&](float at, bool long_tick, bool horizontal_edge) {
    const float len = long_tick ? 3.8F : 1.6F;
    const Color32 col = sk::faded(kFieldTick, long_tick ? 0.8F : 0.38F);
    if (horizontal_edge) {
      p.line_segment({at, field.min.y}, {at, field.min.y + len}, {1, col});
      p.line_segment({at, field.max.y}, {at, field.max.y - len}, {1, col});
    } else {
      p.line_segment({field.min.x, at}, {field.min.x + len, at}, {1, col});
      p.line_segment({field.max.x, at}, {field.max.x - len, at}, {1, col});
    }
  };
  // Ticks are spaced over the travel, not the field, so they line up with the puck's centre. The
  // long ones mark 0, one half and 1 on both axes.
  for (int i = 0; i <= 8; ++i) tick(travel.min.x + travel.width() * static_cast<float>(i) / 8, i % 4 == 0, true);
  for (int i = 0; i <= 4; ++i) tick(travel.min.y + travel.height() * static_cast<float>(i) / 4, i % 2 == 0, false);
}

void paint_puck(const qw::Painter& p, Vec2 c, float r) {
  // Painted from the widest and most offset disc inwards, so the overlapping layers build up
  // towards the puck.
  for (int i = 5; i >= 1; --i) {
    const float f = static_cast<float>(i);
    p.circle_filled({c.x + 0.6F * f, c.y + 0.8F * f}, r + 0.5F * f, kPuckShadow);
  }
  p.circle_filled(c, r, kPuckRim);
  p.circle_filled(c, r - 1.2F, kPuckBody);
  // Radial grip strokes, lighter towards the upper left.
  constexpr int kStrokes = 32;
  for (int i = 0; i < kStrokes; ++i) {
    const float a = 2.0F * std::numbers::pi_v<float> * static_cast<float>(i) / kStrokes;
    const Vec2 d{std::cos(a), std::sin(a)};
    // The dot product with the upper-left diagonal, moved to 0..1: a stroke pointing up and left
    // gets 1, one pointing down and right gets 0.
    const float light = 0.5F + 0.5F * (-(d.x + d.y) * std::numbers::sqrt2_v<float> * 0.5F);
    const Color32 col = sk::mixed(kPuckGripShade, light, kPuckGripLight);
    p.line_segment(c + d * (r - 4.0F), c + d * (r - 1.6F), {1, col});
  }
  p.circle_filled(c, std::max(r - 5.0F, 1.0F), sk::scaled(kPuckBody, 1.08F));
  p.circle_filled({c.x - 0.3F * r, c.y - 0.3F * r}, 0.22F * r, kPuckGleam);
}

// The highest scene number is itself valid. The check has to come before a scene is used as an
// index into the styles.
bool in_range(std::uint8_t scene) { return scene <= player::kMaxScene; }

}  // namespace

std::string_view title_key(std::uint8_t role) {
  switch (player::role_of(role)) {
    case player::InstrumentRole::keys: return "weight";
    case player::InstrumentRole::bass: return "attack";
    case player::InstrumentRole::drums: return "sticks";
    case player::InstrumentRole::guitar: return "pick";
  }
  // Reached when the role matches none of the cases, so the pad still has a title.
  return "weight";
}

// Both axes read from their low end to their high end, which is why the bottom text, t[3], comes
// before the top one, t[2].
std::string access_label(const PanelContext& s) {
  const auto t = panel::translate4(kAxisKeys, s);
  std::string label(s.text(title_key(s.role())));
  label += "   ";
  label += t[0];
  label += " \xE2\x86\x94 ";
  label += t[1];
  label += "   ";
  label += t[3];
  label += " \xE2\x86\x94 ";
  label += t[2];
  return label;
}

// The steps depend on each other: the area decides compact, compact sets the sizes, the label
// column fixes the field, and the field's height sets the puck and with it the travel.
PadLayout layout(qw::Ui& ui, Rect rect, const PanelContext& s) {
  using namespace panel_layout;
  PadLayout l;
  const float x0 = rect.min.x, y0 = rect.min.y, x1 = rect.max.x, y1 = rect.max.y;
  l.header = title_rect(rect);
  l.area = {{x0 + kTitleInset, y0 + kContentTop}, {x1 - kTitleInset, y1 - 9}};
  // The touch area lies a point inside the area at the top and bottom.
  l.touch = {{x0 + kTitleInset, y0 + kContentTop + 1}, {x1 - kTitleInset, y1 - 10}};
  l.compact = l.area.height() < kCompactAreaHeight;
  l.label_size = l.compact ? 11.5F : 12.5F;
  l.band = l.compact ? 16.0F : 19.0F;
  l.inset = l.compact ? 18.0F : 22.0F;
  const float w = l.area.width();
  const auto texts = panel::translate4(kAxisKeys, s);
  const std::array<std::string_view, 2> sides{texts[0], texts[1]};
  // The minimum for the side columns follows the width within 36 to 59 points: at 300 points it is
  // 55.5. A longer label widens the column beyond that.
  const float c = display::widest_label(ui, sides, l.label_size, std::clamp(0.185F * w, 36.0F, 59.0F));
  // The field's minimum width goes first. The columns share what is left over and shrink to
  // nothing on a narrow pad, where the labels must fit the smaller space.
  l.column = std::min(std::max(w - kMinFieldWidth, 0.0F) / 2, c);
  l.field = {{l.area.min.x + l.column, l.area.min.y + l.inset}, {l.area.max.x - l.column, l.area.max.y - l.inset}};
  l.puck = std::clamp(0.17F * l.field.height(), 8.0F, 14.0F);
  // Shrinking by the puck's radius and 1.5 points more keeps the puck inside the field at 0 and 1.
  // On a tiny pad this can leave no travel, which show checks for.
  l.travel = l.field.expand(-(l.puck + 1.5F));
  return l;
}

void show(qw::Ui& ui, Rect rect, const PanelContext& s, player::Settings& take, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter& p = ui.painter();
  const PadLayout l = layout(ui, rect, s);
  const Color32 label_colour = s.dark ? kCream : kLabelLight;
  const Color32 accent = panel::begin_titled(ui, l.header, s.text(title_key(s.role())), s).accent;

  // Taken before any input is handled, as the change test below compares against these.
  const float d0 = take.density, e0 = take.effort;
  const qw::Id id = ui.make_id("touch");
  const qw::Response r = ui.interact(l.touch, id, qw::Sense::click_and_drag());
  lock_focus(ctx, r, ArrowLock::all);

  // The release of a double-click's second press is a click too: it must
  // not move the puck away from the defaults just restored.
  const qw::Id pending_id = id.with("restored");
  const bool pending =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<bool>(pending_id).value_or(false); });
  // The double click restores and sets the flag; the later release arrives as a plain click with
  // the flag set and is ignored. The flag then drops because the button is no longer held.
  const bool release_of_restore = pending && r.clicked && !r.double_clicked;
  const auto pointer = ctx.pointer_pos();
  if ((r.clicked || r.dragged) && pointer && !release_of_restore) {
    if (!r.has_focus) ctx.request_focus(id);
    const Rect t = l.travel;
    // A pad too small to have any travel along an axis leaves that value alone.
    if (t.width() > 0) take.density = std::clamp((pointer->x - t.min.x) / t.width(), 0.0F, 1.0F);
    // Screen y grows downwards, so effort is measured from the bottom: with travel from 20 to 120,
    // a pointer at 45 gives 0.75.
    if (t.height() > 0) take.effort = std::clamp((t.max.y - pointer->y) / t.height(), 0.0F, 1.0F);
  }
  // Comes after the pointer step so that the defaults replace any position the same click has just
  // written.
  if (r.double_clicked && in_range(take.scene)) {
    const player::StyleEntry& entry = s.request.styles[take.scene];
    take.density = entry.density;
    take.effort = entry.effort;
  }
  // Pending while the double-click's press is held and has not become a drag.
  const bool held = ctx.primary_down() && ctx.pressed_id() == id;
  // A drag that grows out of the second press ends the pending state, so it moves the puck as
  // usual and its release is not ignored.
  const bool still_pending = (r.double_clicked || pending) && held && !r.dragged;
  if (still_pending != pending && !ctx.will_discard())
    ctx.memory_write([&](qw::Memory& m) { m.insert_temp(pending_id, still_pending); });

  // Runs before the change test, so that a keyboard step is reported as an edit too.
  if (r.has_focus) nudge(ctx, take.density, take.effort);

  // The comparison is exact, so holding a drag still reports no edit. A value that is not a number
  // counts as a change.
  const bool changed = take.density != d0 || take.effort != e0 || std::isnan(take.density) || std::isnan(take.effort);
  if (changed) action = PanelAction::plain(ActionCode::Edited);

  // Labels.
  const qw::FontId font = label_font(l.label_size);
  const auto texts = panel::translate4(kAxisKeys, s);
  const Rect a = l.area;
  sk::paint_fitted_label(p, {{a.min.x, l.field.min.y}, {a.min.x + l.column, l.field.max.y}}, texts[0], font,
                         label_colour);
  sk::paint_fitted_label(p, {{a.max.x - l.column, l.field.min.y}, {a.max.x, l.field.max.y}}, texts[1], font,
                         label_colour);
  sk::paint_fitted_label(p, {{l.field.min.x, a.min.y}, {l.field.max.x, a.min.y + l.band}}, texts[2], font,
                         label_colour);
  sk::paint_fitted_label(p, {{l.field.min.x, a.max.y - l.band}, {l.field.max.x, a.max.y}}, texts[3], font,
                         label_colour);

  paint_field(p, l.field, l.travel);
  // unit bounds the drawn position without altering the take, so a stored value outside 0..1 still
  // leaves the puck on the pad.
  const Vec2 puck{l.travel.min.x + unit(take.density) * l.travel.width(),
                  l.travel.max.y - unit(take.effort) * l.travel.height()};
  // Two dots project the puck's centre onto the bottom and left edges, where they can be read
  // against the ticks.
  p.circle_filled({puck.x, l.field.max.y}, 1.7F, kMarker);
  p.circle_filled({l.field.min.x, puck.y}, 1.7F, kMarker);
  paint_puck(p, puck, l.puck);
  if (r.has_focus || r.hovered) {
    p.rect(l.field.expand(1), qw::CornerRadius::same(4), qw::kTransparent, {1.3F, r.dragged ? accent : label_colour},
           qw::StrokeKind::outside);
  }

  (void)report(ui, r, changed, [&] { return AccessDescription{qw::Role::other, true, access_label(s), {}, {}, {}}; });
}

}  // namespace qz::player_kit::gesture
