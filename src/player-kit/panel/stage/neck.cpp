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

float NeckLayout::place(int fret) const noexcept { return fret >= 1 ? (fret_x(fret - 1) + fret_x(fret)) / 2 : nut - 15; }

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
  const float across = std::clamp(0.2F + 0.8F * (pointer.x - r.min.x) / r.width(), 0.0F, 1.0F);
  const long v = std::clamp(std::lround(42.0F * across + 28.0F + 56.0F * m.force), 1L, 127L);
  const int key = std::min(n.open[*string] + fret, 127);
  return sync::AuditionCommand{static_cast<std::uint16_t>(bass ? 540 : 740), static_cast<std::uint8_t>(key),
                               static_cast<std::uint8_t>(*string), static_cast<std::uint8_t>(v)};
}

void paint(const qw::Painter& p, Rect r, const StageModel& m, StageTouch& touch) {
  const NeckLayout n = layout(r, m);
  const bool bass = m.role == player::kBassRole;
  const Color32 lit = lit_colour(bass);
  static constexpr std::array<ivask::GradientStop, 2> kBack{{{0.0F, Color32::opaque(36, 32, 39)},
                                                            {1.0F, Color32::opaque(19, 24, 26)}}};
  sk::paint_gradient_mesh(p, r, false, kBack);
  const float b = bass ? 0.143F : 0.123F;
  const Rect body{{n.end - b * r.width(), r.min.y}, r.max};
  instrument_finish(p.with_clip_rect(body), body, bass ? 3 : 2);

  const float xb = r.max.x - 23;
  const float hb = bass ? 14.5F : 16.5F;
  const float half = (n.band_bottom - n.band_top) / 2;
  p.rect_filled({{xb - hb - 2, n.centre - half - 3}, {xb + hb + 2, n.centre + half + 3}}, 3, Color32::opaque(22, 20, 19));
  for (std::size_t i = 0; i < n.strings; ++i) stage::paint_bolt(p, {xb + 6, n.string_y(i)}, 3.5F);

  p.rect_filled({{n.nut - 2, n.band_top}, {n.end + 6, n.band_bottom + 8}}, 1, Color32{0, 0, 0, 172});
  p.rect_filled({{n.nut - 2, n.band_top - 2}, {n.end + 2, n.band_bottom + 2}}, 1, Color32::opaque(242, 212, 146));
  instrument_finish(p, {{n.nut, n.band_top}, {n.end, n.band_bottom}}, bass ? 1 : 0);
  p.rect_filled({{n.nut - 3, n.band_top}, {n.nut + 2, n.band_bottom}}, 0, Color32::opaque(236, 226, 200));
  const Color32 marker = bass ? Color32::opaque(55, 41, 34) : Color32::opaque(228, 217, 194);
  for (int k = 1; k <= n.frets; ++k) {
    const float x = n.fret_x(k);
    p.line_segment({x + 1.6F, n.band_top}, {x + 1.6F, n.band_bottom}, {3, Color32{0, 0, 0, 110}});
    p.rect_filled({{x - 1.65F, n.band_top}, {x + 1.65F, n.band_bottom}}, 0, Color32::opaque(190, 188, 178));
    const int mod = k % 12;
    if (mod == 3 || mod == 5 || mod == 7 || mod == 9 || mod == 0) {
      const float mx = n.place(k);
      if (mod == 0) {
        p.circle_filled({mx, n.centre - half / 2}, 4.3F, marker);
        p.circle_filled({mx, n.centre + half / 2}, 4.3F, marker);
      } else {
        p.circle_filled({mx, n.centre}, 4.3F, marker);
      }
    }
  }

  touch.hit.reset();
  if (touch.pointer) touch.hit = hit_test(r, m, n, *touch.pointer);

  const std::optional<player::ScoreGrip> grip = grip_of(m);
  for (std::size_t i = 0; i < n.strings; ++i) {
    const float y = n.string_y(i);
    const float g = bass ? std::min(0.22F * n.pitch, 3.7F - 0.5F * static_cast<float>(i))
                         : std::max(2.2F - 0.28F * static_cast<float>(i), 0.94F);
    std::optional<int> lit_fret;
    if (touch.last && touch.glow > 0 && touch.last->string == i && touch.last->key >= n.open[i])
      lit_fret = touch.last->key - n.open[i];
    else if (const player::ScoreEvent* e = m.sounding_on_string(static_cast<std::uint8_t>(i)); e && e->fretted != 0)
      lit_fret = fret_of(*e, n.open[i]);
    const bool string_hit = touch.hit && touch.hit->string == i;
    if (lit_fret || string_hit) p.line_segment({n.nut - 2, y}, {r.max.x - 20, y}, {g + 6, sk::scaled(lit, 0.18F)});
    const Color32 colour = bass || i < 3 ? Color32::opaque(184, 173, 146) : Color32::opaque(245, 223, 186);
    p.rect_filled({{n.nut - 2, y - g / 2}, {r.max.x - 20, y + g / 2}}, 0, colour);
    sk::paint_fitted_label(p, {{n.nut - 27, y - (n.pitch - 1) / 2}, {n.nut - 3, y + (n.pitch - 1) / 2}},
                           stage::note_name(n.open[i]), {10.5F, qw::FontFamily::monospace, {}, 400},
                           Color32::opaque(217, 206, 173));
    if (lit_fret) {
      const float a = std::clamp(0.34F * n.pitch, 4.0F, 10.0F);
      const Vec2 at{n.place(*lit_fret), y};
      p.circle_filled(at, 2.3F + a, Color32::opaque(21, 22, 21));
      if (*lit_fret >= 1) {
        p.circle_filled(at, a, lit);
        sk::paint_fitted_label(p, {{at.x - 0.92F * a, at.y - a}, {at.x + 0.92F * a, at.y + a}}, std::to_string(*lit_fret),
                               {a + 1, qw::FontFamily::monospace, {}, 400}, Color32::opaque(23, 20, 16));
      } else {
        p.circle_stroke(at, a, {2, lit});
      }
      stage::paint_glow_lamp(p, {r.max.x - 27, y}, 2.7F, lit);
    } else if (const std::optional<std::uint8_t> f = grip_fret(grip, i)) {
      const float q = std::clamp(0.33F * n.pitch, 4.0F, 9.0F);
      const Vec2 at{n.place(*f), y};
      p.circle_filled(at, 0.7F + q, Color32::opaque(25, 21, 20));
      p.circle_stroke(at, q, {1.4F, sk::faded(lit, 171.0F / 255.0F)});
      p.circle_filled(at, 2, sk::faded(lit, 115.0F / 255.0F));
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
