/*
 * Draws the mood dial and turns clicks and drags on it into edits of the take. Buttons and knob
 * both go through apply_mood, which copies one style entry into the take; take.scene is then the
 * one record of the current mood, and knob, lamps and label colours are drawn from it. The
 * fractional position of a drag in progress is kept in UI memory, because the take holds whole
 * moods only. The style drawer runs last and shares the same action slot.
 */
#include "player-kit/panel/mood/mood_dial.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ivask-studio-kit/components/instrument/caps.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/style/style_drawer.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

namespace {

// 25 ticks leave 24 gaps, so the long ticks 0, 12 and 24 fall exactly on the three mood angles.
constexpr int kScaleTicks = 25;
constexpr float kScaleStart = -2.7807965F;  // the arc of 2.42 rad centred on straight up
// Twice kMoodStepAngle; the two have to change together, and kScaleStart with them, or the ticks
// no longer meet the pointer.
constexpr float kScaleArc = 2.42F;

// With y growing downward, −π/2 points straight up and a growing angle turns clockwise.
Vec2 on_circle(Vec2 c, float angle, float radius) {
  return {c.x + radius * std::cos(angle), c.y + radius * std::sin(angle)};
}

void paint_scale(const qw::Painter& p, Vec2 c, float r) {
  for (int i = 0; i < kScaleTicks; ++i) {
    const float a = kScaleStart + static_cast<float>(i) * kScaleArc / static_cast<float>(kScaleTicks - 1);
    const bool major = i % 12 == 0;
    const float outer = 1.34F * r;
    // Ticks share their outer end at 1.34 r and grow inward: long ones to 1.05 r, short ones to
    // 1.264 r.
    const float inner = outer - (major ? 0.29F : 0.076F) * r;
    p.line_segment(on_circle(c, a, inner), on_circle(c, a, outer), {major ? 2.0F : 0.8F, kCream});
  }
}

}  // namespace

std::string_view mood_key(std::uint8_t index) {
  constexpr std::array<std::string_view, kMoods> kKeys{"warm", "lilt", "lift"};
  // An index above 2 gives the last key. The template argument is spelled out because kMoods - 1
  // is an int and the types would not match.
  return kKeys[std::min<std::uint8_t>(index, kMoods - 1)];
}

void apply_mood(player::Settings& take, const player::ChartRequest& request, std::uint8_t k) {
  // Checked before the styles are indexed. Past it, the scene, density and effort change and the
  // take's other settings stay.
  if (k >= kMoods) return;
  const player::StyleEntry& e = request.styles[k];
  take.scene = k;
  take.density = e.density;
  take.effort = e.effort;
}

float mood_drag_value(float stored, Vec2 travel) {
  // Right and up both add: from 1, a move of 5 right and 5 up gives 1 + 10 / 20 = 1.5. Clamping at
  // every step means that a pull back from either end takes effect at once.
  return std::clamp(stored + (travel.x - travel.y) / kMoodDetentTravel, 0.0F, static_cast<float>(kMoods - 1));
}

float mood_angle(std::uint8_t mood) {
  // Mood 1 points straight up; 0 and 2 lie 1.21 rad to its left and right.
  return (static_cast<float>(mood) - 1.0F) * kMoodStepAngle - std::numbers::pi_v<float> / 2;
}

MoodDialLayout mood_dial_layout(Rect col) {
  using namespace mood_look;
  MoodDialLayout l;
  const float yb = col.max.y - kMarginY;
  const float xl = col.min.x + kMarginX;
  const float xr = col.max.x - kMarginX;
  const float yt = col.min.y + kMarginY;
  l.dial_height = (yb - kDrawerRoom) - yt;
  const float ym = (yb - kDrawerRoom + yt) / 2;
  l.width = xr - xl;
  l.centre = {(xl + xr) / 2, ym + 0.13F * l.dial_height};
  // The smaller of the two shares, so the knob fits a column that is either low or narrow.
  l.unit = std::min(0.217F * l.dial_height, 0.166F * l.width);
  const float half_knob = 2.15F * l.unit / 2;
  l.knob = {{l.centre.x - half_knob, l.centre.y - half_knob}, {l.centre.x + half_knob, l.centre.y + half_knob}};
  const float side = 0.369F * l.width;
  const float half_button = 0.13F * l.width;
  // Left, top and right, in mood order, to match the pointer angles of moods 0, 1 and 2.
  l.buttons[0] = {{l.centre.x - side - half_button, ym - kSideButtonAbove},
                  {l.centre.x - side + half_button, ym + kSideButtonBelow}};
  const float top = yt + 0.07F * l.dial_height;
  l.buttons[1] = {{xl + 0.25F * l.width, top}, {xr - 0.25F * l.width, top + kTopButtonHeight}};
  l.buttons[2] = {{l.centre.x + side - half_button, ym - kSideButtonAbove},
                  {l.centre.x + side + half_button, ym + kSideButtonBelow}};
  l.style_area = {{xl, yb - kDrawerTop}, {xr, yb - kDrawerBottom}};
  return l;
}

