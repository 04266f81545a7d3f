/*
 * Draws the instrument's controls in fixed layers, from shadow and body up to highlights, and
 * turns key presses into value steps. Each painter works only from its arguments and keeps nothing
 * between frames, so callers pass the current value every time. Larger controls reuse smaller
 * ones: the toggle stands on the hex nut, the meter on the screen bezel, and the pad fader on the
 * lit slot. Values for dials and faders are used as given, so callers keep them within 0 to 1. The
 * keyboard helpers return a step and leave applying it to the caller.
 */
#include "ivask-studio-kit/painters.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <string>

#include "ivask-studio-kit/components/instrument/caps.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/typefaces.hpp"

namespace qz::ivask::studio_kit {
namespace {

using qw::Vec2;
constexpr float kPi = std::numbers::pi_v<float>;

// Screen y grows downwards, so angles increase clockwise and -pi/2 points up. A negative radius
// gives the opposite point.
Vec2 polar(Vec2 c, float r, float a) { return {c.x + r * std::cos(a), c.y + r * std::sin(a)}; }

}  // namespace

std::uint8_t seven_segment_mask(char32_t c) {
  constexpr std::uint8_t masks[] = {0x40, 0x00, 0x40, 0x00, 0x00, 0x3F, 0x06, 0x5B,
                                    0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  // The table has one entry per character from "+" to "9", so this check must come before the
  // subtraction that forms the index. "-" has index 2.
  if (c < U'+' || c > U'9') return 0;
  return masks[c - U'+'];
}

void paint_toggle_switch(const qw::Painter& p, Vec2 c, bool up, bool pressed) {
  const float L = pressed ? 8.5f : 12.0f;
  // The signed reach of the lever: -12 when up, 12 when down, and 8.5 either way while pressed.
  const float s = up ? -L : L;
  p.circle_filled({c.x + 0.4f, c.y + 1.6f}, 10.2f, hex(0x00000072));
  paint_hex_nut(p, c, 10);
  p.circle_filled(c, 5.7f, hex(0x161513ff));
  p.line_segment(c, {c.x + 1, c.y + s + 2}, {7, hex(0x00000070)});
  const GradientStop lever[] = {
      {0, hex(0x615958ff)}, {0.36f, hex(0xfffbf2ff)}, {0.62f, hex(0x9c9288ff)}, {1, hex(0x302c2bff)}};
  // Centring on s / 2 with half height L / 2 makes the lever run from the pivot to its tip in both
  // positions. Up at rest, it spans c.y - 12 to c.y.
  paint_gradient_mesh(p, {{c.x - 3.5f, c.y + s / 2 - L / 2}, {c.x + 3.5f, c.y + s / 2 + L / 2}}, true, lever);
  p.circle_filled({c.x, c.y + s}, 4.3f, hex(0x454344ff));
  p.circle_filled({c.x - 0.5f, c.y + s - 0.8f}, 3.6f, hex(0xcdcfcdff));
  p.circle_filled({c.x - 1, c.y + s - 2}, 1.5f, hex(0xfff9efff));
}

void paint_slot(const qw::Painter& p, qw::Rect r, qw::Color32 c, bool active) {
  p.rect_filled(r.expand(1), 0, hex(0x101214ff));
  if (active) {
    // The glow goes from widest and faintest to narrowest and strongest, so the layers add up
    // towards the slot. It reaches 4 points outside r, where callers need to leave room.
    p.rect_filled(r.expand(4), 0, scaled(c, 0.07f));
    p.rect_filled(r.expand(2), 0, scaled(c, 0.17f));
    p.rect_filled(r.expand(1), 0, scaled(c, 0.32f));
    const GradientStop stops[] = {{0, mixed(c, 0.67f, qw::kWhite)}, {1, c}};
    paint_gradient_mesh(p, r, false, stops);
  } else {
    const GradientStop stops[] = {{0, hex(0x26282aff)}, {1, mixed(c, 0.79f, qw::kBlack)}};
    paint_gradient_mesh(p, r, false, stops);
  }
}

void paint_indicator_lamp(const qw::Painter& p, Vec2 c, float r, qw::Color32 colour, bool lit) {
  p.circle_filled({c.x, c.y + 0.75f}, r + 1.6f, hex(0x50505050));
  p.circle_filled(c, r + 1.3f, hex(0x141112ff));
  if (lit) {
    // Halos shrink as they brighten, and the largest has 3.6 times the lamp's radius: 21.6 points
    // for r = 6. The solid disc must follow them to keep its exact colour.
    for (auto [k, f] : {std::pair{3.6f, 0.05f}, {2.6f, 0.09f}, {1.77f, 0.27f}, {1.2f, 0.54f}})
      p.circle_filled(c, k * r, scaled(colour, f));
    p.circle_filled(c, r, colour);
    p.circle_filled({c.x - 0.09f * r, c.y - 0.14f * r}, 0.56f * r, mixed(colour, 0.78f, qw::kWhite));
  } else {
    p.circle_filled(c, r, mixed(hex(0x1b1819ff), 0.17f, colour));
  }
  p.circle_filled({c.x - 0.25f * r, c.y - 0.41f * r}, 0.24f * r, hex(0x96969696));
}

void paint_focus_outline(const qw::Painter& p, qw::Rect r, const qw::Response& response, qw::Color32 c) {
  // Keyboard focus is outlined only while the window itself has focus; otherwise a hovered control
  // still gets the small corner mark.
  if (response.has_focus && p.ctx().input().focused) {
    p.rect(r.expand(-1.5f), {}, qw::kTransparent, {2, c}, qw::StrokeKind::inside);
  } else if (response.hovered) {
    const qw::Color32 mark = scaled(c, 0.75f);
    p.line_segment({r.min.x + 3, r.max.y - 3}, {r.min.x + 3, r.max.y - 9}, {1.5f, mark});
    p.line_segment({r.min.x + 3, r.max.y - 3}, {r.min.x + 9, r.max.y - 3}, {1.5f, mark});
  }
}

void paint_plate(const qw::Painter& p, qw::Rect r) {
  p.rect_filled(r, 4, hex(0x0c111bff));
  p.rect(r, qw::CornerRadius::same(4), qw::kTransparent, {1, hex(0x303b4dff)}, qw::StrokeKind::outside);
}

void paint_screw(const qw::Painter& p, Vec2 c, float a) {
  p.circle_filled({c.x, c.y + 0.8f}, 4.6f, hex(0x08090aff));
  p.circle_filled(c, 4, hex(0x737477ff));
  p.circle_filled({c.x - 0.4f, c.y - 0.65f}, 3.4f, hex(0xb7babcff));
  p.circle_filled({c.x, c.y + 0.7f}, 2.9f, hex(0x747575ff));
  // The negative radius places the start of each stroke opposite its end, so two angles a quarter
  // turn apart make a centred cross.
  for (float phi : {a, a + kPi / 2}) p.line_segment(polar(c, -2.45f, phi), polar(c, 2.45f, phi), {1, hex(0x1c1f23ff)});
}

void paint_screen_bezel(const qw::Painter& p, qw::Rect r, qw::Color32 face) {
  // The pale lip is shifted down 1.5 and grown by 1.8, so it reaches 3.3 points below r. The dark
  // frame covers 2 of these, leaving a 1.3-point strip of light under the bottom edge.
  const qw::Rect lip{{r.min.x, r.min.y + 1.5f}, {r.max.x, r.max.y + 1.5f}};
  p.rect_filled(lip.expand(1.8f), 1, hex(0x64646464));
  p.rect_filled(r.expand(2), 1, hex(0x0d1013ff));
  p.rect_filled(r, 0, face);
  p.rect(r, {}, qw::kTransparent, {1, hex(0x00000092)}, qw::StrokeKind::inside);
}

float meter_position(float level, bool active) {
  // The floor of 0.00001 (-100 dB) keeps zero and negative levels out of the logarithm. An
  // inactive meter, NaN or infinity reads as -60 dB, which clamps to the left end.
  const float db = active && std::isfinite(level) ? 20 * std::log10(std::max(level, 0.00001f)) : -60.0f;
  // Two slopes meet at -12 dB in the middle of the scale: the lower half spans 24 dB and the upper
  // half 12. A level of 0.5 is about -6 dB and lands near 0.75.
  const float p = db < -12 ? (36 + db) / 48 : db / 24 + 1;
  return std::clamp(p, 0.0f, 1.0f);
}

void paint_level_meter(const qw::Painter& painter, qw::Rect rect, float level, bool active) {
  const Vec2 c = rect.center();
  const float W = std::min(rect.width(), 186.0f);
  const float H = std::min(rect.height(), 0.61f * rect.width());
  const qw::Rect R{{c.x - W / 2, c.y - H / 2}, {c.x + W / 2, c.y + H / 2}};
  paint_screen_bezel(painter, R, active ? hex(0xffefc1ff) : hex(0xbdb299ff));
  const GradientStop vertical[] = {
      {0, hex(0x0000004a)}, {0.28f, hex(0x00000000)}, {0.73f, hex(0x35353535)}, {1, hex(0x0000003e)}};
  paint_gradient_mesh(painter, R, false, vertical);
  const GradientStop across[] = {
      {0, hex(0x00000035)}, {0.14f, hex(0x00000000)}, {0.86f, hex(0x00000000)}, {1, hex(0x00000035)}};
  paint_gradient_mesh(painter, R, true, across);

  const float m = std::min(0.79f * W, 2.16f * H);
  const float s = std::min(0.28f * H, 0.17f * m);
  // Radius of the arc whose chord is m and whose height is s. For a 200 by 140 rectangle m is
  // about 147 and s about 25, giving a radius near 120.5. The floor of 1 prevents division by zero
  // on tiny meters.
  const float rho = m * m / (8 * std::max(s, 1.0f)) + s / 2;
  // The arc's centre is placed so that its top lies 0.3 H below the upper edge, whatever the
  // radius.
  const Vec2 P{R.center().x, R.min.y + rho + 0.3f * H};
  const float phi = std::asin(std::clamp(0.5f * m / rho, 0.0f, 1.0f));
  // Maps 0, 0.5 and 1 to the left end, straight up and the right end of the arc.
  auto angle = [&](float pos) { return (2 * pos - 1) * phi - kPi / 2; };
  const qw::Painter p = painter.with_clip_rect(R.expand(-1));
  const char* labels[] = {"\u221236", "\u221224", "\u221212", "\u22126", "0"};
  for (int i = 0; i <= 24; ++i) {
    const float th = angle(static_cast<float>(i) / 24);
    const Vec2 q = polar(P, rho, th);
    const bool major = i % 6 == 0;
    // Step 18 of 24 is position 0.75, which meter_position gives for -6 dB, so the warning colour
    // starts there.
    const qw::Color32 col = i < 18 ? hex(0x392d24ff) : hex(0xb33922ff);
    const float l = major ? 5.6f : 2.9f;
    p.line_segment(q, q - Vec2{std::cos(th), std::sin(th)} * l, {major ? 1.3f : 0.72f, col});
    if (i < 24) p.line_segment(q, polar(P, rho, angle(static_cast<float>(i + 1) / 24)), {i < 18 ? 1.0f : 2.1f, col});
    // Narrower scales drop labels before they crowd: all five from m = 77, only the ends and the
    // middle from 52, none below that.
    if (major && (m >= 77 || (m >= 52 && i % 12 == 0))) {
      const Vec2 lc = q + Vec2{std::cos(th), std::sin(th)} * (0.14f * H);
      paint_fitted_label(p, {{lc.x - 9.5f, lc.y - 6}, {lc.x + 9.5f, lc.y + 6}}, labels[i / 6],
                         {9, qw::FontFamily::proportional, {}, 400}, col);
    }
  }
  if (H >= 47 && m >= 77) {
    const Vec2 lc{R.center().x, R.center().y + 4};
    paint_fitted_label(p, {{lc.x - 18.5f, lc.y - 6.5f}, {lc.x + 18.5f, lc.y + 6.5f}}, "dBFS",
                       {9, qw::FontFamily::proportional, {}, 400}, hex(0x392d24ff));
  }
  const float th = angle(meter_position(level, active));
  const Vec2 T = polar(P, rho + 1, th);
  // The needle starts at the bottom edge and not at the arc's centre, so its tip has to be
  // computed on the arc for it to point at the right mark.
  const Vec2 B{R.center().x, R.max.y};
  p.line_segment(B, T + Vec2{2, 1.6f}, {1.8f, hex(0x0000003e)});
  p.line_segment(B, T, {1.5f, hex(0xb33922ff)});
  p.rect_filled({{B.x - 0.2f * m, B.y - 4}, {B.x + 0.2f * m, B.y + 4}}, 2, hex(0x392d24ff));
  p.circle_filled(B, 5, hex(0x242323ff));
  p.circle_filled({B.x - 0.6f, B.y - 2.4f}, 1.3f, hex(0xad9980ff));
}

void paint_seven_segment(const qw::Painter& p, Vec2 at, float d, char32_t ch, qw::Color32 c) {
  const std::uint8_t mask = seven_segment_mask(ch);
  constexpr Vec2 centres[] = {{0, -1}, {0.5f, -0.5f}, {0.5f, 0.5f}, {0, 1}, {-0.5f, 0.5f}, {-0.5f, -0.5f}, {0, 0}};
  for (int k = 0; k < 7; ++k) {
    const Vec2 u = centres[k];
    // The slant moves points right above the centre and left below it, by 0.06 d at the top and
    // bottom bars. Vertical segments use the same lean in D.
    const Vec2 C{at.x + (u.x - 0.06f * u.y) * d, at.y + u.y * d};
    const bool horizontal = k == 0 || k == 3 || k == 6;
    const Vec2 D = horizontal ? Vec2{d, 0} : Vec2{-0.06f * d, d};
    // Perpendicular to D and 0.08 of its length, this is half the segment's thickness. Stopping
    // the tips at 0.46 keeps a small gap between neighbouring segments.
    const Vec2 N{0.08f * D.y, -0.08f * D.x};
    std::vector<Vec2> hexagon{C - D * 0.46f, C - D * 0.38f + N, C + D * 0.38f + N,
                              C + D * 0.46f, C + D * 0.38f - N, C - D * 0.38f - N};
    if (mask >> k & 1) {
      p.line_segment(C - D * 0.35f, C + D * 0.35f, {0.4f * d, scaled(c, 0.13f)});
      p.polygon(std::move(hexagon), c, {});
    } else {
      p.polygon(std::move(hexagon), scaled(c, 0.09f), {});
    }
  }
  // The mask of "+" holds only the middle bar, the same as "-", so the upright is added here.
  if (ch == U'+') p.line_segment({at.x, at.y - 0.46f * d}, {at.x, at.y + 0.46f * d}, {0.15f * d, c});
}

void paint_tick_dial(const qw::Painter& p, qw::Rect rect, float D, float v, std::uint8_t k, const HardwareStyle& style,
                     bool fill) {
  const Vec2 c = rect.center();
  const float r = D / 2;
  const float R = r + 4.1f;
  // Every count is odd, so n / 2 is the exact middle tick and sits straight up.
  const int n = k == 3 || k == 6 ? 21 : D >= 34 ? 11 : 9;
  for (int i = 0; i < n; ++i) {
    const float t = static_cast<float>(i) / static_cast<float>(n - 1);
    // The sweep covers 270 degrees clockwise, from lower left over the top to lower right. The
    // pointer below uses the same formula, so it meets a tick whenever v equals that tick's t.
    const float th = (0.75f + 1.5f * t) * kPi;
    const Vec2 q = polar(c, R, th);
    const Vec2 dir{std::cos(th), std::sin(th)};
    const bool major = i == 0 || i == n - 1 || i == n / 2;
    const qw::Color32 col = scaled(style.label, major ? 0.96f : 0.68f);
    if (k == 1 || k == 5 || k == 8) {
      p.circle_filled(q, major ? 1.55f : 0.92f, col);
    } else if (k == 6) {
      // The comparison includes equality, so with fill on, the first tick is lit even at v = 0.
      p.line_segment(q - dir * 1.5f, q + dir * 1.5f,
                     {1.85f, fill && v >= t ? style.accent : scaled(style.label, 0.35f)});
    } else {
      const float half = major ? 2.3f : 1.25f;
      p.line_segment(q - dir * half, q + dir * half, {major ? 1.55f : 0.9f, col});
    }
  }
  const float pointer = (0.75f + 1.5f * v) * kPi;
  caps::paint_cap(p, c, r, k, {std::cos(pointer), std::sin(pointer)}, style.accent);
}

void paint_fader(const qw::Painter& p, qw::Rect rect, float L, float v, bool pad, const HardwareStyle& style) {
  const Vec2 c = rect.center();
  const float w = rect.width();
  const float yb = c.y + L / 2, yt = c.y - L / 2;
  for (int k = 0; k <= 12; ++k) {
    // Thirteen marks split the travel into twelve steps counted from the bottom, which puts mark 6
    // at the centre.
    const float y = yb - static_cast<float>(k) * L / 12;
    float half = 0.27f * w, bright = 0.27f;
    if (k == 6)
      half = 0.36f * w, bright = 0.85f;
    else if (k % 3 == 0)
      half = 0.36f * w, bright = 0.56f;
    half = std::min(half, 25.0f);
    p.line_segment({c.x - half, y}, {c.x + half, y}, {0.95f, scaled(style.label, bright)});
  }
  p.rect_filled({{c.x - 3.5f, yt - 1}, {c.x + 3.5f, yb + 1}}, 0, hex(0x3a3a3a3a));
  p.rect_filled({{c.x - 2.5f, yt}, {c.x + 2.5f, yb}}, 0, hex(0x101214ff));
  // Zero is at the bottom. With a centre at y = 205, a travel of 80 and v = 0.3, the handle sits
  // at 245 - 24 = 221. At either end it extends half its height past the travel.
  const float yc = yb - v * L;
  const Vec2 half = pad ? Vec2{12.5f, 6.5f} : Vec2{13.5f, 10.5f};
  const qw::Rect K{{c.x - half.x, yc - half.y}, {c.x + half.x, yc + half.y}};
  p.rect_filled(qw::Rect{K.min + Vec2{1, 2}, K.max + Vec2{1, 2}}.expand(1), 1, hex(0x0000006e));
  p.rect_filled(K.expand(0.8f), 0, hex(0x151619ff));
  if (pad) {
    const GradientStop stops[] = {{0, hex(0x676f74ff)}, {1, hex(0x262a30ff)}};
    paint_gradient_mesh(p, K, false, stops);
    paint_slot(p, {{K.min.x + 3, K.min.y + 5}, {K.max.x - 3, K.max.y - 5}}, style.accent, true);
  } else {
    const GradientStop stops[] = {
        {0, hex(0xfaf5e8ff)}, {0.36f, hex(0x9c9b98ff)}, {0.75f, hex(0xe0dfddff)}, {1, hex(0x787578ff)}};
    paint_gradient_mesh(p, K, false, stops);
    p.line_segment({K.min.x, yc}, {K.max.x, yc}, {2, style.lamp});
  }
}

float key_step(qw::Context& ctx) {
  qw::Modifiers held;
  for (const auto& e : ctx.input().events)
    if (const auto* k = std::get_if<qw::KeyEvent>(&e)) held = k->modifiers;
  // Leaves before anything is consumed, so shortcuts with these modifiers remain available to
  // other code.
  if (held.alt || held.ctrl || held.command) return 0;
  // Shift refines only the arrow keys. Page keys keep 0.05, and Home and End return a whole -1 or
  // 1, which reaches the end of a 0 to 1 range once the caller clamps.
  const float f = held.shift ? 0.002f : 0.01f;
  const std::pair<qw::Key, float> keys[] = {
      {qw::Key::arrow_up, f},    {qw::Key::arrow_right, f},    {qw::Key::arrow_down, -f}, {qw::Key::arrow_left, -f},
      {qw::Key::page_up, 0.05f}, {qw::Key::page_down, -0.05f}, {qw::Key::home, -1.0f},    {qw::Key::end, 1.0f}};
  qw::Modifiers only_shift;
  only_shift.shift = held.shift;
  for (auto [key, step] : keys)
    if (ctx.consume_key(only_shift, key)) return step;
  return 0;
}

float keyboard_adjust(qw::Ui& ui, const qw::Response& response) {
  qw::Context& ctx = ui.ctx();
  // Must come before key_step, or a control without focus would consume keys meant for the focused
  // one.
  if (!response.has_focus) return 0;
  const float step = key_step(ctx);
  // Without this, an arrow key could change the value and move the focus in the same frame.
  if (step != 0) ctx.cancel_focus_move();
  return step;
}

}  // namespace qz::ivask::studio_kit
