/*
 * Lays out eight round pieces from the stage rect, paints them and turns a pointer over a piece
 * into an audition command. Positions and radii are worked out from the rect on each paint, and
 * drawing and pointer test share them. Painting runs from back to front: backdrop, pulse, stands,
 * then the pieces in the order drum_kit returns them. The command leaves through touch.hit, while
 * touch.last, touch.glow and the model's sounding events decide which pieces glow.
 */
#include <algorithm>
#include <cmath>
#include <numbers>

#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/painters.hpp"
#include "ivask-studio-kit/typefaces.hpp"
#include "player-kit/panel/stage/stage.hpp"
#include "player-kit/panel/palette.hpp"

namespace qz::player_kit::stage {

namespace sk = ::qz::ivask::studio_kit;
using qw::Color32;
using qw::Rect;
using qw::Vec2;

using namespace drum_kit_look;

namespace {

constexpr std::uint8_t kBassDrum = 36, kHighTom = 50, kMiddleTom = 47, kFloorTom = 45, kSnare = 38, kHiHat = 42,
                       kCrash = 49, kRide = 51;

bool cymbal(std::uint8_t key) { return key == kHiHat || key == kCrash || key == kRide; }

// y grows downwards on the stage, so a rising angle turns clockwise on the screen.
Vec2 polar(Vec2 c, float r, float angle) { return {c.x + r * std::cos(angle), c.y + r * std::sin(angle)}; }

// The command a pointer at distance ratio `d` from a piece's centre plays.
sync::AuditionCommand piece_hit(const DrumPiece& piece, float d, float force) {
  // Falls from 1 at the centre to 0.2 at the rim. With force 0.5 the velocity is 28 + 28 + 42 = 98
  // in the middle and 64 at the edge.
  const float depth = std::clamp(1.0F - 0.8F * d, 0.0F, 1.0F);
  const auto velocity =
      static_cast<std::uint8_t>(std::clamp(std::lround(28.0F + 56.0F * force + 42.0F * depth), 1L, 127L));
  // One piece can answer with different keys by zone. The tests read piece.key, not the changing
  // key, so one replacement cannot set off another. A snare hit at d = 0.8 plays 37, at 0.5 it
  // plays 38.
  std::uint8_t key = piece.key;
  if (piece.key == kRide) key = d < 0.23F ? 53 : 51;
  if (piece.key == kHiHat) key = d > 0.58F ? 46 : 42;
  if (piece.key == kSnare) key = d > 0.79F ? 37 : 38;
  const std::uint16_t length = cymbal(piece.key) ? 1300 : 350;
  return {length, key, 0, velocity};
}

void lugs(const qw::Painter& p, const DrumPiece& d, int n) {
  const float r = d.radius;
  const Vec2 c{d.x, d.y};
  // With n = 8 the half step puts the first lug at 22.5 degrees and the others follow 45 degrees
  // apart. Each rod spans 0.892 to 1.024 of the radius, so its tip pokes out past the rim.
  for (int i = 0; i < n; ++i) {
    const float a = (static_cast<float>(i) + 0.5F) / static_cast<float>(n) * 2.0F * std::numbers::pi_v<float>;
    paint_rod(p, polar(c, 0.956F * r - 0.064F * r, a), polar(c, 0.956F * r + 0.068F * r, a),
              std::clamp(0.15F * r, 4.0F, 7.0F));
    paint_bolt(p, polar(c, 0.956F * r, a), std::clamp(0.07F * r, 2.1F, 3.8F));
  }
}

void paint_cymbal(const qw::Painter& p, const DrumPiece& d) {
  const float r = d.radius;
  const Vec2 c{d.x, d.y};
  p.circle_filled({c.x, c.y + 1.8F}, r, kCymbalShadow);
  // The finish is a square image that is transparent outside its disc, so the corners of this
  // square do not show.
  instrument_finish(p, {{c.x - r, c.y - r}, {c.x + r, c.y + r}}, d.key == kCrash ? 4 : 5);
  for (const float f : {0.22F, 0.24F, 0.81F, 0.88F, 0.97F}) p.circle_stroke(c, f * r, {0.65F, kCymbalGroove});
  p.circle_stroke(c, r - 0.6F, {0.82F, kCymbalEdge});
  p.circle_filled(c, 0.146F * r, kCymbalBell);
  paint_bolt(p, c, 4.7F);
  // The key number serves as an angle in radians, which gives each cymbal a tilt of its own that
  // stays the same on every paint.
  const float k = static_cast<float>(d.key);
  paint_rod(p, {c.x - 6 * std::cos(k), c.y - 6 * std::sin(k)}, {c.x + 6 * std::cos(k), c.y + 6 * std::sin(k)}, 2.8F);
  const std::string_view size = d.key == kCrash   ? "16\xE2\x80\xB3"
                                : d.key == kHiHat ? "14\xE2\x80\xB3"
                                                  : "20\xE2\x80\xB3";
  const Vec2 at{c.x, c.y + 0.58F * r};
  sk::paint_fitted_label(p, {{at.x - 0.575F * r, at.y - 0.19F * r}, {at.x + 0.575F * r, at.y + 0.19F * r}}, size,
                         {std::min(0.22F * r, 12.0F), qw::FontFamily::monospace, {}, 400}, kCymbalMark);
}

void paint_drum(const qw::Painter& p, const DrumPiece& d) {
  const float r = d.radius;
  const Vec2 c{d.x, d.y};
  for (const ShellLayer& l : kShell) p.circle_filled(c, l.share * r, l.colour);
  const float h = 0.835F * r;
  instrument_finish(p, {{c.x - h, c.y - h}, {c.x + h, c.y + h}}, 6);
  const qw::Stroke ring{0.65F, kHeadRing};
  // The snare keeps the drumhead finish as its surface and returns early. The other drums get a
  // disc of 0.84 r over it, just wider than the finish at 0.835 r.
  if (d.key == kSnare) {
    p.circle_stroke(c, 0.77F * r, ring);
    lugs(p, d, 8);
    return;
  }
  const bool bass = d.key == kBassDrum;
  p.circle_filled(c, 0.84F * r, bass ? kBassDrumHead : kTomHead);
  p.circle_stroke(c, 0.77F * r, ring);
  if (bass) {
    const Vec2 at{c.x, c.y - 0.1F * r};
    sk::paint_fitted_label(p, {{at.x - 0.56F * r, at.y - 0.21F * r}, {at.x + 0.56F * r, at.y + 0.21F * r}}, "ZARVO",
                           mono_font(0.24F * r), kBassDrumName);
    const Vec2 port{c.x + 0.35F * r, c.y + 0.41F * r};
    p.circle_filled(port, 0.15F * r, kPortHole);
    p.circle_stroke(port, 0.15F * r, {1.0F, kPortRing});
  }
  lugs(p, d, bass ? 10 : 6);
}

}  // namespace

// Caps the kit at 3.23 times its height: a rect of 1000 by 200 gives 646, one of 400 by 200 gives
// 400. std::min would hand a NaN width straight back, so that case falls back to the height.
float kit_width(Rect rect) noexcept {
  const float h = rect.height();
  const float w = rect.width();
  return std::isnan(w) ? 3.23F * h : std::min(w, 3.23F * h);
}

// The array order is the drawing order too: a later piece lies over an earlier one and wins the
// pointer where they overlap.
std::array<DrumPiece, 8> drum_kit(Rect rect) noexcept {
  const float h = rect.height();
  const float w = kit_width(rect);
  const float mid = (rect.min.x + rect.max.x) / 2;
  const float left = mid - w / 2;
  const float top = rect.min.y;
  // Radii follow the height until the width drops below about 2.88 heights, then shrink with the
  // width. At 400 by 200 s is 138.8, not 200.
  const float s = std::min(h, 0.347F * w);
  return {{{mid, top + 0.664F * h, 0.292F * s, kBassDrum},
           {left + 0.399F * w, top + 0.222F * h, 0.172F * s, kHighTom},
           {left + 0.579F * w, top + 0.215F * h, 0.186F * s, kMiddleTom},
           {left + 0.747F * w, top + 0.68F * h, 0.244F * s, kFloorTom},
           {left + 0.269F * w, top + 0.69F * h, 0.231F * s, kSnare},
           {left + 0.102F * w, top + 0.59F * h, 0.193F * s, kHiHat},
           {left + 0.186F * w, top + 0.255F * h, 0.226F * s, kCrash},
           {left + 0.873F * w, top + 0.345F * h, 0.286F * s, kRide}}};
}

void paint_drum_kit(const qw::Painter& p, Rect rect, const StageModel& model, StageTouch& touch) {
  sk::paint_gradient_mesh(p, rect, false, kBackdrop);
  ivask::texture::paint_rack_surface(kBackdropTexture, p, rect);
  p.rect_filled(rect, 0, kBackdropShade);

  pulse::show(p, rect, model, touch, kit_width(rect));

  const std::array<DrumPiece, 8> kit = drum_kit(rect);
  const float mid = (rect.min.x + rect.max.x) / 2;
  const float centre_y = (rect.min.y + rect.max.y) / 2;
  // The stands get a pass of their own, so no rod is drawn across a finished piece. Each base sits
  // 40 percent of the way from the piece to the middle: with mid 500, a piece at x 250 has its
  // base at 350.
  for (const DrumPiece& d : kit) {
    const Vec2 c{d.x, d.y};
    const Vec2 base{d.x + 0.4F * (mid - d.x), centre_y};
    paint_rod(p, base, c, 6);
    paint_bolt(p, base, 6);
    for (int j = 0; j < 3; ++j) {
      const Vec2 foot =
          polar(c, 1.22F * d.radius, static_cast<float>(j) * 2.0F * std::numbers::pi_v<float> / 3 + 0.43F);
      paint_rod(p, c, foot, 3);
      p.circle_filled(foot, 3, kSocket);
    }
  }

  const Color32 accent = with_alpha(model.accent, 255);
  for (const DrumPiece& d : kit) {
    const float r = d.radius;
    const Vec2 c{d.x, d.y};
    bool hit = false;
    if (touch.pointer) {
      // Distance in radii, so 1 is the rim for every size of piece and piece_hit can use fixed
      // zone limits.
      const float dist = std::hypot(touch.pointer->x - d.x, touch.pointer->y - d.y) / r;
      if (dist <= 1) {
        hit = true;
        touch.hit = piece_hit(d, dist, model.force);
      }
    }
    float g = 0;
    if (const player::ScoreEvent* e = model.sounding_drum(d)) g = static_cast<float>(e->velocity) / 127.0F;
    // The stronger of score and touch wins, so a fading touch does not dim a piece that the score
    // is sounding.
    if (touch.last && d.matches(touch.last->key)) g = std::max(g, touch.glow);
    const Color32 lamp = cymbal(d.key) ? kCymbalLamp : accent;
    // Three offset discs build a soft shadow: the nearer to the piece, the darker. They must come
    // before the piece, which covers their middle.
    for (const auto& [f, a] : {std::pair{0.23F, 49}, std::pair{0.16F, 79}, std::pair{0.1F, 144}})
      p.circle_filled({c.x + 0.1F * r, c.y + f * r}, 1.02F * r, Color32{0, 0, 0, static_cast<std::uint8_t>(a)});
    if (cymbal(d.key))
      paint_cymbal(p, d);
    else
      paint_drum(p, d);
    if (g > 0) {
      p.circle_filled(c, 0.83F * r, sk::scaled(lamp, 0.23F * g));
      p.circle_stroke(c, 0.86F * r, {2.3F, lamp});
      const Vec2 at{c.x + 0.28F * r, c.y - 0.19F * r};
      p.circle_stroke(at, (0.17F * g + 0.08F) * r, {1.2F, lamp});
      paint_glow_lamp(p, at, 2.9F, lamp);
    }
    // Drawn last for this piece, so the glow does not hide the pointer ring.
    if (hit) p.circle_stroke(c, 0.94F * r, {1.5F, qw::kWhite});
  }

  for (const float x : {rect.min.x + 7, rect.max.x - 7})
    for (const float y : {rect.min.y + 8, rect.max.y - 8}) paint_bolt(p, {x, y}, 3.5F);
}

}  // namespace qz::player_kit::stage
