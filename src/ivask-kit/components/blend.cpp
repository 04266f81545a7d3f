/*
 * Blends and scales 8-bit colours channel by channel and draws the thin light line at the top of a
 * panel. The arithmetic runs in float and returns to bytes through byte_of. The highlight first
 * undoes the premultiplication, because from_unmultiplied applies it again with the lower alpha.
 */
#include "ivask-kit/components/blend.hpp"

#include <algorithm>
#include <cmath>

namespace qz::ivask {
namespace {

// The clamp comes before the cast, since converting a float outside the byte range is undefined.
std::uint8_t byte_of(float v) { return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f)); }

}  // namespace

qw::Color32 Color::lerp(qw::Color32 a, qw::Color32 b, float t) {
  // std::clamp lets NaN through, so it has to be caught first.
  if (std::isnan(t)) return qw::kTransparent;
  t = std::clamp(t, 0.0f, 1.0f);
  auto ch = [t](std::uint8_t x, std::uint8_t y) {
    // Halfway from 0 to 255 is 127.5, which rounds to 128.
    return byte_of(std::round(static_cast<float>(x) * (1 - t) + static_cast<float>(y) * t));
  };
  const std::uint8_t r = ch(a.r, b.r), g = ch(a.g, b.g), bl = ch(a.b, b.b), al = ch(a.a, b.a);
  if (al == 0) return qw::kTransparent;
  if (al == 255) return {r, g, bl, 255};
  return qw::Color32::from_unmultiplied(r, g, bl, al);
}

qw::Color32 Color::mix(qw::Color32 p, qw::Color32 a, float x) {
  auto ch = [x](std::uint8_t pv, std::uint8_t av) {
    return byte_of(std::floor(static_cast<float>(av) * x + static_cast<float>(pv) * (1 - x) + 0.5f));
  };
  return {ch(p.r, a.r), ch(p.g, a.g), ch(p.b, a.b), ch(p.a, a.a)};
}

qw::Color32 Color::fade(qw::Color32 c, float k) {
  auto ch = [k](std::uint8_t v) { return byte_of(std::floor(static_cast<float>(v) * k + 0.5f)); };
  return {ch(c.r), ch(c.g), ch(c.b), ch(c.a)};
}

qw::Color32 Color::darken(qw::Color32 c, float k, std::uint8_t alpha) {
  auto ch = [k](std::uint8_t v) { return byte_of(std::floor(static_cast<float>(v) * k + 0.5f)); };
  return {ch(c.r), ch(c.g), ch(c.b), alpha};
}

qw::Color32 Color::unmultiply(qw::Color32 c) {
  // Alpha 0 would divide by zero, and at 255 the colour is already straight. Otherwise 100 at
  // alpha 128 becomes 199.
  if (c.a == 0 || c.a == 255) return c;
  const float k = 255.0f / static_cast<float>(c.a);
  auto ch = [k](std::uint8_t v) { return byte_of(std::floor(static_cast<float>(v) * k + 0.5f)); };
  return {ch(c.r), ch(c.g), ch(c.b), c.a};
}

void Panel::paint_top_highlight(const qw::Painter& painter, qw::Rect rect, CornerRadii radii, qw::Color32 color) {
  if (color.a == 0 || rect.width() <= 4 || rect.height() <= 3) return;
  const float x0 = rect.min.x + std::max(static_cast<float>(radii.nw), 2.0f);
  const float x1 = rect.max.x - std::max(static_cast<float>(radii.ne), 2.0f);
  // With square corners the line is inset 2 points at each end: a width of 6 leaves 2 and is
  // skipped, 7 leaves 3 and is drawn.
  if (x1 - x0 <= 2) return;
  const qw::Color32 straight = Color::unmultiply(color);
  // Full alpha gives 255 × 0.55 = 140.25, stored as 140.
  const auto alpha = static_cast<std::uint8_t>(std::round(static_cast<float>(color.a) * 0.55f));
  const qw::Color32 c = qw::Color32::from_unmultiplied(straight.r, straight.g, straight.b, alpha);
  painter.line_segment({x0, rect.min.y + 1}, {x1, rect.min.y + 1}, {1.0f, c});
}

}  // namespace qz::ivask
