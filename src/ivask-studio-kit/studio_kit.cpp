/*
 * Blends and dims premultiplied 8-bit colours and turns gradient stops into one triangle mesh.
 * `mixed` works on the stored bytes, while `scaled` decodes the colour channels to linear light,
 * multiplies them and encodes them again through the two sRGB helpers. No state is kept between
 * calls; the mesh goes straight to the painter passed in.
 */
#include "ivask-studio-kit/studio_kit.hpp"

#include <algorithm>
#include <cmath>

namespace qz::ivask::studio_kit {
namespace {

float to_linear(std::uint8_t v) {
  const float c = static_cast<float>(v) / 255.0f;
  return c <= 0.04045f ? c / 12.92f : std::pow((c + 0.055f) / 1.055f, 2.4f);
}
std::uint8_t from_linear(float l) {
  // This clamp lets `scaled` take a k above 1: light beyond full encodes to 255.
  l = std::clamp(l, 0.0f, 1.0f);
  const float c = l <= 0.0031308f ? l * 12.92f : 1.055f * std::pow(l, 1.0f / 2.4f) - 0.055f;
  return static_cast<std::uint8_t>(std::clamp(std::round(c * 255.0f), 0.0f, 255.0f));
}

}  // namespace

qw::Color32 mixed(qw::Color32 c, float t, qw::Color32 d) {
  auto ch = [t](std::uint8_t a, std::uint8_t b) {
    // t is not limited to 0..1; a value outside extrapolates, and the clamp below keeps the byte
    // from wrapping.
    const float v = std::round(static_cast<float>(a) + (static_cast<float>(b) - static_cast<float>(a)) * t);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 255.0f));
  };
  return {ch(c.r, d.r), ch(c.g, d.g), ch(c.b, d.b), ch(c.a, d.a)};
}

qw::Color32 faded(qw::Color32 c, float k) { return Color::fade(c, k); }

qw::Color32 scaled(qw::Color32 c, float k) {
  // Alpha scales as stored, without the curve: #bcbcbcff at 0.5 gives colour channels of 137 but
  // an alpha of 128, which the return lifts to 137.
  const float a = std::clamp(std::round(static_cast<float>(c.a) * k), 0.0f, 255.0f);
  const qw::Color32 out{from_linear(to_linear(c.r) * k), from_linear(to_linear(c.g) * k),
                        from_linear(to_linear(c.b) * k), static_cast<std::uint8_t>(a)};
  // Scaling the colour channels in linear light leaves them above the
  // linearly scaled alpha, which premultiplied storage cannot hold (the
  // renderer would clamp them to grey): the alpha rises to the largest
  // channel, so over black the colour shows exactly as computed.
  return {out.r, out.g, out.b, std::max({out.a, out.r, out.g, out.b})};
}

void paint_gradient_mesh(const qw::Painter& painter, qw::Rect r, bool horizontal, std::span<const GradientStop> stops) {
  qw::MeshShape mesh;
  mesh.vertices.reserve(stops.size() * 2);
  for (std::size_t i = 0; i < stops.size(); ++i) {
    const float t = stops[i].position;
    const qw::Color32 c = stops[i].color;
    if (horizontal) {
      const float x = r.min.x + t * r.width();
      mesh.vertices.push_back({{x, r.min.y}, {}, c});
      mesh.vertices.push_back({{x, r.max.y}, {}, c});
    } else {
      const float y = r.min.y + t * r.height();
      mesh.vertices.push_back({{r.min.x, y}, {}, c});
      mesh.vertices.push_back({{r.max.x, y}, {}, c});
    }
    if (i > 0) {
      const auto k = static_cast<std::uint32_t>(i);
      // Stop k owns vertices 2k and 2k + 1, so k = 1 gives the triangles 0 1 2 and 2 1 3. A single
      // stop adds no triangle.
      mesh.indices.insert(mesh.indices.end(), {2 * k - 2, 2 * k - 1, 2 * k, 2 * k, 2 * k - 1, 2 * k + 1});
    }
  }
  painter.add(std::move(mesh));
}

}  // namespace qz::ivask::studio_kit