void mood_dial(qw::Ui& ui, Rect col, const PanelContext& s, player::Settings& take, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const qw::Painter& p = ui.painter();
  const MoodDialLayout l = mood_dial_layout(col);
  const PanelLook look = panel_look(s);
  const Color32 accent = look.accent;
  const ivask::HardwareStyle& hw = look.hardware;
  auto apply = [&](std::uint8_t k) {
    apply_mood(take, s.request, k);
    action = PanelAction::plain(ActionCode::Edited);
  };

  paint_scale(p, l.centre, l.unit);
  for (std::uint8_t k = 0; k < kMoods; ++k) {
    // The label follows the entry's position byte, while selection and edits go by the loop index
    // k.
    const std::string_view label = s.text(mood_key(s.request.styles[k].position));
    const qw::Response r =
        ui.interact(l.buttons[k], ui.make_id("scene").with(std::uint64_t{k}), qw::Sense::click_only());
    const bool current = take.scene == k;
    const qw::FontId font = sk::label_typeface(ui, hw.label_typeface, label, 13, false);
    sk::paint_fitted_label(p, l.buttons[k], label, font, current ? accent : kCream);
    if (r.has_focus) sk::paint_focus_outline(p, l.buttons[k], r, accent);
    sk::paint_indicator_lamp(p, on_circle(l.centre, mood_angle(k), 1.5F * l.unit), 2.7F, accent, current);
    (void)report(ui, r, false,
                 [&] { return AccessDescription{qw::Role::radio_button, true, std::string(label), {}, {}, {}}; });
    // A click on the current mood is ignored, so it doesn't reset density and effort to the
    // entry's values.
    if (r.clicked && !current) apply(k);
  }

  const qw::Id knob_id = ui.make_id("mood-dial");
  const qw::Id detent_id = knob_id.with("detent");
  const qw::Response knob = ui.interact(l.knob, knob_id, qw::Sense::click_and_drag());
  // Read after the buttons have been handled, so that the change reported below is the knob's
  // alone.
  const std::uint8_t before = take.scene;
  // Wraps around: a click at mood 2 goes back to 0.
  if (knob.clicked) apply(static_cast<std::uint8_t>((before + 1) % kMoods));
  if (knob.dragged) {
    const float start = static_cast<float>(before);
    // Small moves add up in the stored float: from mood 1, two frames of 5 points right give 1.25
    // and then 1.5, which rounds to 2. Starting from the scene every frame would lose them.
    const float stored = knob.drag_started ? start : ctx.memory_read([&](const qw::Memory& m) {
      return m.get_temp<float>(detent_id).value_or(start);
    });
    const float value = mood_drag_value(stored, knob.drag_delta);
    ctx.memory_write([&](qw::Memory& m) { m.insert_temp(detent_id, value); });
    const auto detent = static_cast<std::uint8_t>(std::lround(value));
    if (detent != before) apply(detent);
  } else if (knob.drag_stopped) {
    // Dropped at the end of the drag, as the next one starts from the scene again.
    ctx.memory_write([&](qw::Memory& m) { m.remove<float>(detent_id); });
  }
  // Reads the scene again after the edits, so the cap shows a new mood in the same frame.
  const float a = mood_angle(take.scene);
  ivask::caps::paint_cap(p, l.centre, l.unit, hw.cap_style, {std::cos(a), std::sin(a)}, accent);
  if (knob.has_focus) sk::paint_focus_outline(p, l.knob, knob, accent);
  const std::string_view mood = s.text("mood");
  ui.tooltip(knob, mood);
  (void)report(ui, knob, take.scene != before,
               [&] { return AccessDescription{qw::Role::slider, true, std::string(mood), {}, {}, {}}; });

  // No host style reaches the panel context in this program: the drawer always fills the area.
  style_drawer(ui, l.style_area, s, take, action);
}

}  // namespace qz::player_kit
