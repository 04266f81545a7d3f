/*
 * Lays out and runs one column per kit channel: a pad that auditions the sound, a volume fader, a
 * pan dial and the solo and mute switches. `kit_mixer` takes each column's rectangles from
 * `kit_column` and passes them to the controls, which change the take's channel in place. It
 * compares the channels with a copy made at the start, so a single Edited covers whatever changed
 * in the frame. The pad alone writes the action slot directly, because an audition changes no
 * setting.
 */
#include <algorithm>
#include <cmath>
#include <limits>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/mixer/mixer.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/surface/access.hpp"
#include "player-kit/surface/front.hpp"

namespace qz::player_kit::mixer {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace kit_mixer_look;

namespace {

// Keyboard steps are shares of 200 units (dB or pan).
constexpr float kKeyScale = 200.0F;
constexpr float kPanDragScale = 1.35F;
constexpr std::string_view kJoin = " \xC2\xB7 ";

// Focus counts only while the window itself has the input focus, so a control does not stay
// highlighted when the user switches away; hovering always counts.
bool lit(const qw::Ui& ui, const qw::Response& r) { return r.hovered || (ui.ctx().input().focused && r.has_focus); }

// Sums are formed in int and limited here before narrowing, so a large step stops at the type's
// end instead of wrapping to the other sign.
std::int8_t saturated(int value) {
  return static_cast<std::int8_t>(
      std::clamp(value, int{std::numeric_limits<std::int8_t>::min()}, int{std::numeric_limits<std::int8_t>::max()}));
}
// Turns a keyboard step, a share of the range, into whole units: 0.01 becomes 2.
int key_units(float step) { return static_cast<int>(std::lround(kKeyScale * step)); }

qw::FontId label_font(const qw::Ui& ui, const ivask::HardwareStyle& hw, std::string_view text, float size) {
  return sk::label_typeface(ui, hw.label_typeface, text, size, false);
}

// What the controls of one column share. The name is the column's own copy, but `hw` is a
// reference, so the style must outlive the view.
struct ChannelView {
  std::string name;
  std::uint8_t key;
  const ivask::HardwareStyle& hw;
};

void hit_pad(qw::Ui& ui, const KitColumn& col, const ChannelView& ch, const PanelContext& s, PanelAction& action) {
  const qw::Response r =
      ui.interact(col.pad, ui.make_id("hit-channel").with(std::uint64_t{ch.key}), qw::Sense::click_only());
  const qw::Painter& p = ui.painter();
  const bool on = lit(ui, r);
  p.rect_filled({col.pad.min + Vec2{0, 1}, col.pad.max + Vec2{0, 1}}, 3, kPadShadow);
  p.rect_filled(col.pad, 3, on ? kOrange : kPadFace);
  sk::paint_fitted_label(p, col.pad.expand(-2), ch.name, label_font(ui, ch.hw, ch.name, kPadFontMax),
                         on ? kPadLitText : kPadText);
  const std::string_view press = s.text("press");
  ui.tooltip(r, press);
  (void)report(ui, r, false, [&] {
    return AccessDescription{qw::Role::button, true, ch.name + std::string(kJoin) + std::string(press), {}, {}, {}};
  });
  // The slot is written only on a click; otherwise whatever it already holds is kept.
  if (r.clicked) action = PanelAction::audition({kHitLengthMs, ch.key, 0, kHitVelocity, 0});
}

void fader(qw::Ui& ui, const KitColumn& col, const ChannelView& ch, const PanelContext& s, player::Channel& c) {
  const qw::Response r = ui.interact(col.slot, ui.make_id("volume").with(ch.name), qw::Sense::click_and_drag());
  const std::int8_t before = c.db;
  const float centre = col.slot.center().y;
  // The cap's centre cannot reach the slot's ends, so the margin comes off at both; painting and
  // pointer mapping must use this same length.
  const float travel = col.slot.height() - 2 * kCapMargin;
  const std::optional<Vec2> pointer = ui.ctx().pointer_pos();
  // Tested first, because the second click also has a pointer position, which would overwrite the
  // reset to 0.
  if (r.double_clicked) {
    c.db = 0;
  } else {
    // The travel check guards the division when the strip is too low to leave the fader any
    // length.
    if ((r.pointer_clicked || r.dragged) && pointer && travel > 0) {
      // The slot's centre is the middle of the range, and up is louder: a pointer a quarter of the
      // travel above the centre gives 0.75 of the way from `kDbMin` to `kDbMax`, rounded to a
      // whole dB.
      const float db = std::round((0.5F + (centre - pointer->y) / travel) * static_cast<float>(kDbMax - kDbMin) +
                                  static_cast<float>(kDbMin));
      c.db = static_cast<std::int8_t>(std::clamp(db, static_cast<float>(kDbMin), static_cast<float>(kDbMax)));
    }
    if (const float step = sk::keyboard_adjust(ui, r); step != 0) {
      const int next = saturated(c.db + key_units(step));
      c.db = static_cast<std::int8_t>(next < kDbMin + 1 ? kDbMin : std::min(next, kDbMax));
    }
  }

  const qw::Painter& p = ui.painter();
  // A copy, since the style is shared by all columns and the cap colour depends on this channel's
  // mute.
  ivask::HardwareStyle cap = ch.hw;
  cap.accent = c.mute ? kCapMuted : kCap;
  const float position = static_cast<float>(c.db - kDbMin) / static_cast<float>(kDbMax - kDbMin);
  sk::paint_fader(p, col.slot, travel, position, true, cap);
  // The dot marks a fixed height, a third of the travel above the centre, which is 0.5 + 0.33 =
  // 0.83 of the range.
  p.circle_filled({col.slot.center().x - 17, centre - travel / 3}, 1.8F, kOrange);
  const std::string readout = level_text(c.db);
  sk::paint_fitted_label(p, col.readout, readout, label_font(ui, ch.hw, readout, kReadoutFontMax),
                         lit(ui, r) ? kOrange : kCream);

  const std::string label = ch.name + std::string(kJoin) + std::string(s.text("gain"));
  ui.tooltip(r, label);
  (void)report(ui, r, c.db != before,
               [&] { return AccessDescription{qw::Role::slider, true, label, {}, static_cast<double>(c.db), {}}; });
}

void pan_dial(qw::Ui& ui, const KitColumn& col, const ChannelView& ch, const PanelContext& s, player::Channel& c) {
  const qw::Response r = ui.interact(col.dial, ui.make_id("pan").with(ch.name), qw::Sense::click_and_drag());
  const std::int8_t before = c.pan;
  if (r.double_clicked) {
    c.pan = 0;
  } else if (r.dragged) {
    // Right and up both raise the value, since y grows downward: 10 right and 10 up is 1.35 * 20 =
    // 27 units. The step is added to the current pan, so unlike the fader the dial does not jump
    // to the pointer.
    const int moved = static_cast<int>(std::lround(kPanDragScale * (r.drag_delta.x - r.drag_delta.y)));
    c.pan = static_cast<std::int8_t>(std::clamp(c.pan + moved, -kPanLimit, kPanLimit));
  }
  // Stands outside the branches above, so a key step also applies in a frame with a drag or a
  // reset.
  if (const float step = sk::keyboard_adjust(ui, r); step != 0)
    c.pan = static_cast<std::int8_t>(std::clamp(int{saturated(c.pan + key_units(step))}, -kPanLimit, kPanLimit));

  // Maps pan to the dial's turn, with 0 in the middle: -50 becomes 0.25 and 50 becomes 0.75.
  sk::paint_tick_dial(ui.painter(), col.dial, col.dial_size, static_cast<float>(c.pan) / 200.0F + 0.5F, ch.hw.cap_style,
                      ch.hw, true);
  const std::string label = ch.name + std::string(kJoin) + std::string(s.text("pan"));
  ui.tooltip(r, label + "   " + signed_text(c.pan));
  (void)report(ui, r, c.pan != before,
               [&] { return AccessDescription{qw::Role::slider, true, label, {}, static_cast<double>(c.pan), {}}; });
}

void toggle(qw::Ui& ui, Rect row, const ChannelView& ch, std::string_view letter, std::string_view text_key,
            Color32 lamp, const PanelContext& s, bool& flag) {
  // The key separates the channels and the letter separates solo from mute within one; without the
  // letter both switches would share an id.
  const qw::Response r = ui.interact(row, ui.id().with(std::uint64_t{ch.key}).with(letter), qw::Sense::click_only());
  const bool before = flag;
  // Flipped before painting, so lamp and letter show the new state in the same frame.
  if (r.clicked) flag = !flag;

  const qw::Painter& p = ui.painter();
  const float d = row.height();
  const float radius = std::clamp(0.255F * d, 5.5F, 7.6F);
  const Vec2 centre{row.min.x + 0.68F * row.width(), row.center().y};
  p.circle_stroke(centre, radius, {1, kRule});
  sk::paint_indicator_lamp(p, centre, radius - 0.7F, lamp, flag);
  const Rect letter_box{{row.min.x, row.min.y}, {centre.x - radius - 2, row.max.y}};
  sk::paint_fitted_label(p, letter_box, letter, label_font(ui, ch.hw, letter, kReadoutFontMax), flag ? lamp : kCream);

  const std::string label = ch.name + std::string(kJoin) + std::string(s.text(text_key));
  ui.tooltip(r, label);
  (void)report(ui, r, flag != before, [&] { return AccessDescription{qw::Role::checkbox, true, label, flag, {}, {}}; });
}

}  // namespace

// Columns have 6 between them and 9 at either end of the strip. The added 6 stands for a gap after
// the last column, which makes the division even: 612 wide with eight channels gives a pitch of 75
// and columns of 69, the last ending at 9 + 525 + 69 = 603.
KitColumn kit_column(Rect strip, std::size_t index) {
  const float cw = (strip.width() - 18 + 6) / static_cast<float>(kKitChannels.size());
  const float g = strip.min.x + 9 + static_cast<float>(index) * cw;
  const float h = g + cw - 6;
  const float t = strip.min.y;
  const float b = strip.max.y;
  KitColumn col;
  col.pad = {{g + 4, t + 6}, {h - 4, t + 6 + kPadHeight}};
  // Everything left of the split belongs to the fader and its readout, everything right of it to
  // the dial and the switches.
  const float split = g + kFaderShare * (h - g);
  col.slot = {{g + 1, col.pad.max.y + 5}, {split - 1, b - 23}};
  col.readout = {{g + 1, b - 23}, {split - 1, b - 6}};
  const float dial_top = col.pad.max.y + 4;
  col.dial = {{split, dial_top}, {h, dial_top + kDialShare * (b - dial_top)}};
  // The smaller side decides, less 17 for what surrounds the dial: a 45 by 60 area gives 28. The
  // limits hold it between 22 and 33.
  col.dial_size = std::clamp(std::min(col.dial.height(), col.dial.width()) - 17, 22.0F, 33.0F);
  // Solo and mute halve what the dial leaves, down to the strip's bottom edge.
  const float row = (b - col.dial.max.y) / 2;
  col.solo = {{split, col.dial.max.y}, {h, col.dial.max.y + row}};
  col.mute = {{split, col.dial.max.y + row}, {h, b}};
  return col;
}

void kit_mixer(qw::Ui& ui, Rect strip, const PanelContext& s, player::Settings& take, PanelAction& action) {
  auto& channels = take.sound.kit.channels;
  // A copy by value, taken before any control runs; a reference would always compare equal at the
  // end.
  const auto start = channels;
  const ivask::HardwareStyle hw = hardware_style(s);
  for (std::size_t i = 0; i < kKitChannels.size(); ++i) {
    const KitColumn col = kit_column(strip, i);
    if (i > 0) {
      // Taking off the pad's inset of 4 gives the column's left edge, and 3 more the middle of the
      // gap of 6.
      const float x = col.pad.min.x - 4 - 3;
      ui.painter().line_segment({x, strip.min.y + panel_layout::kColumnRuleInset},
                                {x, strip.max.y - panel_layout::kColumnRuleInset}, {1, kRule});
    }
    // The same index picks the name and key here and the take's channel below, so both lists must
    // keep the same order.
    const ChannelView ch{std::string(s.text(kKitChannels[i].name_key)), kKitChannels[i].key, hw};
    hit_pad(ui, col, ch, s, action);
    fader(ui, col, ch, s, channels[i]);
    pan_dial(ui, col, ch, s, channels[i]);
    toggle(ui, col.solo, ch, "S", "solo", kSoloLamp, s, channels[i].solo);
    toggle(ui, col.mute, ch, "M", "muteChannel", kMuteLamp, s, channels[i].mute);
  }
  // Runs after all columns. Any real change also switches the sound's bypass off, and Edited then
  // replaces whatever the slot held.
  if (channels != start) {
    take.sound.bypass = false;
    action = PanelAction::plain(ActionCode::Edited);
  }
}

}  // namespace qz::player_kit::mixer
