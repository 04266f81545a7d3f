/*
 * Draws a guitar or bass with its strings running left to right, and turns a pointer into the note
 * it would play. layout fixes the geometry once per paint from the rect, the role and the score;
 * painting and hit_test both work from that result, so marks and presses agree. paint goes from
 * the body up through pickups, bridge and board, then settles touch.hit, then draws the strings
 * with their marks. Those marks come from the recent touch, the sounding events and, on guitar,
 * the current grip.
 */
#include <algorithm>
#include <array>
#include <cmath>

#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/stage/neck.hpp"

namespace qz::player_kit::neck {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace neck_look;

namespace {

// Open keys from the lowest string up. The index is the string number used throughout: it matches
// an event's lane and the string in an audition command.
constexpr std::array<std::uint8_t, 4> kBassTuning{28, 33, 38, 43};
constexpr std::array<std::uint8_t, 6> kGuitarTuning{40, 45, 50, 55, 59, 64};

Color32 lit_colour(bool bass) { return bass ? kLitBass : kLitGuitar; }

Rect moved(Rect r, Vec2 by) { return {r.min + by, r.max + by}; }

// Only a guitar with a score has a grip. Callers take an empty result as no grip marks and no
// strum.
std::optional<player::ScoreGrip> grip_of(const StageModel& m) {
  if (!m.score || m.role != player::kGuitarRole) return std::nullopt;
  return player::Timeline::entry_at(*m.score, m.beat_position);
}

// A flag of 0 means the string has no fret in the grip. That differs from a value of 0 with the
// flag set, which is an open string.
std::optional<std::uint8_t> grip_fret(const std::optional<player::ScoreGrip>& grip, std::size_t string) {
  if (!grip || string >= grip->strings.size() || grip->strings[string].flag == 0) return std::nullopt;
  return grip->strings[string].value;
}

}  // namespace

// Key 45 on a string tuned to 40 is fret 5. A key at or below the open one gives 0, where a plain
// subtraction could wrap round in the byte.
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
  // The extra 0.45 leaves about 0.73 of a pitch between the outer strings and the board's edges. A
  // guitar 200 high has a band of 136 and a pitch of about 21.1.
  n.pitch = band / (static_cast<float>(n.strings) + 0.45F);
  n.centre = (r.min.y + r.max.y) / 2 + 1;
  n.band_top = n.centre - band / 2;
  n.band_bottom = n.centre + band / 2;
  // The 30 to the left of the nut holds the open-string names and the mark for fret 0, which place
  // puts at nut - 15.
  n.nut = r.min.x + 30;
  n.end = r.min.x + 0.735F * r.width();
  // The neck is as long as the whole score needs, so it does not change while the score plays. A
  // highest fret of 7 still shows 12 frets, 15 shows 15 and 30 shows 24. The lane test also keeps
  // the index into n.open within the strings in use.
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

// String 0 is the lowest on the screen, since y grows downwards. With six strings, centre 100 and
// pitch 20, string 0 lies at 150 and string 5 at 50.
float NeckLayout::string_y(std::size_t i) const noexcept {
  return centre + ((static_cast<float>(strings) - 1) / 2 - static_cast<float>(i)) * pitch;
}

// Frets close up towards the body as on a real neck, where each octave halves the string. Dividing
// by span stretches the result so that fret 0 falls on nut and the last fret on end. With 24
// frets, fret 12 lies at 0.5 / 0.75, two thirds of the way.
float NeckLayout::fret_x(int k) const noexcept {
  const double span = 1.0 - std::exp2(-static_cast<double>(frets) / 12.0);
  return nut + static_cast<float>((1.0 - std::exp2(-k / 12.0)) * (end - nut) / span);
}

// A finger sits between two fret wires, so fret 3 is marked halfway between wires 2 and 3. Fret 0
// goes left of the nut.
float NeckLayout::place(int fret) const noexcept {
  return fret >= 1 ? (fret_x(fret - 1) + fret_x(fret)) / 2 : nut - 15;
}

// Gives nothing when the pointer is off the strings, or past the board on a guitar string that the
// grip leaves out.
std::optional<sync::AuditionCommand> hit_test(Rect r, const StageModel& m, const NeckLayout& n, Vec2 pointer) {
  std::optional<std::size_t> string;
  // Half a window is 0.51 of a pitch, so neighbours overlap slightly and no gap opens between
  // them. In the overlap the lower index wins, because the loop stops at the first match.
  for (std::size_t i = 0; i < n.strings && !string; ++i)
    if (std::abs(n.string_y(i) - pointer.y) <= 0.51F * n.pitch) string = i;
  if (!string) return std::nullopt;
  const bool bass = m.role == player::kBassRole;
  int fret = 0;
  // Past the end of the board the pointer plucks rather than frets. A bass string then plays the
  // fret it is sounding, or its open note, and a guitar string plays the fret of the current grip.
  // On the board, the fret is the first wire at or right of the pointer, so a point between wires
  // 2 and 3 gives 3 and one left of the nut gives 0.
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
  // Runs from 0.2 at the left edge to 1 at the right, so plucking near the bridge is louder. With
  // force 0.5 the velocity goes from 64 to 98.
  float across = 0.2F + 0.8F * (pointer.x - r.min.x) / r.width();
  across = std::isnan(across) ? 0.2F : std::clamp(across, 0.0F, 1.0F);  // a zero-width stage
  const long v = std::clamp(std::lround(42.0F * across + 28.0F + 56.0F * m.force), 1L, 127L);
  // A grip's fret is not limited to the drawn frets, so the sum is capped before it is narrowed to
  // a byte.
  const int key = std::min(n.open[*string] + fret, 127);
  return sync::AuditionCommand{static_cast<std::uint16_t>(bass ? 540 : 740), static_cast<std::uint8_t>(key),
                               static_cast<std::uint8_t>(*string), static_cast<std::uint8_t>(v)};
}

// The layers go from the offset shadow inwards, each covering the middle of the last. Every string
// gets a pair of poles, 5 to each side of the centre line, at the same y values the strings are
// drawn at.
void paint_bass_pickup(const qw::Painter& p, Rect r, std::span<const float> string_ys) {
  p.rect_filled(moved(r, {2, 5}).expand(3), 7, kBassPickupShadow);
  p.rect_filled(r.expand(1), 6, kBassPickupFrame);
  p.rect(r, qw::CornerRadius::same(5), qw::kTransparent, {1, kBassPickupBorder});
  const Rect face = r.expand(-3);
  sk::paint_gradient_mesh(p, face, true, kBassPickupFace);
  const float cx = face.center().x;
  for (const float y : string_ys)
    for (const float x : {cx - 5, cx + 5}) {
      p.circle_filled({x, y}, 4, kPoleWell);
      p.circle_filled({x, y}, 3.125F, kPoleRim);
      // Shifted up and to the left, so that more of the rim shows at the lower right and the pole
      // looks raised.
      p.circle_filled({x - 0.9F, y - 0.7F}, 2, kPoleHead);
    }
}

void paint_humbucker(const qw::Painter& p, Rect r, bool second, std::span<const float> string_ys) {
  p.rect_filled(moved(r.expand(3), {1.8F, 3}), 6, kHumbuckerShadow);
  p.rect_filled(r.expand(1.5F), 5, kHumbuckerFrame);
  p.rect(r, qw::CornerRadius::same(4), kHumbuckerCover, {1, kHumbuckerEdge});
  // The margin of 9 at top and bottom leaves room for the rows of bolts, whose centres lie 4.8 in
  // from the edges.
  const Rect cover{{r.min.x + 3.5F, r.min.y + 9}, {r.max.x - 3.5F, r.max.y - 9}};
  p.rect_filled(cover, 4, kHumbuckerOpening);
  const float cx = r.center().x;
  for (const float x : {r.min.x + 4, cx, r.max.x - 4})
    for (const float y : {r.min.y + 4.8F, r.max.y - 4.8F}) stage::paint_bolt(p, {x, y}, x == cx ? 2.65F : 1.7F);
  const float coil_w = cover.width() / 2 - 1.5F;
  const float coil_h = cover.height() - 3;
  const float l = std::clamp(0.245F * coil_w, 2.75F, 4.8F);
  for (const int side : {-1, 1}) {
    const float x = cover.center().x + static_cast<float>(side) * 0.244F * cover.width();
    const Rect coil{{x - coil_w / 2, cover.center().y - coil_h / 2}, {x + coil_w / 2, cover.center().y + coil_h / 2}};
    // Puts the chrome coil on the outer side of each pickup: the left coil on the first one, the
    // right coil on the second.
    const bool chrome = (side == 1) == second;
    p.rect(coil, qw::CornerRadius::same(3), chrome ? kCoilChrome : kCoilBlack,
           {1, chrome ? kCoilChromeEdge : kCoilBlackEdge});
    sk::paint_gradient_mesh(p, coil, true, kCoilSheen);
    for (const float y : string_ys) {
      // The coil can be shorter than the spread of the strings, so a screw that would fall outside
      // it is left out.
      if (y < coil.min.y || y > coil.max.y) continue;
      p.circle_filled({x, y}, l + 0.6F, kScrewShadow);
      if (chrome) {
        p.circle_filled({x, y}, l, kScrewRim);
        p.circle_filled({x - 0.3F, y - 0.7F}, 0.86F * l, kScrewFace);
        p.circle_filled({x - 0.5F, y - 1.1F}, 0.54F * l, kScrewGleam);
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
  // Six is the largest string count layout gives. The span covers only the strings in use, so the
  // pickups do not see the unused zeros of a bass.
  std::array<float, 6> ys_store{};
  for (std::size_t i = 0; i < n.strings; ++i) ys_store[i] = n.string_y(i);
  const std::span<const float> ys(ys_store.data(), n.strings);
  const float band_h = n.band_bottom - n.band_top;
  const float half = band_h / 2;

  sk::paint_gradient_mesh(p, r, false, kBackdrop);
  const float b = bass ? 0.143F : 0.123F;
  // The body starts to the left of the board's end, and the board is painted over it further down.
  // That overlap makes the neck seem to run into the body.
  const Rect body{{n.end - b * r.width(), r.min.y}, r.max};
  instrument_finish(p.with_clip_rect(body), body, bass ? 3 : 2);
  if (bass) {
    instrument_finish(p, {{n.end - 52, n.band_top - 25}, {r.max.x - 32, n.band_bottom + 25}}, 7);
    for (const float x : {n.end + 10, r.max.x - 58})
      for (const float y : {n.band_top + 9, n.band_bottom - 9}) stage::paint_bolt(p, {x, y}, 2.8F);
    // The limits keep the pickups recognisable on narrow and wide stages, while their positions
    // still spread over the space between board and bridge.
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
  p.rect_filled(bridge, 3, kBridgeBase);
  stage::paint_chrome_bar(p, {{xb - hb, n.centre - half - 1}, {xb + hb, n.centre + half + 1}}, true);
  if (!bass)
    p.rect_filled(Rect{{bridge.min.x + 4, bridge.min.y + 1}, {bridge.max.x - 4, bridge.max.y - 1}}, 1, kBridgePlate);
  for (std::size_t i = 0; i < n.strings; ++i) {
    // Guitar saddles are staggered in threes: strings 0 to 2 are shifted by -1.7, 0 and 1.7, and
    // strings 3 to 5 repeat that. Bass saddles stand in line.
    const float s = bass ? xb - 4 : xb - 4 + 1.7F * (static_cast<float>(i % 3) - 1);
    stage::paint_chrome_bar(p, {{s - 7.5F, ys[i] - 4}, {s + 7.5F, ys[i] + 4}}, false);
    stage::paint_bolt(p, {xb + 6, ys[i]}, 3.5F);
  }

  const Rect board{{n.nut, n.band_top}, {n.end, n.band_bottom}};
  p.rect_filled({{n.nut - 2, n.band_top}, {n.end + 6, n.band_bottom + 8}}, 1, kBoardShadow);
  p.rect_filled({{n.nut - 2, n.band_top - 2}, {n.end + 2, n.band_bottom + 2}}, 1, kBoardBinding);
  instrument_finish(p, board, bass ? 1 : 0);
  sk::paint_gradient_mesh(p, board, false, kBoardShade);
  sk::paint_gradient_mesh(p, {{n.nut - 3, n.band_top}, {n.nut + 2, n.band_bottom}}, true, kNut);
  const Color32 marker = bass ? kInlayBass : kInlayGuitar;
  for (int k = 1; k <= n.frets; ++k) {
    const float x = n.fret_x(k);
    p.line_segment({x + 1.6F, n.band_top}, {x + 1.6F, n.band_bottom}, {3, kFretShadow});
    stage::paint_chrome_bar(p, {{x - 1.65F, n.band_top}, {x + 1.65F, n.band_bottom}}, true);
    // The inlays repeat every octave: one dot at 3, 5, 7 and 9, and again at 15, 17, 19 and 21,
    // and two dots at 12 and 24.
    const int mod = k % 12;
    if (mod != 3 && mod != 5 && mod != 7 && mod != 9 && mod != 0) continue;
    const float mx = n.place(k);
    if (mod == 0) {
      p.circle_filled({mx, n.centre - band_h / 4}, 4.3F, marker);
      p.circle_filled({mx, n.centre + band_h / 4}, 4.3F, marker);
    } else {
      p.circle_filled({mx, n.centre}, 4.3F, marker);
    }
    // The number is dropped over the last 13 percent of the board, although the inlay itself is
    // still drawn there.
    if (mx < n.end - 0.13F * (n.end - n.nut))
      sk::paint_fitted_label(p, {{mx - 11, n.band_top - 12 - 7.5F}, {mx + 11, n.band_top - 12 + 7.5F}},
                             std::to_string(k), mono_font(10.5F), kFretNumber);
  }

  // Cleared on each paint, so a press does not linger after the pointer leaves. It has to be
  // settled before the string loop, which reads it.
  touch.hit.reset();
  if (touch.pointer) touch.hit = hit_test(r, m, n, *touch.pointer);

  const std::optional<player::ScoreGrip> grip = grip_of(m);
  const player::ScoreEvent* unfretted = bass ? m.sounding_unfretted() : nullptr;
  for (std::size_t i = 0; i < n.strings; ++i) {
    const float y = ys[i];
    // Strings get thinner as the index rises: a guitar goes from 2.2 down to a floor of 0.94, a
    // bass from 3.7 in steps of 0.5. On a small stage the bass strings are also held to 0.22 of
    // the pitch.
    const float g = bass ? std::min(0.22F * n.pitch, 3.7F - 0.5F * static_cast<float>(i))
                         : std::max(2.2F - 0.28F * static_cast<float>(i), 0.94F);
    std::optional<int> lit_fret;
    // The recent touch takes precedence over the score on its string. Requiring the key to reach
    // the open one keeps the fret from going negative.
    if (touch.last && touch.glow > 0 && touch.last->string == i && touch.last->key >= n.open[i])
      lit_fret = touch.last->key - n.open[i];
    else if (const player::ScoreEvent* e = m.sounding_on_string(static_cast<std::uint8_t>(i)); e && e->fretted != 0)
      lit_fret = fret_of(*e, n.open[i]);
    const bool string_hit = touch.hit && touch.hit->string == i;
    const float x_end = r.max.x - 20;
    p.rect_filled({{n.nut - 2, y - g / 2 + 0.61F * g + 1.8F}, {x_end, y + g / 2 + 0.61F * g + 1.8F}}, 1, kStringShadow);
    if (lit_fret || string_hit) p.line_segment({n.nut - 2, y}, {x_end, y}, {g + 6, sk::scaled(lit, 0.18F)});
    const Color32 colour = bass || i < 3 ? kWoundString : kPlainString;
    const std::array<ivask::GradientStop, 4> wire{
        {{0.0F, kStringShade}, {0.24F, kStringGleam}, {0.67F, colour}, {1.0F, kStringUnderside}}};
    sk::paint_gradient_mesh(p, {{n.nut - 2, y - g / 2}, {x_end, y + g / 2}}, false, wire);
    // Only thick strings get the slanted winding strokes. On a guitar those are strings 0 and 1,
    // with 2.2 and 1.92, while string 2 at 1.64 stays plain.
    if (g > 1.7F)
      for (float x = n.nut - 2; x < x_end; x += 1.93F)
        p.line_segment({x, y - 0.44F * g}, {x + 0.63F, y + 0.44F * g}, {0.48F, kWinding});
    sk::paint_fitted_label(p, {{n.nut - 27, y - (n.pitch - 1) / 2}, {n.nut - 3, y + (n.pitch - 1) / 2}},
                           stage::note_name(n.open[i]), mono_font(10.5F), kOpenNote);
    if (lit_fret) {
      const float a = std::clamp(0.34F * n.pitch, 4.0F, 10.0F);
      const Vec2 at{n.place(*lit_fret), y};
      p.circle_filled(at, 2.3F + a, kFretMarkWell);
      // A fretted note is a filled disc with its number. An open string is only a ring, left of
      // the nut.
      if (*lit_fret >= 1) {
        p.circle_filled(at, a, lit);
        sk::paint_fitted_label(p, {{at.x - 0.92F * a, at.y - a}, {at.x + 0.92F * a, at.y + a}},
                               std::to_string(*lit_fret), mono_font(a + 1), kFretMarkNumber);
      } else {
        p.circle_stroke(at, a, {2, lit});
      }
      stage::paint_glow_lamp(p, {r.max.x - 27, y}, 2.7F, lit);
    } else {
      // An event without a fret names no string, so each string that can reach the key gets a
      // mark. On a bass with 12 frets, key 45 is marked at fret 12 on string 1, 7 on string 2 and
      // 2 on string 3. String 0 would need fret 17 and is passed over.
      if (unfretted && unfretted->key >= n.open[i] && unfretted->key - n.open[i] <= n.frets) {
        const int d = unfretted->key - n.open[i];
        const float q = std::clamp(0.35F * n.pitch, 6.0F, 10.0F);
        const Vec2 at{n.place(d), y};
        if (d >= 1) {
          p.circle_filled(at, 1.2F + q, kMarkWell);
          // strip_octave returns a view into the temporary name, which lives until this whole call
          // ends. Storing the view in a variable first would leave it dangling.
          sk::paint_fitted_label(p, {{at.x - 0.95F * q, at.y - 0.825F * q}, {at.x + 0.95F * q, at.y + 0.825F * q}},
                                 stage::strip_octave(stage::note_name(unfretted->key)), mono_font(q + 1.5F), lit);
        }
        p.circle_stroke(at, q, {1.4F, lit});
      }
      // The grip is shown only on strings that are not lit, and in a weaker tint, so it reads as a
      // hint beside the sounding notes.
      if (const std::optional<std::uint8_t> f = grip_fret(grip, i)) {
        const float q = std::clamp(0.33F * n.pitch, 4.0F, 9.0F);
        const Vec2 at{n.place(*f), y};
        p.circle_filled(at, 0.7F + q, kMarkWell);
        p.circle_stroke(at, q, {1.4F, sk::faded(lit, 171.0F / 255.0F)});
        p.circle_filled(at, 2, sk::faded(lit, 115.0F / 255.0F));
      }
    }
    if (string_hit) {
      const float place = n.place(touch.hit->key - n.open[i]);
      const float bh = std::min(r.max.y - n.band_bottom - 3, 19.0F);
      const float cy = (n.band_bottom + r.max.y) / 2 + 1;
      // Keeps the box within the stage for an open string: its place is 15 from the left edge, but
      // the box is centred at 21. The white ring stays on the true place.
      const float cx = std::max(place, r.min.x + 21);
      const Rect box{{cx - 19.5F, cy - bh / 2}, {cx + 19.5F, cy + bh / 2}};
      p.rect_filled(box, 3, kNoteBox);
      sk::paint_fitted_label(p, box, stage::note_name(touch.hit->key), mono_font(12), lit);
      p.circle_stroke({place, y}, 8, {1.7F, qw::kWhite});
    }
  }
}

}  // namespace qz::player_kit::neck
