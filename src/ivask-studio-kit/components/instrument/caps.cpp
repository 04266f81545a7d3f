/*
 * Computes knob cap images pixel by pixel and paints a finished knob from them. The style number
 * picks a row of the parameter table, and the image builder sorts pixels by distance from the
 * centre into rings, each with its own shading formula. Painting goes from back to front: shadow
 * discs, a dark base disc, the cap image at a level suited to its size, and last the pointer,
 * which is drawn live because it turns.
 */
#include "ivask-studio-kit/components/instrument/caps.hpp"

#include <algorithm>
#include <cmath>

#include "ivask-kit/primitives/print.hpp"
#include "ivask-studio-kit/components/instrument/texture.hpp"
#include "ivask-studio-kit/studio_kit.hpp"

namespace qz::ivask::caps {
namespace {

using qw::Vec2;
using studio_kit::hex;

constexpr qw::Color32 kDarkRim = hex(0x202123ff);

// A rim of colour K takes the face colour.
constexpr CapParameters cap(float f, int e, std::uint32_t face, std::uint32_t rim, bool machined, bool sheen, float k) {
  // A rim of 0 is the marker for "same as face".
  return {f, e, hex(face), rim == 0 ? hex(face) : hex(rim), machined, sheen, k};
}

// A row's position is its style number. The test for style 9 and the pointer switch use the same
// numbers, so moving a row would pair a cap with another cap's pointer.
constexpr std::array<CapParameters, kCapStyles> kCaps{{
    cap(0.74f, 29, 0x232426ff, 0x202123ff, false, true, -0.065f),
    cap(0.89f, 29, 0x232426ff, 0x202123ff, false, true, -0.065f),
    cap(0.62f, 11, 0xf4e0aeff, 0x202123ff, false, false, -0.12f),
    cap(0.82f, 52, 0xecbd74ff, 0x202123ff, true, false, -0.12f),
    cap(0.82f, 52, 0xc7cbd0ff, 0, true, false, -0.12f),
    cap(0.74f, 29, 0xffedd1ff, 0, false, false, -0.12f),
    cap(0.74f, 52, 0x384150ff, 0x202123ff, true, true, -0.065f),
    cap(0.62f, 52, 0xb2b6b5ff, 0x202123ff, true, false, -0.12f),
    cap(0.89f, 52, 0xdc5133ff, 0, false, false, -0.12f),
    cap(0.89f, 0, 0xbfc4c5ff, 0xadb3b6ff, true, false, -0.12f),
    cap(0.89f, 11, 0x232426ff, 0x202123ff, false, true, -0.065f),
    cap(0.77f, 15, 0x257e74ff, 0, false, true, -0.065f),
    cap(0.77f, 15, 0x852c46ff, 0, false, true, -0.065f),
    cap(0.89f, 52, 0xed9b27ff, 0, false, false, -0.12f),
    cap(0.68f, 21, 0xeee2dcff, 0, false, false, -0.12f),
    cap(0.68f, 52, 0xcd8d65ff, 0x202123ff, true, false, -0.12f),
}};
static_assert(kCaps[0].rim == kDarkRim);

float pow_int(float v, int n) {
  float r = 1;
  for (int i = 0; i < n; ++i) r *= v;
  return r;
}

}  // namespace

// The remainder keeps the index inside the table: style 16 gives row 0.
const CapParameters& parameters(std::uint8_t style) { return kCaps[style % kCapStyles]; }

qw::ColorImage build_cap_texture(std::uint8_t style) {
  const CapParameters& p = parameters(style);
  const bool nine = style == 9;
  qw::ColorImage img{kCapImageSize, kCapImageSize,
                     std::vector<qw::Color32>(std::size_t{kCapImageSize} * kCapImageSize)};
  constexpr float half = static_cast<float>(kCapImageSize) / 2;
  for (std::uint32_t j = 0; j < kCapImageSize; ++j) {
    for (std::uint32_t i = 0; i < kCapImageSize; ++i) {
      // Samples pixel centres in a square from -1 to 1. Pixel 0 lands at 0.5 / 68 - 1 = -0.993 and
      // pixel 135 at 0.993, so the cap is symmetric.
      const float X = (static_cast<float>(i) + 0.5f) / half - 1;
      const float Y = (static_cast<float>(j) + 0.5f) / half - 1;
      const float d = std::hypot(X, Y);
      const float phi = std::atan2(Y, X);
      const float ridge = std::cos(static_cast<float>(p.ridges) * phi);
      // The outline waves with the ridges: between 0.922 and 0.998 for 11 ridges, between 0.973
      // and 0.997 for other counts. With 0 ridges the cosine is constantly 1, which gives a plain
      // circle of 0.997.
      const float edge = p.ridges == 11 ? 0.038f * ridge + 0.96f : 0.012f * ridge + 0.985f;
      if (d >= edge) continue;
      // Y grows downwards, so light from above needs the minus sign: the top edge gets 0.9, the
      // left edge 0.42, and the opposite sides the same amounts negative.
      const float L = -0.42f * X - 0.9f * Y;
      const float c1 = std::cos(phi + 0.7f), c2 = std::cos(phi - 0.9f);
      // The high even power leaves two narrow streaks on opposite sides, at phi = -0.7 and half a
      // turn away. At 60 degrees off, 0.5 to the 12th is already about 0.0002.
      const float N = pow_int(c1, 12);
      float v = 0;
      qw::Color32 base = p.face;
      // Rings are tested from the outside in and the first match wins. They can overlap: in a
      // valley of an 11-ridge edge this band starts at 0.887, inside the 0.89 face radius of style
      // 10.
      if (d > edge - 0.035f) {
        v = 0.48f * L - 0.2f;
        base = p.rim;
      } else if (nine && d >= 0.89f && d < 0.93f) {
        v = -0.7f;
        base = p.rim;
      } else if (d > p.face_radius) {
        v = 0.19f * ridge + 0.44f * L + 0.11f * N - 0.2f;
        base = p.rim;
      } else if (d > p.face_radius - 0.045f) {
        v = 0.65f * L + 0.07f;
      } else if (p.machined) {
        float w = 0;
        if (nine)
          w = -0.26f * std::sin(4 * phi + 0.35f) + 0.46f * N + 0.11f;
        else if (p.soft_sheen)
          w = 0.18f * N + 0.09f * pow_int(c2, 6) - 0.19f;
        else
          w = 0.49f * N + 0.19f * pow_int(c2, 6) - 0.19f;
        // The cosine draws fine concentric turning marks, one every 2π / 95 = 0.066 of the radius,
        // about 4.5 pixels.
        v = 0.037f * std::cos(95 * d) + 0.13f * L + w;
      } else {
        // Brightens slightly towards the middle. At the centre a tone of -0.12 leaves -0.01,
        // almost the plain face colour.
        v = 0.15f * L + 0.11f * (1 - d) + p.face_tone;
      }
      // The sign of v chooses white or black and its size the amount, limited to 1: -0.2 asks for
      // 0.2 of black.
      const float amount = std::min(std::abs(v), 1.0f);
      img.pixels[std::size_t{j} * kCapImageSize + i] =
          studio_kit::mixed(base, amount, v >= 0 ? qw::kWhite : qw::kBlack);
    }
  }
  return img;
}

void paint_cap(const qw::Painter& painter, Vec2 c, float r, std::uint8_t style, Vec2 dir, qw::Color32 accent) {
  auto print = texture::paint_knob_cap(painter, "cap", style);
  struct Shadow {
    float h, m;
    std::uint8_t a;
  };
  // Widest and faintest first, so the discs add up to a soft edge. For r = 20 they go from radius
  // 23.6, 4.8 below the centre, to radius 20, 2 below.
  for (Shadow s :
       {Shadow{0.24f, 1.18f, 0x19}, Shadow{0.2f, 1.11f, 0x24}, Shadow{0.15f, 1.045f, 0x46}, Shadow{0.1f, 1.0f, 0xa5}})
    painter.circle_filled({c.x + 0.055f * r, c.y + s.h * r}, s.m * r, {0, 0, 0, s.a});
  painter.circle_filled({c.x, c.y + 0.09f * r}, 0.99f * r, hex(0x121111ff));
  // Passes image pixels per unit of drawn size: r = 17 gives 136 / 34 = 4. The radius must be
  // above zero, as it divides here.
  const qw::TextureId tex =
      PrintImage::level_texture(*print, painter.ctx(), static_cast<float>(kCapImageSize) / (2 * r));
  painter.image(tex, {{c.x - r, c.y - r}, {c.x + r, c.y + r}}, {{0, 0}, {1, 1}}, qw::kWhite);
  if (dir.x == 0 && dir.y == 0) return;
  const Vec2 U = dir * r;
  // P is U turned by a quarter and equally long, so lengths along and across the pointer are both
  // in cap radii. For direction (0, -1) and r = 20, at(0.5) lies 10 above the centre.
  const Vec2 P{U.y, -U.x};
  auto at = [&](float t) { return c + U * t; };
  auto line = [&](float t0, float t1, float w, qw::Color32 col) { painter.line_segment(at(t0), at(t1), {w, col}); };
  // Scales with the knob within limits: r = 20 gives 2.6, r = 10 is raised to 1.7 and r = 40 held
  // at 3.6.
  const float width = std::clamp(0.13f * r, 1.7f, 3.6f);
  switch (style) {
    case 0:
    case 1:
    case 8: line(0.28f, 0.87f, width, hex(0xfff5dbff)); break;
    case 3:
    case 4:
    case 5: line(0.28f, 0.87f, width, hex(0x181616ff)); break;
    case 7:
      line(0.12f, 0.58f, width, hex(0x181616ff));
      line(0.65f, 1.0f, 1.8f, hex(0xfff8deff));
      break;
    case 2:
      painter.polygon({at(0.48f) + P * 0.16f, at(1.12f), at(0.48f) - P * 0.16f}, hex(0xfbedcfff),
                      {0.85f, hex(0x211c14ff)});
      line(0.1f, 0.85f, 1.8f, hex(0x382e22ff));
      break;
    case 6:
      painter.circle_filled(at(0.61f), 0.119f * r, hex(0x141719ff));
      // Style 6 is the only one that shows the caller's accent, as a dot inside a darker ring.
      painter.circle_filled(at(0.61f), 0.08f * r, accent);
      break;
    // This style has no pointer, whatever the direction.
    case 9: break;
    case 10:
      // The blade runs from 1.08 to -1.07 radii, so it sticks out past the cap at both ends.
      painter.polygon({at(1.08f) - P * 0.095f, at(1.08f) + P * 0.095f, at(-0.5f) + P * 0.32f, at(-1.07f) + P * 0.26f,
                       at(-1.07f) - P * 0.26f, at(-0.5f) - P * 0.32f},
                      hex(0x171719ff), {1.0f, hex(0x070606ff)});
      painter.line_segment(at(0.98f) - P * 0.07f, at(-0.58f) - P * 0.27f, {1.4f, hex(0x545358ff)});
      line(0.13f, 1.02f, 2.5f, hex(0xffedd2ff));
      break;
    case 11:
    case 12:
    case 14: {
      const qw::Color32 col = style == 14 ? hex(0x28262aff) : hex(0xfff3e0ff);
      line(0.44f, 0.97f, std::max(0.15f * r, 1.6f), col);
      painter.circle_filled(at(0.25f), 0.087f * r, col);
      break;
    }
    default:  // 13 and 15
      line(-0.14f, 0.66f, 1.8f, hex(0x2b130dff));
      painter.circle_filled(at(0.8f), 0.11f * r, hex(0x2b130dff));
      break;
  }
}

}  // namespace qz::ivask::caps
