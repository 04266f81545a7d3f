/*
 * Lays out and runs the instrument's front: the rack, a transport strip with logo and controls,
 * and a split area with the chords pane and the caller's lower panel. show_instrument picks direct
 * or scrolled display and calls show_front_panel, which runs the controls from left to right.
 * Tempo and gain edit PlayerState in place, while the other controls only ask through the
 * PanelAction. One action leaves per frame, and a later control overwrites an earlier one. Sizes
 * and drag values that must last between frames live in the context's temporary memory.
 */
#include "player-kit/surface/front.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <numbers>

#include "ivask-kit/components/scroll_area.hpp"
#include "ivask-kit/components/tooltip.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/chords.hpp"
#include "player-kit/panel/indicators.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/style/style_drawer.hpp"
#include "player-kit/surface/access.hpp"

namespace qz::player_kit {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace rack_look;

namespace {

// Keeps a role usable as an index into the four-entry tables; 4 and above become 0.
std::uint8_t role_index(std::uint8_t role) { return role < 4 ? role : 0; }

// Each unmodified press of Up and Down, consumed; arrows then move no focus.
int arrow_steps(qw::Context& ctx) {
  // Up and Down cancel out: two presses of Up and one of Down give 1.
  int steps = 0;
  while (ctx.consume_key({}, qw::Key::arrow_up)) ++steps;
  while (ctx.consume_key({}, qw::Key::arrow_down)) --steps;
  return steps;
}
// Looks without consuming, so a control cancels the focus move and takes the keys only when an
// arrow was pressed.
bool arrows_waiting(const qw::Context& ctx) {
  return ctx.key_pressed(qw::Key::arrow_up) || ctx.key_pressed(qw::Key::arrow_down);
}

// Whether Space was pressed for the transport: every unmodified Space
// press still waiting is consumed, and only a new press counts; the
// presses a held key repeats at the keyboard's rate do not toggle again.
bool transport_space(qw::Context& ctx) {
  // The events are read before the loop below consumes the presses. Both results are needed: a
  // held key still gives waiting, but its repeats leave fresh false, so they are swallowed without
  // toggling.
  bool fresh = false;
  for (const qw::InputEvent& e : ctx.input().events)
    if (const auto* k = std::get_if<qw::KeyEvent>(&e);
        k && k->pressed && !k->repeat && k->key == qw::Key::space && k->modifiers == qw::Modifiers{})
      fresh = true;
  bool waiting = false;
  while (ctx.consume_key({}, qw::Key::space)) waiting = true;
  return waiting && fresh;
}

void start_stop(qw::Ui& ui, Rect col, float t, float b, const PanelContext& s, PanelAction& action) {
  // The whole column from t to b takes the click, not just the round button.
  const qw::Response r =
      ui.interact({{col.min.x, t}, {col.max.x, b}}, ui.make_id("start-stop"), qw::Sense::click_only());
  const qw::Painter& p = ui.painter();
  const float cx = col.center().x;
  const float cy = t + panel_layout::kControlCentre;
  p.circle_filled({cx, cy + 2}, 25, kButtonShadow);
  p.circle_filled({cx, cy}, 24, kButtonWell);
  p.circle_stroke({cx, cy}, 22.6F, {1.25F, kButtonRim});
  const Color32 lamp = s.playing ? kOrange : kMint;
  p.circle_stroke({cx, cy}, 20.4F, {2.6F, s.playing || r.hovered ? lamp : sk::scaled(lamp, 0.46F)});
  // Only the cap and its symbol sink by 1.3 when pressed; the well and the lamp ring stay where
  // they are.
  const float c = pressed_on(ui, r) ? cy + 1.3F : cy;
  p.circle_filled({cx, c}, 18.5F, kButtonBody);
  p.circle_filled({cx, c - 0.95F}, 17, s.playing ? kButtonFacePlaying : kButtonFaceStopped);
  p.circle_stroke({cx, c}, 16.4F, {1, kButtonFaceRing});
  if (s.playing)
    p.rect_filled({{cx - 7, c - 7}, {cx + 7, c + 7}}, 1, kOrange);
  else
    p.polygon({{cx - 5, c - 9}, {cx + 9, c}, {cx - 5, c + 9}}, kMint, {});
  // The label names what a click will do, so it reads stop while playing.
  const std::string_view label = s.text(s.playing ? "stop" : "play");
  fitted_caption(ui, hardware_style(s), caption_rect(col, t), label, 12, kCream);
  ivask::tooltip_clear_of(ui, r, label, col);
  (void)report(ui, r, false, [&] { return AccessDescription{qw::Role::button, true, std::string(label), {}, {}, {}}; });
  if (r.clicked) action = PanelAction::plain(ActionCode::StartStop);
}

void new_take(qw::Ui& ui, Rect col, float t, float b, const PanelContext& s, PanelAction& action) {
  const qw::Response r =
      ui.interact({{col.min.x, t}, {col.max.x, b}}, ui.make_id("next-take"), qw::Sense::click_only());
  const Vec2 c{col.center().x, t + panel_layout::kControlCentre};
  sk::paint_knob(ui.painter(), c, 19.5F, pressed_on(ui, r), 9);
  // The lamp doubles as a progress sign: it stays lit while a take is being made, and hovering
  // lights it as well.
  sk::paint_indicator_lamp(ui.painter(), c, 4.6F, kOrange, r.hovered || s.busy);
  const std::string_view label = s.text("take");
  fitted_caption(ui, hardware_style(s), caption_rect(col, t), label, 12, kCream);
  ivask::tooltip_clear_of(ui, r, label, col);
  (void)report(ui, r, false,
               [&] { return AccessDescription{qw::Role::button, !s.busy, std::string(label), {}, {}, {}}; });
  if (r.clicked) action = PanelAction::plain(ActionCode::NewTake);
}

void take_switch(qw::Ui& ui, Rect col, float t, float b, const PanelContext& s, const PlayerState& state,
                 PanelAction& action) {
  const qw::Response r = ui.interact({{col.min.x, t}, {col.max.x, b}}, ui.make_id("flip"), qw::Sense::click_only());
  const bool a_shown = state.selected_take == 0;
  const float mid_y = (t + b) * 0.5F;
  sk::paint_toggle_switch(ui.painter(), {col.center().x, mid_y}, a_shown, pressed_on(ui, r));
  const ivask::HardwareStyle hw = hardware_style(s);
  for (std::uint8_t take = 0; take < 2; ++take) {
    const float y = t + kTakeLabelPitch * take;
    const bool shown = state.selected_take == take;
    fitted_caption(ui, hw, {{col.min.x, y}, {col.max.x, y + kTakeLabelHeight}}, take == 0 ? "A" : "B", 12,
                   shown ? kOrange : kCream);
    sk::paint_indicator_lamp(ui.painter(), {col.center().x + kTakeLampOffsetX, y + kTakeLabelHeight / 2}, 2.6F, kOrange,
                             shown);
  }
  ivask::tooltip_clear_of(ui, r, s.text("lever"), col);
  (void)report(ui, r, false, [&] {
    // The checkbox counts as selected when B is shown.
    return AccessDescription{qw::Role::checkbox, true, std::string(s.text("compare")), !a_shown, {}, {}};
  });
  // Asks for the other take: 1 when A is shown, 0 when B is. The selection in state is not written
  // here, so this frame goes on drawing the old one.
  if (r.clicked) action = PanelAction::with_byte(ActionCode::SelectTake, a_shown ? 1 : 0);
}

void tempo(qw::Ui& ui, Rect col, float t, const PanelContext& s, PlayerState& state, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const float cx = col.center().x;
  // The window leaves 4 free on each side of a narrow column and stops growing at 94: a column 80
  // wide gives a window of 72.
  const float half = std::min(col.width() - 8, 94.0F) * 0.5F;
  const Rect window{{cx - half, t + kTempoWindowTop}, {cx + half, t + kTempoWindowBottom}};
  sk::paint_screen_bezel(ui.painter(), window, kTempoGlass);
  const ivask::HardwareStyle hw = hardware_style(s);
  const Rect caption_under = caption_rect(col, t);
  const bool following = s.following_host();
  const std::uint16_t b = state.take.bpm;
  std::uint16_t shown = b;
  if (following) {
    const double host = std::round(static_cast<double>(s.host_tempo));
    // The clamp must come before the cast, as converting a float outside the integer's range is
    // undefined. A tempo of 119.6 shows 120, and one that is not finite shows 0.
    shown = std::isfinite(host) ? static_cast<std::uint16_t>(std::clamp(host, 0.0, 65535.0)) : 0;
  }
  char digits[8];
  // Three characters at least and, through the remainder, at most, which the loop below relies on:
  // 90 becomes a blank and 90, and 1024 a blank and 24.
  std::snprintf(digits, sizeof digits, "%3u", static_cast<unsigned>(shown % 1000U));
  for (int i = 0; i < 3; ++i)
    sk::paint_seven_segment(ui.painter(),
                            {window.center().x + static_cast<float>(i - 1) * kTempoDigitPitch, window.center().y}, 13,
                            static_cast<char32_t>(digits[i]), kOrange);

  // While the host leads, the display is a button that toggles following. The early return keeps
  // the drag and arrow code away from the take's own tempo, which stays as it was.
  if (following) {
    fitted_caption(ui, hw, caption_under, s.text("host"), 12, kMint);
    sk::paint_indicator_lamp(ui.painter(), {window.min.x + 7, window.center().y}, 2, kMint, true);
    const qw::Response r = ui.interact(col, ui.make_id("linked-tempo"), qw::Sense::click_only());
    char bpm[32];
    // The tooltip keeps the two decimals that the three digits round away.
    std::snprintf(bpm, sizeof bpm, " %.2f BPM", static_cast<double>(s.host_tempo));
    const std::string label = std::string(s.text("host")) + bpm;
    ivask::tooltip_clear_of(ui, r, label, col);
    (void)report(ui, r, false, [&] { return AccessDescription{qw::Role::button, true, label, {}, {}, {}}; });
    if (r.clicked) action = PanelAction::plain(ActionCode::ToggleFollow);
    return;
  }

  fitted_caption(ui, hw, caption_under, s.text("tempo"), 12, kCream);
  const qw::Id id = ui.make_id("tempo");
  const qw::Response r = ui.interact(window, id, qw::Sense::click_and_drag());
  ivask::tooltip_clear_of(ui, r, s.text("tempo"), col);
  std::uint16_t next = b;
  if (r.dragged || r.double_clicked) {
    const qw::Id drag_id = id.with("bpm-drag");
    float v = static_cast<float>(b);
    // A new drag starts from the current tempo, not from the value an earlier drag left in memory.
    if (!r.drag_started)
      v = ctx.memory_read(
          [&](const qw::Memory& m) { return m.get_temp<float>(drag_id).value_or(static_cast<float>(b)); });
    const Vec2 d = r.drag_delta;
    // The unrounded value is carried from frame to frame, or slow drags would be lost to rounding.
    // Moving right by 1 a frame from 120 gives 120.4, 120.8 and 121.2, shown as 120, 121 and 121;
    // starting from the rounded tempo would give 120.4 again and again. Upward movement has a
    // negative y and so raises the tempo.
    const float moved = std::clamp(v - d.y + 0.4F * d.x, kTempoDragMin, kTempoDragMax);
    ctx.memory_write([&](qw::Memory& m) { m.insert_temp(drag_id, moved); });
    // A double click returns to the tempo of the request, whatever the drag value says.
    next = r.double_clicked ? s.request.bpm : static_cast<std::uint16_t>(std::clamp(std::round(moved), 0.0F, 65535.0F));
  }
  // Works on next, not on the stored tempo, so arrows add to a drag from the same frame. Each
  // press counts one beat per minute.
  if (ctx.input().focused && r.has_focus && arrows_waiting(ctx)) {
    ctx.cancel_focus_move();
    const int steps = arrow_steps(ctx);
    next = static_cast<std::uint16_t>(
        std::clamp(static_cast<float>(next) + static_cast<float>(steps), kTempoDragMin, kTempoDragMax));
  }
  const bool changed = next != b;
  // Must come before the report below, whose description reads the tempo from state.
  if (changed) {
    state.take.bpm = next;
    action = PanelAction::plain(ActionCode::Edited);
  }
  (void)report(ui, r, changed, [&] {
    return AccessDescription{
        qw::Role::drag_value, true, std::string(s.text("tempo")) + " " + std::to_string(state.take.bpm), {}, {}, {}};
  });
}

void gain(qw::Ui& ui, Rect col, float t, const PanelContext& s, PlayerState& state, PanelAction& action) {
  qw::Context& ctx = ui.ctx();
  const Rect target{{col.min.x, t + kGainTop}, {col.max.x, t + kGainBottom}};
  const qw::Response r = ui.interact(target, ui.make_id("gain"), qw::Sense::click_and_drag());
  // Kept from before any input, so that one comparison covers double click, drag and arrows.
  const float g0 = state.level;
  if (r.double_clicked) {
    state.level = kInitialLevel;
  } else if (r.dragged) {
    // Right and up both raise the level, and a total movement of kGainDragSpan covers the full
    // range.
    state.level = std::clamp(state.level + (r.drag_delta.x - r.drag_delta.y) / kGainDragSpan, 0.0F, 1.0F);
  }
  if (ctx.input().focused && r.has_focus && arrows_waiting(ctx)) {
    ctx.cancel_focus_move();
    const int steps = arrow_steps(ctx);
    state.level = std::clamp(state.level + kGainKeyStep * static_cast<float>(steps), 0.0F, 1.0F);
  }
  // A level that is not a number passes through the clamps unchanged and counts as a change, so
  // the gain is committed in each such frame; a double click replaces it with the initial level.
  const bool changed = state.level != g0 || std::isnan(state.level) || std::isnan(g0);
  if (changed) action = PanelAction::plain(ActionCode::CommitGain);

  const ivask::HardwareStyle hw = hardware_style(s);
  sk::paint_tick_dial(ui.painter(), target, 38, state.level, hw.cap_style, hw, true);
  const Vec2 c = target.center();
  const bool live = s.output_peak > 0.0004F && !s.output_failed;
  // The square root spreads quiet signals over more dots: a peak of 0.25 gives 0.5 and lights dots
  // 0 to 7 of the 17.
  const float level = live ? std::sqrt(s.output_peak) : 0.0F;
  for (int k = 0; k <= 16; ++k) {
    // The dots run clockwise from lower left over the top to lower right, leaving the gap at the
    // bottom.
    const float a = 2.33F + 4.77F * static_cast<float>(k) / 16.0F;
    const bool lit = live && level > static_cast<float>(k) / 16.0F;
    // The last three dots are orange. The first of them lights above a level of 14/16, which is a
    // peak of about 0.77.
    const Color32 colour = !lit ? kLevelUnlit : k <= 13 ? hw.accent : kOrange;
    ui.painter().circle_filled({c.x + 25.0F * std::cos(a), c.y + 25.0F * std::sin(a)}, 1.35F, colour);
  }
  fitted_caption(ui, hw, {{col.min.x, t + kGainCaptionTop}, {col.max.x, t + kGainCaptionBottom}}, s.text("gain"), 11.5F,
                 kCream);
  ivask::tooltip_clear_of(ui, r, s.text("gain"), col);
  (void)report(ui, r, changed, [&] {
    return AccessDescription{
        qw::Role::slider, true, std::string(s.text("gain")), {}, static_cast<double>(state.level), {}};
  });
}

}  // namespace

ivask::HardwareStyle hardware_style(const PanelContext& surface) {
  const std::uint8_t r = role_index(surface.role());
  return {"barlow", kFaceByRole[r], kCream, kOrange, opaque_accent(surface), kCapByRole[r], 4};
}

PanelLook panel_look(const PanelContext& surface) { return {opaque_accent(surface), hardware_style(surface)}; }

std::string_view role_name_key(std::uint8_t role) {
  constexpr std::array<std::string_view, 4> kKeys{"piano", "bass", "drums", "guitar"};
  return kKeys[role_index(role)];
}

std::string_view role_label(const PanelContext& surface) { return surface.text(role_name_key(surface.role())); }

// Paints from back to front and returns the face between the cheeks, which is the area the caller
// may lay out in. It has to run before anything else is drawn in the frame.
Rect paint_rack(qw::Ui& ui, Rect f, bool dark) {
  const qw::Painter& p = ui.painter();
  p.rect_filled(f, 0, kBody);
  for (const float x : {f.min.x + 1, f.max.x - (kCheekWidth + 1)}) {
    const Rect cheek{{x, f.min.y + 1}, {x + kCheekWidth, f.max.y - 1}};
    p.rect_filled(cheek, 1, kCheekWood);
    ivask::texture::paint_rack_surface(kCheekTexture, p, cheek);
    sk::paint_gradient_mesh(p, cheek, true, kCheekShade);
  }
  const Rect face{{f.min.x + kFaceInset, f.min.y + 1}, {f.max.x - kFaceInset, f.max.y - 1}};
  sk::paint_textured_face(dark ? kFaceDark : kFaceLight, 1, p, face);
  return face;
}

std::string status_position_text(const PanelContext& s) {
  if (!s.score) return std::string(s.text("thinking"));
  std::string out(s.text(s.following_host() ? "host" : "session"));
  // Despite its name this counts whole bars of four quarters: position 9.5 gives 2 and so bar 3.
  // The clamp keeps negative positions at bar 1 and the cast within range.
  const double quarters = std::clamp(std::floor(s.play_position / 4.0), 0.0, 4294967295.0);
  const std::uint64_t bar = static_cast<std::uint64_t>(quarters) + 1;
  // At least 1, so the division below cannot be by zero.
  const std::uint64_t tpq = std::max<std::uint64_t>(s.score->ticks_per_quarter, 1);
  // Rounds up, so a started bar counts: at 480 ticks per quarter, a length of 1921 gives (1921 +
  // 1919) / 1920 = 2 bars.
  const std::uint64_t bars = (s.score->loop_length + tpq * 4 - 1) / (tpq * 4);
  char tail[64];
  std::snprintf(tail, sizeof tail, "    \xC2\xB7    %02llu  /  %02llu", static_cast<unsigned long long>(bar),
                static_cast<unsigned long long>(bars));
  return out + tail;
}

void TransportBar::paint_status(qw::Ui& ui, Rect r, const PanelContext& s) {
  constexpr std::array<ivask::GradientStop, 2> kShade{{{0.0F, kStatusShadeTop}, {1.0F, kStatusShadeBottom}}};
  sk::paint_gradient_mesh(ui.painter(), r, false, kShade);
  // A fault colour wins over the busy colour, so an error stays visible while work goes on.
  const bool bad = s.status_key == "invalid" || s.status_key == "failed" || s.status_key == "device";
  const Color32 lamp = bad ? kFault : s.busy ? kOrange : kMint;
  sk::paint_indicator_lamp(ui.painter(), {r.min.x + kStatusLampX, r.center().y}, 4, lamp, true);
  // What remains beside the fixed room is split into three equal columns, and each label is fitted
  // to its own.
  const float g = (r.width() - kStatusTextRoom) / 3;
  const qw::FontId font = label_font(12);
  const std::array<std::pair<std::string, Color32>, 3> columns{{{std::string(s.text(s.status_key)), lamp},
                                                                {std::string(role_label(s)), kCream},
                                                                {status_position_text(s), kCream}}};
  for (std::size_t i = 0; i < columns.size(); ++i) {
    const float x = r.min.x + kStatusTextX + g * static_cast<float>(i);
    sk::paint_fitted_label(ui.painter(), {{x, r.min.y}, {x + g - 2, r.max.y}}, columns[i].first, font,
                           columns[i].second);
  }
}

// A height of 600 gives 154.8. Heights below about 422 end at 109 and those above about 678 at
// 175, while one that is not finite gets the fixed 240.
float chords_pane_default(float height) {
  if (!std::isfinite(height)) return 240.0F;
  return std::clamp(0.258F * height, 109.0F, 175.0F);
}

// Keeps the pane's size between frames under an id made from the Ui and the pane, starting from
// the pane's default. With forget_default set, an untouched size is not written and a size moved
// back to the default is removed, so the pane goes on following a changing default. Without it the
// size is stored in each frame, and so the first default sticks.
void show_stored_split(const ivask::SplitPane& pane, bool forget_default, qw::Ui& ui,
                       const std::function<void(qw::Ui&)>& primary, const std::function<void(qw::Ui&)>& secondary) {
  const qw::Id size_id = ui.id().with(pane.id.value()).with("size");
  qw::Context& ctx = ui.ctx();
  const float stored =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<float>(size_id).value_or(pane.default_size); });
  // A working copy: show may change it, and the comparison with stored tells whether it did.
  float size = stored;
  ivask::SplitPane::show(pane, ui, size, primary, secondary);
  if (forget_default && size == stored) return;
  ctx.memory_write([&](qw::Memory& m) {
    if (!forget_default || size != pane.default_size)
      m.insert_temp(size_id, size);
    else
      m.remove<float>(size_id);
  });
}

