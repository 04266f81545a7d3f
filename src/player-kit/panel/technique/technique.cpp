/*
 * Paints the four choices of a role and turns clicks, keys and switch drags into a new take.hand.
 * The layout step measures the texts first, and the frame then uses those same rectangles for both
 * painting and hit testing. Bass gets a vertical switch with a row per choice, while the other
 * roles get picture cells whose labels may move to one shared caption row. Input is gathered in a
 * local while painting and written to the take once at the end, so a frame paints the selection it
 * started with.
 */
#include "player-kit/panel/technique/technique.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <string>
#include <vector>

#include "base/check.hpp"
#include "ivask-kit/components/blend.hpp"
#include "ivask-kit/shell/cursor.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/technique/title.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit::technique {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace technique_look;

namespace {

// The outer index is the role number and the inner index is the hand value, so reordering either
// changes which text goes with a stored choice.
constexpr std::array<std::array<std::string_view, kChoices>, 4> kKeys{{
    {"natural", "soft", "bounce", "roll"},
    {"natural", "kick", "mute", "connect"},
    {"natural", "ghosts", "backbeat", "stick"},
    {"natural", "brush", "drive", "chop"},
}};

constexpr float kRowLabelSize = 12.0F;
constexpr float kCellLabelSize = 12.0F;
constexpr float kSmallLabelSize = 11.0F;
constexpr float kSmallMeasureSize = 11.5F;

// Each channel × k (straight colour), at the given opacity.
Color32 times(Color32 c, float k, std::uint8_t alpha = 255) {
  // The clamp keeps the cast in range, and the cast drops the fraction: 255 at 0.86 gives 219.3
  // and so 219.
  auto ch = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * k, 0.0F, 255.0F));
  };
  return Color32::from_unmultiplied(ch(c.r), ch(c.g), ch(c.b), alpha);
}

bool is_bass(std::uint8_t role) { return player::role_of(role) == player::InstrumentRole::bass; }

void paint_keys_icon(const qw::Painter& p, Rect box, Color32 c, bool selected) {
  p.rect_filled({{box.min.x - 1, box.min.y - 2}, {box.max.x + 1, box.max.y + 2}}, 3, kKeyWell);
  const Rect face{{box.min.x + 2, box.min.y + 1}, {box.max.x - 2, box.max.y - 1}};
  // The face is 4 narrower and 2 shorter than the box, so a tiny box leaves nothing to shade; the
  // well is already drawn by then.
  if (face.width() <= 0 || face.height() <= 0) return;
  // Height of the gleam as a share of the face, higher up when selected. The stops must stay in
  // ascending order: 0.3 gives 0.222, 0.3, 0.36 before the fixed 0.84, and 0.12 gives 0.089, 0.12,
  // 0.18.
  const float b = selected ? 0.12F : 0.3F;
  const std::array<ivask::GradientStop, 7> stops{{
      {0.0F, kKeyTop},
      {0.74F * b, times(c, 0.57F, 145)},
      {b, kKeyGleam},
      {b + 0.06F, c},
      {0.84F, times(c, 0.86F, 219)},
      {0.91F, c},
      {1.0F, kKeyFront},
  }};
  sk::paint_gradient_mesh(p, face, false, stops);
  // The rule follows the gleam, at 0.49 of the height normally and 0.31 when selected.
  const float y = face.min.y + (b + 0.19F) * face.height();
  p.line_segment({face.min.x + 5, y}, {face.max.x - 5, y}, {2.7F, kKeyRule});
  for (int j = 0; j < 3; ++j) {
    const float yj = face.max.y - (0.13F + 0.04F * static_cast<float>(j)) * face.height();
    p.line_segment({face.min.x + 3, yj}, {face.max.x - 3, yj}, {1, kKeyGroove});
  }
}

