/*
 * Builds grain images and rack hardware, and adds them to a frame's painter. A grain goes from
 * seeded noise to pixels, then into a shared print image held in the context's memory, and finally
 * onto a rectangle as a tiled mesh. The face painter lays that mesh between a flat colour and a
 * translucent gradient, while the cap lookup uses the same cache with keys of its own. The
 * remaining painters only stack shapes, so the order of their calls decides what stays visible.
 */
#include "ivask-studio-kit/components/instrument/texture.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "ivask-studio-kit/components/instrument/caps.hpp"
#include "ivask-studio-kit/studio_kit.hpp"

namespace qz::ivask {
namespace {

using studio_kit::hex;

// A miss comes back as a null pointer, which callers take as the signal to build the image and
// store it.
std::shared_ptr<PrintImage> cached(qw::Context& ctx, qw::Id key) {
  return ctx.memory_read([key](const qw::Memory& m) { return m.get_temp<std::shared_ptr<PrintImage>>(key); })
      .value_or(nullptr);
}
void store(qw::Context& ctx, qw::Id key, std::shared_ptr<PrintImage> print) {
  ctx.memory_write([&](qw::Memory& m) { m.insert_temp(key, std::move(print)); });
}
// The kind keeps equal numbers apart, so surface 2 and cap style 2 get separate entries. A cap key
// name of "surface" would collide with the rack surfaces.
qw::Id cache_key(std::string_view kind, std::uint8_t n) {
  return qw::Id::make(kStudioCacheKey).with(kind).with(std::uint64_t{n});
}

// The surface's generator: a 32-bit linear congruential sequence.
struct Lcg {
  // Each generator starts from the same seed, so a variant's image depends only on the order in
  // which samples are drawn.
  std::uint32_t state = kRackSurfaceSeed;
  float next() {
    // Unsigned arithmetic wraps modulo 2^32, which the sequence relies on.
    state = state * 1664525u + 1013904223u;
    // The top eight bits give 256 levels from -1 to 0.9921875; 1 itself is never returned.
    return static_cast<float>(state >> 24) / 128.0f - 1.0f;
  }
};

}  // namespace

// The 96-pixel variants have patterns that repeat every 4 or 6 pixels. Both periods divide 96, so
// neighbouring tiles join without a break, whereas 256 is not a multiple of 6.
std::uint32_t texture::surface_width(std::uint8_t variant) {
  return variant == 2 || variant == 3 || variant == 5 ? 96 : 256;
}

qw::ColorImage texture::build_rack_surface(std::uint8_t variant) {
  const std::uint32_t w = surface_width(variant);
  qw::ColorImage img{w, kRackSurfaceHeight, std::vector<qw::Color32>(std::size_t{w} * kRackSurfaceHeight)};
  Lcg rng;
  constexpr float kTau = 2 * std::numbers::pi_v<float>;
  for (std::uint32_t y = 0; y < kRackSurfaceHeight; ++y) {
    // One sample per row comes before the pixel samples: it shifts the whole row in variants 1 and
    // 4 and starts the running average g. An image therefore uses w + 1 samples per row, and
    // adding or dropping a draw changes everything after it.
    const float a = rng.next();
    float g = a;
    const float dy = static_cast<float>(y % 6) - 2.5f;
    for (std::uint32_t x = 0; x < w; ++x) {
      const float b = rng.next();
      // The weights add up to 1, so g stays within the range of the samples while smoothing them
      // along the row into horizontal streaks.
      g = 0.91f * g + 0.09f * b;
      qw::Color32& px = img.pixels[std::size_t{y} * w + x];
      // v is a signed strength: positive lightens, negative darkens, and its size becomes the
      // alpha.
      float v = 0;
      switch (variant) {
        case 0: v = 11 * b; break;
        case 1: v = 6 * b + 24 * g + 8 * a; break;
        case 2: {
          constexpr float weave[] = {54, -44, -130};
          // Blocks of 3 by 3 pixels alternate like a chequerboard, shaded across x in one and down
          // y in the next. Pixel (4, 0) lies in an odd block, so it takes y % 3 = 0 and the offset
          // 54.
          const std::uint32_t i = (x / 3 + y / 3) % 2 == 0 ? x % 3 : y % 3;
          v = 26 * b + weave[i];
          break;
        }
        case 3: {
          constexpr float cols[] = {26, 2, -56, -82};
          constexpr float rows[] = {32, -9, -66};
          v = 12 * b + cols[x % 4] + rows[y % 3];
          break;
        }
        case 4:
          // The cosine completes one whole turn over the width, so the wave meets itself where
          // tiles join left to right.
          v = 16 * std::sin(2.4f * std::cos(kTau * static_cast<float>(x) / static_cast<float>(w)) +
                            1.76f * static_cast<float>(y) + 0.43f * b) +
              12 * b + 60 * g + 12 * a;
          break;
        case 5: {
          const float dx = static_cast<float>(x % 6) - 2.5f;
          // Offsets from the cell centre are ±0.5, ±1.5 and ±2.5, so the test picks 12 of each
          // cell's 36 pixels as a round hole: 0.25 + 2.25 passes, 2.25 + 2.25 does not. The next
          // test puts a light edge below it.
          if (dx * dx + dy * dy < 4)
            px = hex(0x08090aff);
          else if (std::abs(dx) < 1.8f && dy > 1)
            px = hex(0x18181818);
          else
            px = hex(0x0000002d);
          // The pixel is already final. Falling through with v still 0 would overwrite it with
          // full transparency.
          continue;
        }
        // Variant 6 and every higher number land here.
        default: v = std::clamp(19 * b + 36 * g, -32.0f, 21.0f); break;
      }
      if (v > 0) {
        const auto n = static_cast<std::uint8_t>(std::min(v, 255.0f));
        // Colours are premultiplied, so four equal channels mean white at n/255 opacity. The other
        // branch needs only alpha for black, and v = 0 gives a fully transparent pixel.
        px = {n, n, n, n};
      } else {
        px = {0, 0, 0, static_cast<std::uint8_t>(std::min(-v, 255.0f))};
      }
    }
  }
  return img;
}

std::shared_ptr<PrintImage> texture::rack_surface(qw::Context& ctx, std::uint8_t variant) {
  const qw::Id key = cache_key("surface", variant);
  if (auto hit = cached(ctx, key)) return hit;
  // The cache key's value is also handed to the print image, so both derive from the same kind and
  // variant.
  auto print = PrintImage::make(kRackMaterialName, key.value(), build_rack_surface(variant));
  store(ctx, key, print);
  return print;
}

void texture::paint_rack_surface(std::uint8_t variant, const qw::Painter& painter, qw::Rect r) {
  // The negated comparisons also reject NaN. Infinite sizes must stop here too, because converting
  // an infinite tile count to an integer is undefined.
  if (!(r.width() > 0) || !(r.height() > 0) || !std::isfinite(r.width()) || !std::isfinite(r.height())) return;
  auto print = rack_surface(painter.ctx(), variant);
  const float tw = static_cast<float>(surface_width(variant));
  const float th = static_cast<float>(kRackSurfaceHeight);
  const auto cols = static_cast<std::uint32_t>(std::ceil(r.width() / tw));
  const auto rows = static_cast<std::uint32_t>(std::ceil(r.height() / th));
  qw::MeshShape mesh;
  mesh.texture = PrintImage::level_texture(*print, painter.ctx(), 1.0f);
  for (std::uint32_t j = 0; j < rows; ++j) {
    for (std::uint32_t i = 0; i < cols; ++i) {
      const float x0 = r.min.x + static_cast<float>(i) * tw, y0 = r.min.y + static_cast<float>(j) * th;
      const float x1 = std::min(x0 + tw, r.max.x), y1 = std::min(y0 + th, r.max.y);
      // Tiles on the right and bottom edges are cut, and their texture coordinates shrink to
      // match, so the grain is cropped and not squeezed. A 300-point width with 256-point tiles
      // gives two columns; the second is 44 wide with u = 44/256, about 0.17.
      const float u = (x1 - x0) / tw, v = (y1 - y0) / th;
      // Taken before the four corners are added, so the indices refer to this tile's own vertices
      // in the shared mesh.
      const auto base = static_cast<std::uint32_t>(mesh.vertices.size());
      mesh.vertices.push_back({{x0, y0}, {0, 0}, qw::kWhite});
      mesh.vertices.push_back({{x1, y0}, {u, 0}, qw::kWhite});
      mesh.vertices.push_back({{x1, y1}, {u, v}, qw::kWhite});
      mesh.vertices.push_back({{x0, y1}, {0, v}, qw::kWhite});
      mesh.indices.insert(mesh.indices.end(), {base, base + 1, base + 2, base, base + 2, base + 3});
    }
  }
  if (!mesh.vertices.empty()) painter.add(std::move(mesh));
}

// Draws nothing despite taking a painter: it only uses the painter's context to find or build the
// image, which the caller then draws.
std::shared_ptr<PrintImage> texture::paint_knob_cap(const qw::Painter& painter, std::string_view key_name,
                                                    std::uint8_t style) {
  qw::Context& ctx = painter.ctx();
  const qw::Id key = cache_key(key_name, style);
  if (auto hit = cached(ctx, key)) return hit;
  auto print = PrintImage::make(kRackMaterialName, key.value(), caps::build_cap_texture(style));
  store(ctx, key, print);
  return print;
}

namespace studio_kit {

void paint_hex_nut(const qw::Painter& p, qw::Vec2 c, float s) {
  constexpr qw::Color32 facets[] = {hex(0x575a61ff), hex(0xe2e3e4ff), hex(0x777983ff),
                                    hex(0xdfdcd4ff), hex(0xfefbf8ff), hex(0x848793ff)};
  std::vector<qw::Vec2> v;
  for (int k = 0; k < 6; ++k) {
    // Corners start at 30 degrees, which puts a point at the top and bottom and flat sides left
    // and right.
    const float a = (30.0f + 60.0f * static_cast<float>(k)) * std::numbers::pi_v<float> / 180.0f;
    v.push_back({c.x + s * std::cos(a), c.y + s * std::sin(a)});
  }
  p.polygon(v, hex(0x262626ff), {1.0f, hex(0x0d0c0bff)});
  // Triangles from the centre cover the fill of the hexagon below; the modulo joins the last
  // corner back to the first.
  for (std::size_t k = 0; k < 6; ++k) p.polygon({c, v[k], v[(k + 1) % 6]}, facets[k], {});
  // The flats lie 0.866 s from the centre, so a 0.78 s disc leaves a rim of every facet showing.
  p.circle_filled(c, 0.78f * s, hex(0x171718ff));
  p.circle_stroke(c, 0.8f * s, {1.1f, hex(0xa09e96ff)});
}

void paint_knob(const qw::Painter& p, qw::Vec2 c, float r, bool pressed, std::uint8_t style) {
  p.circle_filled({c.x + 1, c.y + 3}, 1.27f * r, hex(0x00000050));
  p.circle_filled(c, 1.21f * r, hex(0x292827ff));
  p.circle_stroke(c, 1.16f * r, {1.4f, hex(0x918e89ff)});
  paint_hex_nut(p, c, r);
  p.circle_filled(c, 0.63f * r, hex(0x52565aff));
  const GradientStop stops[] = {{0, hex(0x434042ff)},
                                {0.19f, hex(0xd7d7d7ff)},
                                {0.41f, hex(0x525458ff)},
                                {0.88f, hex(0xf8f4f0ff)},
                                {1, hex(0x121212ff)}};
  paint_gradient_mesh(p, {{c.x - 0.615f * r, c.y - 0.365f * r}, {c.x + 0.615f * r, c.y + 0.365f * r}}, true, stops);
  const float cap_r = style == 3 ? 0.79f * r : style == 7 ? 0.88f * r : 0.69f * r;
  // A released cap sits 0.2 r above the centre and a pressed one 1 point above: with r = 12 it
  // drops from 2.4 to 1.
  caps::paint_cap(p, pressed ? qw::Vec2{c.x, c.y - 1} : qw::Vec2{c.x, c.y - 0.2f * r}, cap_r, style, {0, 0},
                  qw::kWhite);
}

void paint_textured_face(qw::Color32 c, std::uint8_t variant, const qw::Painter& painter, qw::Rect r) {
  if (r.max.x <= r.min.x || r.max.y <= r.min.y) return;
  // NaN passes the comparisons above, since each of them is false for it, so every edge is checked
  // here.
  for (float v : {r.min.x, r.min.y, r.max.x, r.max.y})
    if (!std::isfinite(v)) return;
  const qw::Painter p = painter.with_clip_rect(r);
  p.rect_filled(r, 0, c);
  texture::paint_rack_surface(variant, p, r);
  const GradientStop stops[] = {{0, faded(mixed(c, 0.115f, qw::kWhite), 0.65f)},
                                {0.18f, faded(c, 0.55f)},
                                {0.8f, faded(c, 0.52f)},
                                {1, faded(mixed(c, 0.3f, qw::kBlack), 0.53f)}};
  // Painted over the grain at roughly half opacity, so the texture shows through softened; the
  // edge lines come last to stay crisp.
  paint_gradient_mesh(p, r, false, stops);
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  p.line_segment({x0, y0 + 0.5f}, {x1, y0 + 0.5f}, {1, hex(0x39393939)});
  p.line_segment({x0, y1 - 1.5f}, {x1, y1 - 1.5f}, {1, hex(0x00000041)});
  p.line_segment({x0, y1 - 0.5f}, {x1, y1 - 0.5f}, {1, hex(0x000000c5)});
  p.line_segment({x0 + 0.5f, y0}, {x0 + 0.5f, y1}, {1, hex(0x16161616)});
  p.line_segment({x1 - 0.5f, y0}, {x1 - 0.5f, y1}, {1, hex(0x00000050)});
}

void paint_inset_panel(const qw::Painter& painter, qw::Rect r, qw::Color32 c) {
  for (float v : {r.min.x, r.min.y, r.max.x, r.max.y})
    if (!std::isfinite(v)) return;
  // Below 6 points the inner gradient, inset by 2 on each side, would have less than 2 points
  // left. Inverted rectangles also leave here.
  if (std::min(r.width(), r.height()) < 6) return;
  const qw::Painter p = painter.with_clip_rect(r);
  const float x0 = r.min.x, y0 = r.min.y, x1 = r.max.x, y1 = r.max.y;
  p.rect_filled(r, 2, hex(0x050607ff));
  p.line_segment({x0 + 2, y1 - 0.5f}, {x1 - 2, y1 - 0.5f}, {1, hex(0x4b4b4b4b)});
  p.rect(r.expand(-1.5f), qw::CornerRadius::same(1), qw::kTransparent, {1, hex(0x13131313)}, qw::StrokeKind::inside);
  const GradientStop stops[] = {{0, mixed(c, 0.9f, qw::kBlack)},
                                {0.2f, mixed(c, 0.93f, qw::kBlack)},
                                {0.8f, mixed(c, 0.965f, qw::kBlack)},
                                {1, mixed(c, 0.94f, qw::kBlack)}};
  paint_gradient_mesh(p, r.expand(-2), false, stops);
  p.line_segment({x0 + 2, y0 + 3}, {x1 - 2, y0 + 3}, {1, hex(0x11111111)});
}

}  // namespace studio_kit
}  // namespace qz::ivask