PanelAction show_front_panel(qw::Ui& ui, Rect f, const PanelContext& s, PlayerState& state, const LowerPanel& lower) {
  PanelAction action;
  const Rect p = paint_rack(ui, f, s.dark);
  const float w = p.width();
  // Room for the status line, which is shown only in plug-in mode; the split area below ends above
  // it.
  const float reserve = s.plugin_mode() ? kPluginStatusHeight : 0.0F;
  const float h = std::clamp(kStripShare * p.height(), kStripMin, kStripMax);
  const float e = p.min.y + h;
  const ivask::HardwareStyle hw = hardware_style(s);
  sk::paint_textured_face(hw.face, 0, ui.painter(), {p.min, {p.max.x, e}});
  const float split_x = p.min.x + kLogoShare * w;
  paint_logo(ui, {{p.min.x + 2, p.min.y + 2}, {split_x - 2, e - 2}}, s);
  ui.painter().line_segment({split_x, p.min.y + kLogoRuleInset}, {split_x, e - kLogoRuleInset}, {1, kRule});

  const float l = split_x + kControlsLeftGap;
  const float a = p.max.x - kControlsRightGap - l;
  const float mid = (p.min.y + e) * 0.5F;
  const float t = mid - kControlsHalfHeight;
  const float b = mid + kControlsHalfHeight;
  // Turns a share of the control area into a column: 0.25 to 0.5 of a width of 400 covers 100 to
  // 200 from its left edge.
  auto column = [&](ColumnShare c) { return Rect{{l + c.from * a, t}, {l + c.to * a, b}}; };
  // The controls run before the panes below, so a tempo or gain edited here already reaches the
  // panes in the same frame.
  start_stop(ui, column(kStartStopColumn), t, b, s, action);
  new_take(ui, column(kNewTakeColumn), t, b, s, action);
  take_switch(ui, column(kTakeSwitchColumn), t, b, s, state, action);
  tempo(ui, column(kTempoColumn), t, s, state, action);
  const float inset = indicators_look::kWindowInset;
  indicators::show(
      ui, {{l + kIndicatorColumn.from * a + inset, t + inset}, {l + kIndicatorColumn.to * a - inset, b - inset}}, s);
  gain(ui, column(kGainColumn), t, s, state, action);
  for (const float share : kControlRules) {
    const float x = l + share * a;
    ui.painter().line_segment({x, p.min.y + kControlRuleInset}, {x, e - kControlRuleInset}, {1, kRule});
  }

  // Starts 1 below the strip and ends above the reserved status line, so the panes overlap
  // neither.
  const Rect area{{p.min.x, e + 1}, {p.max.x, p.max.y - reserve}};
  qw::Ui performance = ui.child(area, "performance");
  const ivask::SplitPane pane{qw::Id::make("phrase-depth"), ivask::PaneSide::bottom, chords_pane_default(area.height()),
                              kChordsPaneMin, kLowerPaneMin};
  // Passing false pins the size: the default worked out from the height counts only until the
  // first frame has stored it, and later window sizes do not move the divider through it.
  show_stored_split(
      pane, false, performance, [&](qw::Ui& pane_ui) { chords_panel(pane_ui, s, state, action); },
      [&](qw::Ui& pane_ui) {
        // An empty function is allowed and leaves the lower pane blank.
        if (lower) lower(pane_ui, s, state, action);
      });
  if (s.plugin_mode()) TransportBar::paint_status(ui, {{p.min.x, p.max.y - kPluginStatusHeight}, p.max}, s);

  // Space comes last, after the controls and panes have had their turn at the keys, and replaces
  // any action they set in this frame.
  qw::Context& ctx = ui.ctx();
  // A clicked control keeps no claim on Space: only a text field types it.
  if (!ctx.text_field_focused() && transport_space(ctx)) action = PanelAction::plain(ActionCode::StartStop);
  return action;
}

