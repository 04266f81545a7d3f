#pragma once

// Colour blends shared by the kit's displays, and the light top edge of a
// rounded panel. Colours are premultiplied 8-bit RGBA. UI thread for the
// painter; the blends are plain functions.

#include <cstdint>

#include "platform/window/geometry.hpp"
#include "platform/window/painter.hpp"

namespace qz::ivask {

namespace qw = ::qz::window;

// Corner radii in points: north-west, north-east, south-west, south-east.
struct CornerRadii {
  std::uint8_t nw = 0, ne = 0, sw = 0, se = 0;
  [[nodiscard]] static constexpr CornerRadii same(std::uint8_t r) { return {r, r, r, r}; }
  [[nodiscard]] constexpr qw::CornerRadius points() const { return {float(nw), float(ne), float(sw), float(se)}; }
};

// A colour at a position 0..1 across a gradient.
struct GradientStop {
  float position = 0;
  qw::Color32 color;
};

struct Color {
  // Per stored byte a·(1 − t) + b·t with t clamped to [0, 1], rounded;
  // a translucent result is taken as unmultiplied and premultiplied again.
  // A factor that is not a number gives the transparent colour.
  [[nodiscard]] static qw::Color32 lerp(qw::Color32 a, qw::Color32 b, float t);
  // Per channel (all four) a·x + p·(1 − x) + 0.5, truncated, at most 255.
  [[nodiscard]] static qw::Color32 mix(qw::Color32 p, qw::Color32 a, float x);
  // All four channels × k + 0.5, truncated and clamped: k of its opacity.
  [[nodiscard]] static qw::Color32 fade(qw::Color32 c, float k);
  // Red, green and blue × k + 0.5, truncated and clamped; alpha as given.
  [[nodiscard]] static qw::Color32 darken(qw::Color32 c, float k, std::uint8_t alpha);
  // Channels × 255 / alpha + 0.5, truncated and clamped (the colour's straight form).
  [[nodiscard]] static qw::Color32 unmultiply(qw::Color32 c);
};

struct Panel {
  // A 1-point line one point below the top edge, clear of the top corners,
  // at 55 % of the colour's alpha.
  static void paint_top_highlight(const qw::Painter& painter, qw::Rect rect, CornerRadii radii, qw::Color32 color);
};

}  // namespace qz::ivask