void paint_drum_icon(const qw::Painter& p, Rect box, Color32 pad, std::size_t choice) {
  // The stick per choice in units of the drum radius: kA is the sideways offset of its lower end,
  // kDx and kDy the way to its upper end. With r at 20, choice 0 starts 2.8 right of centre and
  // runs 16.2 left and 27.4 up.
  constexpr std::array<float, kChoices> kA{0.14F, -0.15F, 0.0F, 0.79F};
  constexpr std::array<float, kChoices> kDx{-0.81F, 0.76F, -0.25F, -1.38F};
  constexpr std::array<float, kChoices> kDy{-1.37F, -1.34F, -1.55F, -0.61F};
  const float r = 0.42F * std::min(box.width(), box.height());
  // The inner hoop is stroked at r - 3, which has to stay positive.
  if (r <= 3) return;
  // Moving the drum down makes room for the stick. The tallest one rises 1.55 r from here, which
  // is 1.19 r above the box centre, or just under half of the shorter side.
  const Vec2 c{box.center().x, box.center().y + 0.36F * r};
  p.circle_filled({c.x, c.y + 2}, r + 1, kIconShadow);
  p.circle_filled(c, r, pad);
  p.circle_stroke(c, r - 1, {0.9F, kCream});
  p.circle_stroke(c, r - 3, {1.3F, kDrumHoop});
  // One dot for choice 0 up to four for choice 3; going back half of the total spacing keeps the
  // group centred.
  const std::size_t dots = choice + 1;
  const float spacing = 0.26F * r;
  const float first = c.x - spacing * static_cast<float>(dots - 1) * 0.5F;
  for (std::size_t d = 0; d < dots; ++d)
    p.circle_filled({first + spacing * static_cast<float>(d), c.y + 0.29F * r}, 1.4F, kDrumDot);
  const Vec2 from{box.center().x + kA[choice] * r, c.y};
  const Vec2 to = from + Vec2{kDx[choice] * r, kDy[choice] * r};
  p.line_segment(from, to, {5, kStickEdge});
  p.line_segment(from, to, {3.6F, kStickWood});
  p.line_segment(from - Vec2{1, 0}, to - Vec2{1, 0}, {1.1F, kCream});
  p.circle_filled(from, 1.25F, kCream);
}

void paint_pick_icon(const qw::Painter& p, Rect box, Color32 colour, bool selected) {
  // Points relative to the centre, mirrored about x = 0 and 1.15 units tall. Dividing the box
  // height by 1.22 below therefore leaves a small margin.
  constexpr std::array<Vec2, 14> kOutline{{{0, 0.59F},
                                           {-0.22F, 0.35F},
                                           {-0.42F, 0.01F},
                                           {-0.48F, -0.19F},
                                           {-0.45F, -0.36F},
                                           {-0.35F, -0.48F},
                                           {-0.2F, -0.54F},
                                           {0, -0.56F},
                                           {0.2F, -0.54F},
                                           {0.35F, -0.48F},
                                           {0.45F, -0.36F},
                                           {0.48F, -0.19F},
                                           {0.42F, 0.01F},
                                           {0.22F, 0.35F}}};
  const float s = std::min(box.width(), box.height() / 1.22F);
  if (s <= 4) return;
  // A selected pick sits 4 points lower than the others.
  const Vec2 c{box.center().x, box.center().y + (selected ? 3.0F : -1.0F)};
  auto outline = [&](Vec2 centre, float scale) {
    std::vector<Vec2> points;
    points.reserve(kOutline.size());
    for (const Vec2 u : kOutline) points.push_back(centre + u * (s * scale));
    return points;
  };
  // Painted back to front: the shadow, the full shape, then a darker inset at 0.92 that leaves the
  // full colour as a rim.
  p.polygon(outline({c.x, c.y + 3}, 1.02F), kIconShadow, {});
  p.polygon(outline(c, 1.0F), colour, {});
  p.polygon(outline({c.x, c.y - 0.6F}, 0.92F), times(colour, 0.84F, 214), {});
  // Four grip lines from 0.228 s above the centre down to the centre, each drawn over its own
  // shadow one point lower.
  for (int j = 0; j < 4; ++j) {
    const float y = c.y + static_cast<float>(j - 3) * 0.076F * s;
    p.line_segment({c.x - 0.23F * s, y + 1}, {c.x + 0.23F * s, y + 1}, {1, kPickGripShadow});
    p.line_segment({c.x - 0.23F * s, y}, {c.x + 0.23F * s, y}, {1, kPickGrip});
  }
  p.circle_filled({c.x, c.y + 0.16F * s}, 2, kPickCentre);
}