PanelAction show_instrument(qw::Ui& ui, const PanelContext& s, PlayerState& state, const LowerPanel& lower) {
  const Vec2 at = ui.cursor();
  const Rect avail{at, ui.max_rect().max};
  const float min_h = s.plugin_mode() ? kSurfacePluginMinHeight : kSurfaceMinHeight;
  // A size that is not a number fails these comparisons and so takes the scrolling path.
  if (avail.width() >= kSurfaceDirectWidth && avail.height() >= min_h) {
    const Rect r = ui.allocate_rect(avail.size());
    return show_front_panel(ui, r, s, state, lower);
  }
  // The argument order matters: std::max returns its first argument when the second is not a
  // number, so the least width holds then too. In a window that is wide but too low, the content
  // keeps the full width and scrolls only in height.
  const float width = std::max(kSurfaceScrollWidth, avail.width());
  const float height = std::isnan(avail.height()) ? min_h : std::max(min_h, avail.height());
  PanelAction action;
  // The surface keeps its least size and scrolls both ways inside a
  // smaller window.
  ivask::ScrollArea::show_both(ui, "instrument-scroll", avail.size(), [&](qw::Ui& content) {
    // Claims the full content size, which may exceed the window, so the panel is laid out as if it
    // had that room.
    const Rect r = content.allocate_rect({width, height});
    action = show_front_panel(content, r, s, state, lower);
  });
  return action;
}

}  // namespace qz::player_kit
