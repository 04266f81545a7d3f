/*
 * Computes instrument surfaces pixel by pixel and draws them as textures. build picks the image
 * size and one of three generators by variant: a plain grain, a round disc or a body with a shaped
 * edge, which borrows the grain for most of its colours. instrument_finish builds a variant when
 * the context's temporary memory has no handle for it, stores the handle there and stretches the
 * image over the given rect.
 */
#include <algorithm>
#include <cmath>

#include "player-kit/panel/palette.hpp"
#include "player-kit/panel/stage/stage.hpp"

namespace qz::player_kit {

using qw::Color32;

namespace finish {

using namespace finish_look;

namespace {

// The clamp comes before the cast because converting an out-of-range double to a byte is
// undefined. Alpha is set to 255, so a translucent input comes out opaque.
Color32 scale_rgb(Color32 c, double k) {
  auto ch = [k](std::uint8_t v) {
    return static_cast<std::uint8_t>(std::clamp(static_cast<double>(v) * k, 0.0, 255.0));
  };
  return {ch(c.r), ch(c.g), ch(c.b), 255};
}

// Mixes all four channels, alpha included: from 100 to 200 with t = 0.25 gives 125. A t outside 0
// to 1 overshoots and is held by the clamp.
Color32 blend(Color32 a, Color32 c, double t) {
  auto ch = [t](std::uint8_t from, std::uint8_t to) {
    const double v = std::round(from + (static_cast<double>(to) - from) * t);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 255.0));
  };
  return {ch(a.r, c.r), ch(a.g, c.g), ch(a.b, c.b), ch(a.a, c.a)};
}

Color32 texel(std::uint8_t variant, double x, double y, double n) {
  // w bends the rows so that the grain runs in waves. g is the grain phase, about nine cycles over
  // the image height, and r and t stay within -1 to 1, which keeps the shared brightness k between
  // about 0.7 and 1.1.
  const double w = 0.033 * std::sin(3.4 * x + 1.3 * y) + 0.009 * std::sin(10.8 * x + 11 * y);
  const double g = 58 * (y + w);
  const double r = std::sin(std::sin(0.86 * x + 2.2 * y) + g);
  const double t = std::sin(7.3 * r + 6.7 * g);
  double k = 0.9 + 0.055 * r + 0.075 * t + 0.13 * n;
  switch (variant) {
    case 0: return scale_rgb(kRosewood, k + 0.1 * std::sin(8 * x + 19 * g));
    case 1: return scale_rgb(kMaple, k + 0.04 * std::cos(4 * x + 39 * y));
    case 2: {
      const double s = std::sin(8 * std::sin(3 * x + 2.3 * y) + 89 * x + 8 * w);
      return scale_rgb(kSunburst, k + 0.15 * s + 0.08 * std::cos(2.9 * s));
    }
    default: return scale_rgb(kTeal, k + 0.08 * std::sin(12 * w + 88 * x));
  }
}

Color32 round_finish(std::uint8_t variant, double x, double y, double n) {
  const double y2 = 2 * y - 1;
  // Maps the unit square to -1 to 1 on both axes, so rho is 1 on the inscribed circle and the
  // corners turn transparent.
  const double rho = std::hypot(2 * x - 1, y2);
  if (rho > 1) return qw::kTransparent;
  if (variant == 6)
    return scale_rgb(kDrumHead,
                     0.94 - 0.11 * y2 + 0.1 * n - 0.065 * std::max(1 - 3 * rho, 0.0) - 0.31 * std::pow(rho, 14));
  // Doubling theta makes s repeat twice round the disc. The high power of its absolute value
  // leaves four narrow streaks, and the gleam below lands on the two where s is positive. q is 1
  // at the centre and 0 from rho 0.23 outwards, so it twists and brightens only the middle.
  const double theta = std::atan2(y2, 2 * x - 1);
  const double q = std::max(1 - (rho / 0.23) * (rho / 0.23), 0.0);
  const double s = std::cos(0.96 * q + 2 * theta + 0.89);
  const double k = 0.86 + 0.48 * std::pow(std::abs(s), 13) + 0.19 * s + 0.11 * std::sin(4.1 * theta + 0.4 * rho) +
                   0.07 * std::cos(462 * rho) + 0.07 * std::sin(80 * rho) + 0.12 * n + 0.18 * q - 0.12 * y2;
  Color32 c = scale_rgb(variant == 5 ? kCymbalBronze : kCrashBronze, k);
  if (s > 0.65) c = blend(c, kCymbalGleam, (s - 0.65) * 1.2);
  return c;
}

// Returns the x of the body's left edge at height yc, measured from the middle and growing
// downwards. In variant 2 only the lower half gets the bump: at yc = 0.346 the edge moves from
// 0.180 to 0.405.
double contour(std::uint8_t variant, double yc) {
  switch (variant) {
    case 2: {
      double c = 0.143 + 0.31 * yc * yc;
      if (yc > 0) c += 0.225 * std::exp(-std::pow(11 * (yc - 0.346), 2));
      return c;
    }
    case 3: {
      const double a = yc < 0 ? 0.265 : 0.174;
      const double m = std::abs(yc);
      return 0.225 + 0.17 * std::exp(-std::pow(14 * (m - 0.328), 2)) - a * std::exp(-std::pow(10 * (m - 0.538), 2));
    }
    default: return 0.06 + 0.019 * std::cos(10 * yc) + 0.12 * yc * yc;
  }
}

Color32 body_finish(std::uint8_t variant, double x, double y, double n) {
  const double yc = y - 0.5;
  const double c = contour(variant, yc);
  const double c1 = contour(variant, std::min(yc + 0.002, 0.5));
  // Dividing the horizontal gap by a term for the edge's slope approximates the distance square to
  // the edge, so the bands below keep an even width on slanting parts. Positive is inside.
  double e = (x - c) / std::sqrt(std::pow(2.45 * (c1 - c) / 0.002, 2) + 1);
  if (variant == 7) {
    // fmin takes the other operand when one is not a number.
    e = std::fmin(e, 0.05 * (1 - std::min(std::pow((x - 0.54) / 0.45, 8) + std::pow(yc / 0.51, 6), 3.0)));
    // Taking the smallest distance intersects the shapes: a pixel is inside only if it is inside
    // all of them.
    e = std::fmin(e, 0.39 * (0.421 - 0.055 * std::sin(6.1 * x - 0.74) - std::abs(yc)));
  }
  // The tests run from outside to inside and each relies on the ones before it. The shadow fades
  // in towards the edge: e = -0.008 gives alpha 95.
  if (e < -0.016) return qw::kTransparent;
  if (e < 0) return {0, 0, 0, static_cast<std::uint8_t>(std::clamp((e / 0.016 + 1) * 191, 0.0, 255.0))};
  if (e < 0.003) return kEdgeLine;
  if (e < 0.009) return variant == 3 ? kBassBinding : kBinding;
  if (e < 0.012) return kEdgeSeam;
  Color32 base;
  double b = 0.67;
  if (variant == 7) {
    const double v = 3.7 * std::cos(11 * y - 2 * x) + 2.8 * std::sin(16 * x + 5 * y);
    base = scale_rgb(
        kBurl,
        0.45 + 0.68 * std::max(std::sin(4 * v + 101 * y) + std::cos(5 * v + 68 * x - 14 * y) + n, 0.0) + 0.21 * n);
    b = 0.25;
  } else {
    base = texel(variant, x, y, n);
    if (variant == 2) {
      // Grows with the distance from the point x 0.64, yc 0. Squaring it keeps the middle close to
      // the base colour: m = 0.5 mixes in 23 percent of the rim, m = 1 mixes in 91.
      const double m = std::min(0.65 * std::abs(x - 0.64) + 1.6 * std::abs(yc), 1.0);
      base = blend(base, kSunburstRim, 0.91 * m * m);
    }
  }
  const double t = std::tanh(21 * (0.26 * x + y - 0.13));
  base = scale_rgb(base, 1.05 - 0.27 * y - b * std::pow(std::max(1 - 5.5 * e, 0.0), 2) - 0.06 * t);
  return blend(base, kBodyGloss,
               0.11 * std::exp(-std::pow(10 * (x - 0.37 - 0.3 * y), 2)) +
                   0.42 * std::exp(-std::pow(208 * (e - 0.018), 2)) + 0.15 * std::max(1 - std::abs(3 * t), 0.0));
}

}  // namespace