// The switch knob of the bass row at (x, y).
void paint_switch_knob(const qw::Painter& p, Vec2 at) {
  // The shadow shares the face's top edge but reaches 4 points below it and 2 beyond each side.
  p.rect_filled({{at.x - 17.5F, at.y - 8.5F}, {at.x + 17.5F, at.y + 12.5F}}, 4, kKnobShadow);
  const Rect face{{at.x - 15.5F, at.y - 8.5F}, {at.x + 15.5F, at.y + 8.5F}};
  const std::array<ivask::GradientStop, 6> stops{{
      {0.0F, kKnobTop},
      {0.15F, kCream},
      {0.36F, kKnobUpperLight},
      {0.61F, kKnobWaist},
      {0.92F, kKnobLowerLight},
      {1.0F, kKnobBottom},
  }};
  sk::paint_gradient_mesh(p, face, false, stops);
  p.line_segment({face.min.x, at.y}, {face.max.x, at.y}, {2, kKnobLine});
}

// A cell's label: one line at 12 pt, at 11 pt when that is too wide, on two
// lines at 11 pt when it is too wide and can break.
void paint_cell_label(const qw::Painter& p, Rect area, std::string_view text, Color32 colour) {
  // The width is taken at 11.5 points while the text is painted from the 12 point font, with 2
  // points kept free: an area 50 wide stays on one line for a text measuring up to 48.
  if (label_width(p, text, kSmallMeasureSize) <= area.width() - 2) {
    sk::paint_fitted_label(p, area, text, label_font(kCellLabelSize), colour);
    return;
  }
  const LabelBreak parts = break_label(text);
  if (parts.second.empty()) {
    sk::paint_fitted_label(p, area, text, label_font(kSmallLabelSize), colour);
    return;
  }
  const float mid = area.center().y;
  sk::paint_fitted_label(p, {area.min, {area.max.x, mid}}, parts.first, label_font(kSmallLabelSize), colour);
  sk::paint_fitted_label(p, {{area.min.x, mid}, area.max}, parts.second, label_font(kSmallLabelSize), colour);
}

}  // namespace

// A role number past the table falls back to row 0, matching the icon fallback in show. The
// reference is to static data, so callers may keep it.
const std::array<std::string_view, kChoices>& choice_keys(std::uint8_t role) { return kKeys[role < 4 ? role : 0]; }

float label_width(const qw::Painter& painter, std::string_view text, float size) {
  // The colour is just an argument the call needs; the width alone is read.
  return painter.ctx().layout(std::string(text), label_font(size), kCream)->size.x;
}

LabelBreak break_label(std::string_view text) {
  // Both parts are views into the caller's text, which must outlive them. A text whose first break
  // is its last character yields an empty second part and so counts as unbreakable.
  const std::size_t at = text.find_first_of(" -");
  if (at == std::string_view::npos) return {text, {}};
  if (text[at] == '-') return {text.substr(0, at + 1), text.substr(at + 1)};
  return {text.substr(0, at), text.substr(at + 1)};
}

