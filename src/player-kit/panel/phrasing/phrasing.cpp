/*
 * Handles each slider in one pass per frame: row geometry first, then pointer, double-click and
 * arrow input written straight into the take, then painting and the accessibility report from the
 * resulting value. Pointer mapping and painting share the same row geometry, so the cap is drawn
 * where the pointer put it. Between frames this code stores just a double-click flag, in the
 * context's temporary memory under an id derived from the row's.
 */
#include "player-kit/panel/phrasing/phrasing.hpp"

#include <algorithm>
#include <cmath>
#include <string>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/studio_kit.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/technique/title.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/front.hpp"
#include "player-kit/surface/widget_state.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace phrasing_look;

namespace {

constexpr int kScaleTicks = 25;
constexpr float kCapWidth = 21.0F;

Color32 text_colour(bool dark) { return dark ? kCream : kTextLight; }

Rect shifted(Rect r, float dy) { return {{r.min.x, r.min.y + dy}, {r.max.x, r.max.y + dy}}; }

void paint_track(const qw::Painter& p, const PhrasingRow& row, bool dark) {
  const float g = row.track_left;
  const float l = row.track_length;
  const float yc = row.centre_y;
  const Rect slot{{g - 4.4F, yc - 3.4F}, {g + l + 4.4F, yc + 3.4F}};
  p.rect_filled(shifted(slot, 1.2F), 2, kTrackLip);
  p.rect_filled(slot, 2, kTrackSlot);
  const Color32 tick = with_alpha(text_colour(dark), dark ? 230 : 145);
  // 25 ticks make 24 steps, so every sixth, longer tick marks 0, 0.25, 0.5, 0.75 or 1.
  for (int i = 0; i < kScaleTicks; ++i) {
    const float x = g + static_cast<float>(i) * l / static_cast<float>(kScaleTicks - 1);
    const float len = i % 6 == 0 ? 6.0F : 2.5F;
    p.line_segment({x, yc - 6 - len}, {x, yc - 6}, {1, tick});
    p.line_segment({x, yc + 6}, {x, yc + 6 + len}, {1, tick});
  }
}

void paint_cap(const qw::Painter& p, const PhrasingRow& row, float value, Color32 line, bool lit) {
  const float x = row.track_left + value * row.track_length;
  // The cap fills the space above the label line, within 22 to 35. In a row from 36 to 88.5 the
  // label line starts at 68.5, which gives 31.5.
  const float h = std::clamp(row.label_line.min.y - (row.row.min.y + 1), 22.0F, 35.0F);
  const Rect cap{{x - kCapWidth / 2, row.centre_y - h / 2}, {x + kCapWidth / 2, row.centre_y + h / 2}};
  p.rect_filled(shifted(cap.expand(2), 1.5F), 4, kCapShadow);
  sk::paint_gradient_mesh(p, cap, true, kCapMetal);
  sk::paint_slot(p, {{x - 1.5F, cap.min.y + 2}, {x + 1.5F, cap.max.y - 2}}, line, true);
  if (lit) p.circle_filled(cap.center(), 3.25F, qw::kWhite);
}

}  // namespace

const PhrasingWords& phrasing_words(std::uint8_t role) {
  static constexpr std::array<PhrasingWords, 4> kWords{{
      {"pianist", {{{"left", "right"}, {"short", "sustain"}}}},
      {"placement", {{{"beat", "offbeat"}, {"damp", "ring"}}}},
      {"strike", {{{"skins", "cymbals"}, {"heel", "wash"}}}},
      {"sweep", {{{"low", "high"}, {"palm", "ring"}}}},
  }};
  // A role beyond the table gets the first entry's words.
  return kWords[role < kWords.size() ? role : 0];
}

PhrasingRow phrasing_row(Rect col, std::size_t k) {
  const float top = col.min.y + 36;
  // The title takes 36 at the top and a margin of 7 stays at the bottom. A column from 0 to 150
  // gives h = 53.5, so the rows span 36 to 88.5 and 89.5 to 142.
  const float h = (col.max.y - 7 - top) / static_cast<float>(kPhrasingRows);
  const float yk = top + static_cast<float>(k) * h;
  PhrasingRow r;
  r.row = {{col.min.x, yk}, {col.max.x, yk + h - 1}};
  r.label_line = {{col.min.x, r.row.max.y - kPhrasingLabelLine}, {col.max.x, r.row.max.y}};
  // The inset of 28 on both sides keeps the cap, 10.5 to either side of its value, inside the row
  // at 0 and 1. The column must be wider than 56, since phrasing_value_at divides by the track
  // length.
  r.track_left = col.min.x + 28;
  r.track_length = col.max.x - 28 - r.track_left;
  r.centre_y = (yk + 1 + r.label_line.min.y) / 2;
  return r;
}