qw::ColorImage build(std::uint8_t variant) {
  const bool round = variant >= 4 && variant <= 6;
  qw::ColorImage image;
  image.width = round ? 256 : 720;
  image.height = round ? 256 : 192;
  image.pixels.reserve(static_cast<std::size_t>(image.width) * image.height);
  std::uint32_t t = 19;
  for (std::uint32_t row = 0; row < image.height; ++row) {
    for (std::uint32_t col = 0; col < image.width; ++col) {
      // Unsigned arithmetic wraps by definition, and the fixed start value makes every build of a
      // variant identical. The sequence runs on from row to row, so changing the loop order
      // changes the speckle. The upper 16 bits become n, from -0.5 to just under 0.5.
      t = t * 1664525U + 1013904223U;
      const double n = static_cast<double>(t >> 16U) / 65536.0 - 0.5;
      const double x = static_cast<double>(col) / image.width;
      const double y = static_cast<double>(row) / image.height;
      Color32 c;
      switch (variant) {
        case 4:
        case 5:
        case 6: c = round_finish(variant, x, y, n); break;
        case 2:
        case 3:
        case 7: c = body_finish(variant, x, y, n); break;
        default: c = texel(variant, x, y, n); break;
      }
      image.pixels.push_back(c);
    }
  }
  return image;
}

}  // namespace finish

void instrument_finish(const qw::Painter& p, qw::Rect rect, std::uint8_t variant) {
  qw::Context& ctx = p.ctx();
  const qw::Id key = qw::Id::make("zarvo-finish").with(std::uint64_t{variant});
  std::optional<qw::TextureHandle> texture =
      ctx.memory_read([&](const qw::Memory& m) { return m.get_temp<qw::TextureHandle>(key); });
  // Building costs a loop over up to 138,240 pixels, so it runs only when no handle is stored
  // under this variant's key.
  if (!texture) {
    texture = ctx.load_texture("Instrument finish", finish::build(variant));
    ctx.memory_write([&](qw::Memory& m) { m.insert_temp(key, *texture); });
  }
  p.image(texture->id(), rect, {{0, 0}, {1, 1}}, qw::kWhite);
}

}  // namespace qz::player_kit