Layout layout(const qw::Painter& painter, Rect r, const PanelContext& s) {
  Layout l;
  l.title = title_rect(r);
  l.content = {{r.min.x + panel_layout::kTitleInset, r.min.y + panel_layout::kContentTop},
               {r.max.x - panel_layout::kTitleInset, r.max.y - kContentBottom}};
  const Rect c = l.content;
  l.row = c.height() / 4;
  l.switch_x = c.min.x + 0.162F * c.width();
  // The last cell needs no gap after it, hence the + 2: a content width of 398 gives columns of
  // 100, cells of 98 and a last cell ending exactly at 398.
  l.column = (c.width() + 2) / 4;
  l.caption = std::clamp(0.247F * c.height(), 25.0F, 34.0F);
  // Bass labels sit in rows beside the switch, so they are not measured and compact stays false.
  if (is_bass(s.role())) return l;
  // The cell is 2 narrower than its column and paint_cell_label keeps 2 more free, so both use the
  // same room.
  const float room = l.column - 4;
  for (const std::string_view key : choice_keys(s.role())) {
    const std::string_view text = s.text(key);
    if (label_width(painter, text, kMeasureSize) <= room) continue;
    const LabelBreak parts = break_label(text);
    const bool two_lines = !parts.second.empty() && label_width(painter, parts.first, kMeasureSize) <= room &&
                           label_width(painter, parts.second, kMeasureSize) <= room;
    // One choice that fits neither whole nor split switches the whole panel to the caption row, so
    // the cells keep a common form.
    if (!two_lines) l.compact = true;
  }
  return l;
}