float phrasing_value_at(const PhrasingRow& row, float x) {
  return std::clamp((x - row.track_left) / row.track_length, 0.0F, 1.0F);
}

void phrasing_controls(qw::Ui& ui, Rect col, const PanelContext& s, player::Settings& take, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter& p = ui.painter();
  const PhrasingWords& words = phrasing_words(s.role());
  const PanelLook look = panel::begin_titled(ui, title_rect(col), s.text(words.title), s);
  const Color32 accent = look.accent;
  const Color32 text = text_colour(s.dark);
  const ivask::HardwareStyle& hw = look.hardware;

  // The order must match kPhrasingDefaults and the words' ends, which the same k indexes.
  const std::array<float*, kPhrasingRows> values{&take.shaping.balance, &take.shaping.ring};
  const std::array<Color32, kPhrasingRows> lines{accent, kOrange};
  for (std::size_t k = 0; k < kPhrasingRows; ++k) {
    const PhrasingRow row = phrasing_row(col, k);
    const qw::Id id = ui.make_id("phrasing").with(std::uint64_t{k});
    const qw::Id after_double = id.with("double-click");
    const qw::Response r = ui.interact(row.row, id, qw::Sense::click_and_drag());
    float& v = *values[k];
    const float before = v;

    // The press that made a double-click keeps the default until it turns into a drag.
    const bool held = ctx.primary_down() && ctx.pressed_id() == id;
    // Without this, the frames in which the second press is still held, and its release, would
    // overwrite the default with the value under the pointer.
    const bool keep_default = !r.dragged && (r.double_clicked || ctx.memory_read([&](const qw::Memory& m) {
      return m.get_temp<bool>(after_double).value_or(false);
    }));
    // A press that starts on the words leaves the value alone until it is released as a click or
    // becomes a drag; otherwise the cap would first move to the pointer's x.
    const bool on_words = row.label_line.contains(ctx.press_origin()) && !r.dragged;
    const std::optional<Vec2> at = ctx.pointer_pos();
    if ((held || r.pointer_clicked || r.dragged) && at && !keep_default) {
      if (r.pointer_clicked && row.label_line.contains(*at))
        v = at->x > row.row.center().x ? 1.0F : 0.0F;
      else if (!on_words || r.dragged)
        v = phrasing_value_at(row, at->x);
    }
    if (r.double_clicked) v = kPhrasingDefaults[k];
    // The flag is needed only if the button stays down past this frame. It is removed once the
    // button is up, after keep_default has read it, so the release still keeps the default and the
    // next click sets a value again.
    if (r.double_clicked && held)
      ctx.memory_write([&](qw::Memory& m) { m.insert_temp(after_double, true); });
    else if (!held && keep_default)
      ctx.memory_write([&](qw::Memory& m) { m.remove<bool>(after_double); });
    // Taking focus on a click or drag lets the arrow keys continue from the value just set.
    if ((r.pointer_clicked || r.dragged) && !r.has_focus) ctx.request_focus(id);

    lock_focus(ctx, r, ArrowLock::horizontal);
    if (ctx.input().focused && r.has_focus) (void)nudge(ctx, v);

    // Holding the pointer still reports no edit. A NaN counts as a change in each frame it is
    // seen, including the one that replaces it.
    const bool changed = v != before || std::isnan(v) || std::isnan(before);
    if (changed) action = PanelAction::plain(ActionCode::Edited);

    paint_track(p, row, s.dark);
    // The cap gets a cleaned copy, with non-finite values drawn at 0; the take and the
    // accessibility value keep v itself.
    paint_cap(p, row, std::isfinite(v) ? std::clamp(v, 0.0F, 1.0F) : 0.0F, lines[k], r.hovered || r.has_focus);
    const float mid = row.label_line.center().x;
    // A gap of 14 around the middle separates the two words, and the split falls on the same
    // centre that decides a click on them.
    const std::array<Rect, 2> halves{Rect{row.label_line.min, {mid - 7, row.label_line.max.y}},
                                     Rect{{mid + 7, row.label_line.min.y}, row.label_line.max}};
    for (std::size_t e = 0; e < 2; ++e) {
      const std::string_view word = s.text(words.ends[k][e]);
      sk::paint_fitted_label(p, halves[e], word, sk::label_typeface(ui, hw.label_typeface, word, 12.5F, false), text);
    }
    (void)report(ui, r, changed, [&] {
      // The slider has no name of its own, so its two end words together form the label.
      const std::string label =
          std::string(s.text(words.ends[k][0])) + " \xC2\xB7 " + std::string(s.text(words.ends[k][1]));
      return AccessDescription{qw::Role::slider, true, label, {}, static_cast<double>(v), {}};
    });
  }
}

}  // namespace qz::player_kit
