#include <algorithm>
#include <array>
#include <cmath>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/stage/neck.hpp"

namespace qz::player_kit::neck {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

namespace {

constexpr std::array<std::uint8_t, 4> kBassTuning{28, 33, 38, 43};
constexpr std::array<std::uint8_t, 6> kGuitarTuning{40, 45, 50, 55, 59, 64};

Color32 lit_colour(bool bass) { return bass ? Color32::opaque(89, 244, 206) : Color32::opaque(255, 187, 92); }

Rect moved(Rect r, Vec2 by) { return {r.min + by, r.max + by}; }

std::optional<player::ScoreGrip> grip_of(const StageModel& m) {
  if (!m.score || m.role != player::kGuitarRole) return std::nullopt;
  return player::Timeline::entry_at(*m.score, m.beat_position);
}

std::optional<std::uint8_t> grip_fret(const std::optional<player::ScoreGrip>& grip, std::size_t string) {
  if (!grip || string >= grip->strings.size() || grip->strings[string].flag == 0) return std::nullopt;
  return grip->strings[string].value;
}

}  // namespace

std::uint8_t fret_of(const player::ScoreEvent& e, std::uint8_t open_key) noexcept {
  return e.key > open_key ? static_cast<std::uint8_t>(e.key - open_key) : 0;
}

NeckLayout layout(Rect r, const StageModel& m) {
  NeckLayout n;
  const bool bass = m.role == player::kBassRole;
  n.strings = bass ? 4 : 6;
  for (std::size_t i = 0; i < n.strings; ++i) n.open[i] = bass ? kBassTuning[i] : kGuitarTuning[i];
  const float h = r.height();
  const float band = std::min((bass ? 0.62F : 0.68F) * h, 146.0F);
  n.pitch = band / (static_cast<float>(n.strings) + 0.45F);
  n.centre = (r.min.y + r.max.y) / 2 + 1;
  n.band_top = n.centre - band / 2;
  n.band_bottom = n.centre + band / 2;
  n.nut = r.min.x + 30;
  n.end = r.min.x + 0.735F * r.width();
  std::uint8_t highest = 0;
  bool any = false;
  if (m.score)
    for (const player::ScoreEvent& e : m.score->events)
      if (e.fretted != 0 && e.lane < n.strings) {
        any = true;
        highest = std::max(highest, fret_of(e, n.open[e.lane]));
      }
  n.frets = any ? std::clamp<std::uint8_t>(highest, 12, 24) : 12;
  return n;
}

float NeckLayout::string_y(std::size_t i) const noexcept {
  return centre + ((static_cast<float>(strings) - 1) / 2 - static_cast<float>(i)) * pitch;
}

float NeckLayout::fret_x(int k) const noexcept {
  const double span = 1.0 - std::exp2(-static_cast<double>(frets) / 12.0);
  return nut + static_cast<float>((1.0 - std::exp2(-k / 12.0)) * (end - nut) / span);
}

float NeckLayout::place(int fret) const noexcept {
  return fret >= 1 ? (fret_x(fret - 1) + fret_x(fret)) / 2 : nut - 15;
}

std::optional<sync::AuditionCommand> hit_test(Rect r, const StageModel& m, const NeckLayout& n, Vec2 pointer) {
  std::optional<std::size_t> string;
  for (std::size_t i = 0; i < n.strings && !string; ++i)
    if (std::abs(n.string_y(i) - pointer.y) <= 0.51F * n.pitch) string = i;
  if (!string) return std::nullopt;
  const bool bass = m.role == player::kBassRole;
  int fret = 0;
  if (pointer.x > n.end) {
    if (bass) {
      const player::ScoreEvent* e = m.sounding_on_string(static_cast<std::uint8_t>(*string));
      fret = e && e->fretted != 0 ? fret_of(*e, n.open[*string]) : 0;
    } else {
      const std::optional<std::uint8_t> f = grip_fret(grip_of(m), *string);
      if (!f) return std::nullopt;
      fret = *f;
    }
  } else {
    while (fret < n.frets && pointer.x > n.fret_x(fret)) ++fret;
  }
  float across = 0.2F + 0.8F * (pointer.x - r.min.x) / r.width();
  across = std::isnan(across) ? 0.2F : std::clamp(across, 0.0F, 1.0F);  // a zero-width stage
  const long v = std::clamp(std::lround(42.0F * across + 28.0F + 56.0F * m.force), 1L, 127L);
  const int key = std::min(n.open[*string] + fret, 127);
  return sync::AuditionCommand{static_cast<std::uint16_t>(bass ? 540 : 740), static_cast<std::uint8_t>(key),
                               static_cast<std::uint8_t>(*string), static_cast<std::uint8_t>(v)};
}

void paint_bass_pickup(const qw::Painter& p, Rect r, std::span<const float> string_ys) {
  p.rect_filled(moved(r, {2, 5}).expand(3), 7, Color32{0, 0, 0, 104});
  p.rect_filled(r.expand(1), 6, Color32::opaque(11, 12, 12));
  p.rect(r, qw::CornerRadius::same(5), qw::kTransparent, {1, Color32::opaque(110, 107, 97)});
  static constexpr std::array<ivask::GradientStop, 4> kFace{{{0.0F, Color32::opaque(41, 46, 48)},
                                                             {0.19F, Color32::opaque(67, 67, 65)},
                                                             {0.75F, Color32::opaque(30, 31, 33)},
                                                             {1.0F, Color32::opaque(11, 13, 13)}}};
  const Rect face = r.expand(-3);
  sk::paint_gradient_mesh(p, face, true, kFace);
  const float cx = face.center().x;
  for (const float y : string_ys)
    for (const float x : {cx - 5, cx + 5}) {
      p.circle_filled({x, y}, 4, Color32::opaque(13, 16, 18));
      p.circle_filled({x, y}, 3.125F, Color32::opaque(153, 148, 136));
      p.circle_filled({x - 0.9F, y - 0.7F}, 2, Color32::opaque(210, 203, 187));
    }
}

void paint_humbucker(const qw::Painter& p, Rect r, bool second, std::span<const float> string_ys) {
  p.rect_filled(moved(r.expand(3), {1.8F, 3}), 6, Color32{0, 0, 0, 123});
  p.rect_filled(r.expand(1.5F), 5, Color32::opaque(37, 30, 24));
  p.rect(r, qw::CornerRadius::same(4), Color32::opaque(232, 211, 165), {1, Color32::opaque(255, 248, 227)});
  const Rect cover{{r.min.x + 3.5F, r.min.y + 9}, {r.max.x - 3.5F, r.max.y - 9}};
  p.rect_filled(cover, 4, Color32::opaque(20, 17, 13));
  const float cx = r.center().x;
  for (const float x : {r.min.x + 4, cx, r.max.x - 4})
    for (const float y : {r.min.y + 4.8F, r.max.y - 4.8F}) stage::paint_bolt(p, {x, y}, x == cx ? 2.65F : 1.7F);
  const float coil_w = cover.width() / 2 - 1.5F;
  const float coil_h = cover.height() - 3;
  const float l = std::clamp(0.245F * coil_w, 2.75F, 4.8F);
  for (const int side : {-1, 1}) {
    const float x = cover.center().x + static_cast<float>(side) * 0.244F * cover.width();
    const Rect coil{{x - coil_w / 2, cover.center().y - coil_h / 2}, {x + coil_w / 2, cover.center().y + coil_h / 2}};
    const bool chrome = (side == 1) == second;
    p.rect(coil, qw::CornerRadius::same(3), chrome ? Color32::opaque(249, 228, 181) : Color32::opaque(40, 37, 34),
           {1, chrome ? Color32::opaque(184, 149, 110) : Color32::opaque(91, 84, 81)});
    static constexpr std::array<ivask::GradientStop, 3> kSheen{
        {{0.0F, Color32{58, 58, 58, 58}}, {0.45F, qw::kTransparent}, {1.0F, Color32{0, 0, 0, 95}}}};
    sk::paint_gradient_mesh(p, coil, true, kSheen);
    for (const float y : string_ys) {
      if (y < coil.min.y || y > coil.max.y) continue;
      p.circle_filled({x, y}, l + 0.6F, Color32{0, 0, 0, 173});
      if (chrome) {
        p.circle_filled({x, y}, l, Color32::opaque(107, 103, 97));
        p.circle_filled({x - 0.3F, y - 0.7F}, 0.86F * l, Color32::opaque(230, 228, 214));
        p.circle_filled({x - 0.5F, y - 1.1F}, 0.54F * l, Color32::opaque(255, 249, 228));
      } else {
        stage::paint_bolt(p, {x, y}, l);
      }
    }
  }
}

void paint(const qw::Painter& p, Rect r, const StageModel& m, StageTouch& touch) {
  const NeckLayout n = layout(r, m);
  const bool bass = m.role == player::kBassRole;
  const Color32 lit = lit_colour(bass);
  std::array<float, 6> ys_store{};
  for (std::size_t i = 0; i < n.strings; ++i) ys_store[i] = n.string_y(i);
  const std::span<const float> ys(ys_store.data(), n.strings);
  const float band_h = n.band_bottom - n.band_top;
  const float half = band_h / 2;

  static constexpr std::array<ivask::GradientStop, 2> kBack{
      {{0.0F, Color32::opaque(36, 32, 39)}, {1.0F, Color32::opaque(19, 24, 26)}}};
  sk::paint_gradient_mesh(p, r, false, kBack);
  const float b = bass ? 0.143F : 0.123F;
  const Rect body{{n.end - b * r.width(), r.min.y}, r.max};
  instrument_finish(p.with_clip_rect(body), body, bass ? 3 : 2);
  if (bass) {
    instrument_finish(p, {{n.end - 52, n.band_top - 25}, {r.max.x - 32, n.band_bottom + 25}}, 7);
    for (const float x : {n.end + 10, r.max.x - 58})
      for (const float y : {n.band_top + 9, n.band_bottom - 9}) stage::paint_bolt(p, {x, y}, 2.8F);
    const float pw = std::clamp(0.19F * (r.max.x - n.end + 20), 20.0F, 32.0F);
    for (const float f : {0.31F, 0.67F}) {
      const float x = n.end + f * (r.max.x - 32 - n.end);
      paint_bass_pickup(p, {{x - pw / 2, n.centre - half + 3}, {x + pw / 2, n.centre + half - 3}}, ys);
    }
  } else {
    const float pw = std::clamp(0.27F * (r.max.x - n.end - 44), 32.0F, 63.0F);
    const float ph = std::min(r.height() - 8, band_h + 26);
    for (const float f : {0.235F, 0.765F}) {
      const float x = n.end + f * (r.max.x - n.end - 44);
      paint_humbucker(p, {{x - pw / 2, n.centre - ph / 2}, {x + pw / 2, n.centre + ph / 2}}, f > 0.5F, ys);
    }
  }

  const float xb = r.max.x - 23;
  const float hb = bass ? 14.5F : 16.5F;
  const Rect bridge{{xb - hb - 2, n.centre - half - 3}, {xb + hb + 2, n.centre + half + 3}};
  p.rect_filled(bridge, 3, Color32::opaque(22, 20, 19));
  stage::paint_chrome_bar(p, {{xb - hb, n.centre - half - 1}, {xb + hb, n.centre + half + 1}}, true);
  if (!bass)
    p.rect_filled(Rect{{bridge.min.x + 4, bridge.min.y + 1}, {bridge.max.x - 4, bridge.max.y - 1}}, 1,
                  Color32::opaque(56, 48, 44));
  for (std::size_t i = 0; i < n.strings; ++i) {
    const float s = bass ? xb - 4 : xb - 4 + 1.7F * (static_cast<float>(i % 3) - 1);
    stage::paint_chrome_bar(p, {{s - 7.5F, ys[i] - 4}, {s + 7.5F, ys[i] + 4}}, false);
    stage::paint_bolt(p, {xb + 6, ys[i]}, 3.5F);
  }

  const Rect board{{n.nut, n.band_top}, {n.end, n.band_bottom}};
  p.rect_filled({{n.nut - 2, n.band_top}, {n.end + 6, n.band_bottom + 8}}, 1, Color32{0, 0, 0, 172});
  p.rect_filled({{n.nut - 2, n.band_top - 2}, {n.end + 2, n.band_bottom + 2}}, 1, Color32::opaque(242, 212, 146));
  instrument_finish(p, board, bass ? 1 : 0);
  static constexpr std::array<ivask::GradientStop, 3> kShade{
      {{0.0F, Color32{0, 0, 0, 92}}, {0.55F, qw::kTransparent}, {1.0F, Color32{0, 0, 0, 69}}}};
  sk::paint_gradient_mesh(p, board, false, kShade);
  static constexpr std::array<ivask::GradientStop, 3> kNut{{{0.0F, Color32::opaque(136, 119, 95)},
                                                            {0.65F, Color32::opaque(255, 246, 223)},
                                                            {1.0F, Color32::opaque(145, 123, 89)}}};
  sk::paint_gradient_mesh(p, {{n.nut - 3, n.band_top}, {n.nut + 2, n.band_bottom}}, true, kNut);
  const Color32 marker = bass ? Color32::opaque(55, 41, 34) : Color32::opaque(228, 217, 194);
  for (int k = 1; k <= n.frets; ++k) {
    const float x = n.fret_x(k);
    p.line_segment({x + 1.6F, n.band_top}, {x + 1.6F, n.band_bottom}, {3, Color32{0, 0, 0, 110}});
    stage::paint_chrome_bar(p, {{x - 1.65F, n.band_top}, {x + 1.65F, n.band_bottom}}, true);
    const int mod = k % 12;
    if (mod != 3 && mod != 5 && mod != 7 && mod != 9 && mod != 0) continue;
    const float mx = n.place(k);
    if (mod == 0) {
      p.circle_filled({mx, n.centre - band_h / 4}, 4.3F, marker);
      p.circle_filled({mx, n.centre + band_h / 4}, 4.3F, marker);
    } else {
      p.circle_filled({mx, n.centre}, 4.3F, marker);
    }
    if (mx < n.end - 0.13F * (n.end - n.nut))
      sk::paint_fitted_label(p, {{mx - 11, n.band_top - 12 - 7.5F}, {mx + 11, n.band_top - 12 + 7.5F}},
                             std::to_string(k), {10.5F, qw::FontFamily::monospace, {}, 400},
                             Color32::opaque(201, 193, 173));
  }

  touch.hit.reset();
  if (touch.pointer) touch.hit = hit_test(r, m, n, *touch.pointer);

  const std::optional<player::ScoreGrip> grip = grip_of(m);
  const player::ScoreEvent* unfretted = bass ? m.sounding_unfretted() : nullptr;
  for (std::size_t i = 0; i < n.strings; ++i) {
    const float y = ys[i];
    const float g = bass ? std::min(0.22F * n.pitch, 3.7F - 0.5F * static_cast<float>(i))
                         : std::max(2.2F - 0.28F * static_cast<float>(i), 0.94F);
    std::optional<int> lit_fret;
    if (touch.last && touch.glow > 0 && touch.last->string == i && touch.last->key >= n.open[i])
      lit_fret = touch.last->key - n.open[i];
    else if (const player::ScoreEvent* e = m.sounding_on_string(static_cast<std::uint8_t>(i)); e && e->fretted != 0)
      lit_fret = fret_of(*e, n.open[i]);
    const bool string_hit = touch.hit && touch.hit->string == i;
    const float x_end = r.max.x - 20;
    p.rect_filled({{n.nut - 2, y - g / 2 + 0.61F * g + 1.8F}, {x_end, y + g / 2 + 0.61F * g + 1.8F}}, 1,
                  Color32{0, 0, 0, 135});
    if (lit_fret || string_hit) p.line_segment({n.nut - 2, y}, {x_end, y}, {g + 6, sk::scaled(lit, 0.18F)});
    const Color32 colour = bass || i < 3 ? Color32::opaque(184, 173, 146) : Color32::opaque(245, 223, 186);
    const std::array<ivask::GradientStop, 4> wire{{{0.0F, Color32::opaque(57, 55, 48)},
                                                   {0.24F, Color32::opaque(255, 252, 235)},
                                                   {0.67F, colour},
                                                   {1.0F, Color32::opaque(85, 77, 59)}}};
    sk::paint_gradient_mesh(p, {{n.nut - 2, y - g / 2}, {x_end, y + g / 2}}, false, wire);
    if (g > 1.7F)
      for (float x = n.nut - 2; x < x_end; x += 1.93F)
        p.line_segment({x, y - 0.44F * g}, {x + 0.63F, y + 0.44F * g}, {0.48F, Color32{0, 0, 0, 83}});
    sk::paint_fitted_label(p, {{n.nut - 27, y - (n.pitch - 1) / 2}, {n.nut - 3, y + (n.pitch - 1) / 2}},
                           stage::note_name(n.open[i]), {10.5F, qw::FontFamily::monospace, {}, 400},
                           Color32::opaque(217, 206, 173));
    if (lit_fret) {
      const float a = std::clamp(0.34F * n.pitch, 4.0F, 10.0F);
      const Vec2 at{n.place(*lit_fret), y};
      p.circle_filled(at, 2.3F + a, Color32::opaque(21, 22, 21));
      if (*lit_fret >= 1) {
        p.circle_filled(at, a, lit);
        sk::paint_fitted_label(p, {{at.x - 0.92F * a, at.y - a}, {at.x + 0.92F * a, at.y + a}},
                               std::to_string(*lit_fret), {a + 1, qw::FontFamily::monospace, {}, 400},
                               Color32::opaque(23, 20, 16));
      } else {
        p.circle_stroke(at, a, {2, lit});
      }
      stage::paint_glow_lamp(p, {r.max.x - 27, y}, 2.7F, lit);
    } else {
      if (unfretted && unfretted->key >= n.open[i] && unfretted->key - n.open[i] <= n.frets) {
        const int d = unfretted->key - n.open[i];
        const float q = std::clamp(0.35F * n.pitch, 6.0F, 10.0F);
        const Vec2 at{n.place(d), y};
        if (d >= 1) {
          p.circle_filled(at, 1.2F + q, Color32::opaque(25, 21, 20));
          sk::paint_fitted_label(p, {{at.x - 0.95F * q, at.y - 0.825F * q}, {at.x + 0.95F * q, at.y + 0.825F * q}},
                                 stage::strip_octave(stage::note_name(unfretted->key)),
                                 {q + 1.5F, qw::FontFamily::monospace, {}, 400}, lit);
        }
        p.circle_stroke(at, q, {1.4F, lit});
      }
      if (const std::optional<std::uint8_t> f = grip_fret(grip, i)) {
        const float q = std::clamp(0.33F * n.pitch, 4.0F, 9.0F);
        const Vec2 at{n.place(*f), y};
        p.circle_filled(at, 0.7F + q, Color32::opaque(25, 21, 20));
        p.circle_stroke(at, q, {1.4F, sk::faded(lit, 171.0F / 255.0F)});
        p.circle_filled(at, 2, sk::faded(lit, 115.0F / 255.0F));
      }
    }
    if (string_hit) {
      const float place = n.place(touch.hit->key - n.open[i]);
      const float bh = std::min(r.max.y - n.band_bottom - 3, 19.0F);
      const float cy = (n.band_bottom + r.max.y) / 2 + 1;
      const float cx = std::max(place, r.min.x + 21);
      const Rect box{{cx - 19.5F, cy - bh / 2}, {cx + 19.5F, cy + bh / 2}};
      p.rect_filled(box, 3, Color32::opaque(16, 15, 16));
      sk::paint_fitted_label(p, box, stage::note_name(touch.hit->key), {12, qw::FontFamily::monospace, {}, 400}, lit);
      p.circle_stroke({place, y}, 8, {1.7F, qw::kWhite});
    }
  }
}

}  // namespace qz::player_kit::neck