void show(qw::Ui& ui, Rect rect, const PanelContext& s, player::Settings& take, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter& p = ui.painter();
  const Layout l = layout(p, rect, s);
  const Color32 accent = panel::begin_titled(ui, l.title, s.text("technique"), s).accent;
  const Color32 strong = s.dark ? accent : kStrongLight;
  const Color32 label_colour = s.dark ? kCream : kLabelLight;

  const Rect c = l.content;
  const std::uint8_t role = s.role();
  const bool bass = is_bass(role);
  const auto& keys = choice_keys(role);
  // May lie outside 0 to 3, in which case no choice is drawn as selected.
  const std::uint8_t hand = static_cast<std::uint8_t>(take.hand);
  // The choice made in this frame, if any; a later assignment replaces an earlier one.
  std::optional<std::uint8_t> recorded;
  std::optional<std::size_t> emphasised;

  const float j = l.switch_x, k = j + 7;
  if (bass) {
    const float inset = 0.095F * c.height();
    const Rect slot{{j, c.min.y + inset}, {k, c.max.y - inset}};
    p.rect_filled({{slot.min.x, slot.min.y + 1.5F}, {slot.max.x, slot.max.y + 1.5F}}, 4, kSlotLip);
    p.rect_filled(slot, 4, kSocket);
    // Thirteen ticks a quarter row apart, from the middle of the first row to the middle of the
    // last. Those with i at 0, 4, 8 and 12 fall on row centres and are longer.
    for (int i = 0; i <= 12; ++i) {
      const float y = c.min.y + (0.25F * static_cast<float>(i) + 0.5F) * l.row;
      const float len = i % 4 == 0 ? 10.0F : 4.0F;
      p.line_segment({j - 6 - len, y}, {j - 6, y}, {1, label_colour});
    }
    // The strip reaches 17 points past the slot on both sides and ends at j + 24, one point before
    // the rows begin at j + 25, so the two click areas do not overlap.
    const qw::Response sw =
        ui.interact({{j - 17, c.min.y}, {k + 17, c.max.y}}, ui.make_id("pickup-switch"), qw::Sense::click_and_drag());
    if (sw.hovered) ivask::cursor::request(ctx, ivask::CursorIcon::resize_vertical);
    // A row height of zero would divide by zero below. With rows of 40, a pointer 85 below the top
    // gives 2, and a drag that leaves the panel is held at 0 or 3.
    if ((sw.clicked || sw.dragged) && l.row > 0)
      if (const auto pointer = ctx.pointer_pos())
        recorded = static_cast<std::uint8_t>(std::clamp(std::trunc((pointer->y - c.min.y) / l.row), 0.0F, 3.0F));
    (void)report(ui, sw, false, [&] {
      return AccessDescription{qw::Role::slider, true, std::string(s.text("technique")), {}, {}, {}};
    });
  }

  const float label_top = c.max.y - l.caption;
  for (std::size_t i = 0; i < kChoices; ++i) {
    const std::string_view text = s.text(keys[i]);
    const bool selected = hand == i;
    Rect area;
    if (bass) {
      area = {{j + 25, c.min.y + static_cast<float>(i) * l.row},
              {c.max.x, c.min.y + static_cast<float>(i + 1) * l.row}};
    } else {
      const float x = c.min.x + static_cast<float>(i) * l.column;
      area = {{x, c.min.y}, {x + l.column - 2, l.compact ? label_top : c.max.y}};
    }
    // The index is part of the id, so a cell keeps its identity from frame to frame even when its
    // text or size changes.
    const qw::Response r =
        ui.interact(area, ui.id().with("hand").with(static_cast<std::uint64_t>(i)), qw::Sense::click_only());
    ui.tooltip(r, text);
    const bool emphasis = r.hovered || (r.has_focus && ctx.input().focused);
    // The lowest index wins when one cell is hovered while another has the focus.
    if (emphasis && !emphasised) emphasised = i;
    if (r.pointer_clicked || r.keyboard_clicked) recorded = static_cast<std::uint8_t>(i);
    const Color32 ink = selected || emphasis ? strong : label_colour;

    if (bass) {
      const float yr = area.center().y;
      if (selected) {
        paint_switch_knob(p, {j + 3.5F, yr});
        sk::paint_indicator_lamp(p, {area.min.x + 9, yr}, 3, accent, true);
      }
      sk::paint_fitted_label(p, {{area.min.x + 17, area.min.y}, {c.max.x - 5, area.max.y}}, text,
                             label_font(kRowLabelSize), ink);
    } else {
      // Height left for the picture above the label area. With 100 here and a cell of 98, wi is 56
      // and hi is 79.52, so the box becomes 54 by 79.52.
      const float a = label_top - c.min.y;
      const float cell_width = l.column - 2;
      const float wi = std::min({0.83F * a, cell_width, 56.0F});
      const float hi = std::min(a - 2, 1.42F * wi);
      const float cx = area.center().x;
      const float cy = (c.min.y + label_top) * 0.5F;
      const Rect box{{cx - (wi - 2) * 0.5F, cy - hi * 0.5F}, {cx + (wi - 2) * 0.5F, cy + hi * 0.5F}};
      // The accent when selected, cream when emphasised, else the icon's own colour.
      auto tint = [&](Color32 own) { return selected ? accent : emphasis ? kCream : own; };
      // The range check comes before role_of so that an unknown role gets the keys icon, in line
      // with choice_keys. Bass was handled in the branch above.
      switch (role < 4 ? player::role_of(role) : player::InstrumentRole::keys) {
        case player::InstrumentRole::keys: paint_keys_icon(p, box, tint(kKeyIvory), selected); break;
        case player::InstrumentRole::bass: QZ_UNREACHABLE("the bass choices are rows of the switch");
        case player::InstrumentRole::drums: paint_drum_icon(p, box, tint(kDrumPad), i); break;
        case player::InstrumentRole::guitar: {
          paint_pick_icon(p, box, tint(kPicks[i]), selected);
          break;
        }
      }
      if (!l.compact) paint_cell_label(p, {{area.min.x, label_top}, {area.max.x, c.max.y}}, text, ink);
    }
    (void)report(ui, r, false,
                 [&] { return AccessDescription{qw::Role::radio_button, true, std::string(text), selected, {}, {}}; });
  }

  if (!bass && l.compact) {
    // The caption prefers a choice made in this frame, then the hovered or focused cell, then the
    // stored hand. A stored hand out of range with no emphasis leaves the row blank.
    std::optional<std::size_t> shown = recorded ? std::optional<std::size_t>(*recorded) : emphasised;
    if (!shown && hand < kChoices) shown = hand;
    if (shown)
      sk::paint_fitted_label(p, {{c.min.x, label_top}, c.max}, s.text(keys[*shown]), label_font(kCellLabelSize),
                             strong);
  }

  // Choosing the current hand again, as a drag within one row does in each frame, leaves both the
  // take and the caller's action untouched.
  if (recorded && *recorded != hand) {
    take.hand = static_cast<player::HandPosition>(*recorded);
    action = PanelAction::plain(ActionCode::Edited);
  }
}

}  // namespace qz::player_kit::technique
