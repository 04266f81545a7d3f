/*
 * Turns the index triples of a mesh into fill calls on a pixel surface. Both public entry points
 * run one loop and differ only in the sub-pixel bit count they hand to the triangle fills. The
 * loop translates and clips, drops triangles without usable bounds, then picks a fill by whether
 * texture coordinates and colours vary over the triangle. A triangle of one colour may be joined
 * with its successor into a rectangle, which is filled by rows of texels through the span kernels
 * or by sampling each pixel. Triples are taken strictly in index order, so later triangles blend
 * over earlier ones.
 */
#include "raster-kit/mesh/mesh.hpp"

#include <algorithm>
#include <cmath>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "raster-kit/color/pixel.hpp"

namespace qz::raster {
namespace {

// Maps bytes to 0..1, so 255 becomes exactly 1.0 and a full channel leaves a product unchanged.
Float4 unit_floats(std::uint32_t p) noexcept {
  return {static_cast<float>(channel(p, 0)) / 255.0f, static_cast<float>(channel(p, 1)) / 255.0f,
          static_cast<float>(channel(p, 2)) / 255.0f, static_cast<float>(channel(p, 3)) / 255.0f};
}

// The fills open to a triangle of one colour. Textured means the texture coordinates vary; the
// other two draw the single colour r.color, told apart by its alpha. The choice is made before the
// pair test, so it serves a rectangle and a lone triangle alike.
enum class Candidate : std::uint8_t { Textured, Opaque, Blend };

// Takes no sub-pixel bits, unlike draw_triangle: a rectangle's edges are rounded straight to
// pixels.
void draw_rect(Candidate kind, ColorPath path, PixelSurface& surface, const Texture& texture,
               const FillRequest& r) noexcept {
  switch (kind) {
    case Candidate::Textured: rect::fill_rect(path, surface, texture, r); return;
    case Candidate::Opaque: surface.fill_rect_opaque(path, r); return;
    case Candidate::Blend: surface.fill_rect_blend(path, r); return;
  }
}

void draw_triangle(Candidate kind, ColorPath path, unsigned bits, PixelSurface& surface, const Texture& texture,
                   const FillRequest& r) noexcept {
  switch (kind) {
    case Candidate::Textured: surface.fill_textured_blend(path, bits, texture, r); return;
    case Candidate::Opaque: surface.fill_solid_opaque(path, bits, r); return;
    case Candidate::Blend: surface.fill_solid_blend(path, bits, r); return;
  }
}

void render(unsigned bits, ColorPath path, const TextureMap& textures, PixelSurface& surface, const ClipRect& clip,
            const PixelMesh& mesh, float dx, float dy, bool fast_paths, bool rect_fast_path) noexcept {
  if (mesh.vertices.empty() || mesh.indices.empty()) return;
  const auto found = textures.find(mesh.texture);
  if (found == textures.end()) return;
  const Texture& texture = found->second;

  // The surface size is unsigned 64-bit; limiting it first keeps the conversion from turning
  // negative.
  const auto width = static_cast<std::int64_t>(std::min<std::uint64_t>(surface.width, INT64_MAX));
  const auto height = static_cast<std::int64_t>(std::min<std::uint64_t>(surface.height, INT64_MAX));
  const auto to_i64 = [](float v) { return base::trunc_saturate<std::int64_t>(v); };
  // The clip grows outwards to whole pixels and is then held to the surface. A clip from x 0.2 to
  // 10.7 on a surface 8 wide becomes 0 to 11, then 0 to 8.
  const std::int64_t cx0 = std::clamp<std::int64_t>(to_i64(std::floor(clip.min_x)), 0, width);
  const std::int64_t cy0 = std::clamp<std::int64_t>(to_i64(std::floor(clip.min_y)), 0, height);
  const std::int64_t cx1 = std::clamp<std::int64_t>(to_i64(std::ceil(clip.max_x)), 0, width);
  const std::int64_t cy1 = std::clamp<std::int64_t>(to_i64(std::ceil(clip.max_y)), 0, height);
  if (cx0 >= cx1 || cy0 >= cy1) return;

  const std::size_t count = mesh.indices.size();
  const std::size_t vertex_count = mesh.vertices.size();
  // Reads one triple, translated; false when an index names no vertex.
  const auto triple = [&](std::size_t at, std::array<rect::RectVertex, 3>& out) {
    // Checks the index values but not the position in the list, so the caller must make sure that
    // at + 3 does not exceed count.
    for (std::size_t k = 0; k < 3; ++k) {
      const std::uint32_t index = mesh.indices[at + k];
      if (index >= vertex_count) return false;
      const Vertex& v = mesh.vertices[index];
      out[k] = {{v.x + dx, v.y + dy}, {v.u, v.v}, packed(v.color)};
    }
    return true;
  };

  std::size_t i = 0;
  while (i < count) {
    std::array<rect::RectVertex, 3> t{};
    // One or two leftover indices, or an index beyond the vertices, end the whole mesh. What was
    // drawn before stays, and nothing after it is tried.
    if (i + 3 > count || !triple(i, t)) return;
    bool finite = true;
    // Tested after the translation, so a position that overflows when dx or dy is added is caught
    // as well. Such a triangle is skipped alone and the loop goes on.
    for (const auto& v : t) finite = finite && std::isfinite(v.position.x) && std::isfinite(v.position.y);
    if (!finite) {
      i += 3;
      continue;
    }
    // The order is min x, min y, max x, max y; is_rect_pair and fill_rect read the array by these
    // positions.
    const std::array<float, 4> bounds{std::min({t[0].position.x, t[1].position.x, t[2].position.x}),
                                      std::min({t[0].position.y, t[1].position.y, t[2].position.y}),
                                      std::max({t[0].position.x, t[1].position.x, t[2].position.x}),
                                      std::max({t[0].position.y, t[1].position.y, t[2].position.y})};
    // A box without width or height covers no area. A slanted line of three points still passes,
    // because its box has both.
    if (bounds[2] <= bounds[0] || bounds[3] <= bounds[1]) {
      i += 3;
      continue;
    }
    FillRequest r;
    r.clip_x0 = cx0;
    r.clip_y0 = cy0;
    r.clip_x1 = cx1;
    r.clip_y1 = cy1;
    for (std::size_t k = 0; k < 3; ++k) {
      r.colors[k] = unit_floats(t[k].color);
      r.positions[k] = t[k].position;
      r.uvs[k] = t[k].uv;
    }
    r.bounds = bounds;
    // Without fast paths every remaining triangle takes the general fill, and rect_fast_path has
    // no effect.
    if (!fast_paths) {
      surface.fill_textured_gradient(path, bits, texture, r);
      i += 3;
      continue;
    }
    // Comparing the other two vertices with the first is enough. A NaN coordinate is unequal even
    // to itself and so counts as varying.
    const bool uv_varies =
        t[1].uv.x != t[0].uv.x || t[1].uv.y != t[0].uv.y || t[2].uv.x != t[0].uv.x || t[2].uv.y != t[0].uv.y;
    const bool uniform = t[0].color == t[1].color && t[0].color == t[2].color;
    if (uv_varies && !uniform) {
      surface.fill_textured_gradient(path, bits, texture, r);
      i += 3;
      continue;
    }
    Candidate kind = Candidate::Textured;
    if (uv_varies) {
      r.tint = t[0].color;
      r.tint_f = r.colors[0];
    } else {
      // All three vertices name the same texture point, so one sample serves the whole triangle.
      r.texel = texture::sample(texture, t[0].uv.x, t[0].uv.y);
      r.texel_f = unit_floats(r.texel);
      if (!uniform) {
        // Blending can be left out only if the texel and all three vertices are fully opaque; a
        // single alpha of 254 sends the triangle to the blending fill.
        const bool opaque = alpha_of(r.texel) == 255 && alpha_of(t[0].color) == 255 && alpha_of(t[1].color) == 255 &&
                            alpha_of(t[2].color) == 255;
        if (opaque)
          surface.fill_gradient_opaque(path, bits, r);
        else
          surface.fill_gradient_blend(path, bits, r);
        i += 3;
        continue;
      }
      r.tint = t[0].color;
      r.tint_f = r.colors[0];
      Float4 effective{};
      // The product is formed in floats and rounded once per channel. An opaque texel with tint
      // alpha 128 gives 128.
      for (std::size_t k = 0; k < 4; ++k) effective[k] = r.texel_f[k] * r.tint_f[k];
      r.color = pack(float_to_byte(effective[0]), float_to_byte(effective[1]), float_to_byte(effective[2]),
                     float_to_byte(effective[3]));
      // Judged on the rounded alpha: 255 with 255 stays 255 and is opaque, 255 with 254 gives 254
      // and blends.
      kind = alpha_of(r.color) == 255 ? Candidate::Opaque : Candidate::Blend;
    }
    // Only triangles of one colour get this far. The length test must come before triple(i + 3,
    // ...), which would otherwise read past the indices.
    if (rect_fast_path && i + 6 <= count) {
      // A next triple naming no vertex is no partner; the loop stops there.
      std::array<rect::RectVertex, 3> next{};
      // The next triangle needs no finiteness test of its own, since a NaN or infinite position
      // cannot equal one of the finite bounds and is_rect_pair refuses it.
      if (triple(i + 3, next) && rect::is_rect_pair(bounds, t, next)) {
        // The request of the first triangle describes the whole rectangle: its three corners
        // already span the full box and the full texture range. Both triples are then consumed, or
        // the second would blend over the same pixels again.
        draw_rect(kind, path, surface, texture, r);
        i += 6;
        continue;
      }
    }
    draw_triangle(kind, path, bits, surface, texture, r);
    i += 3;
  }
}

}  // namespace

namespace mesh {

void render_mesh(ColorPath path, const TextureMap& textures, PixelSurface& surface, const ClipRect& clip,
                 const PixelMesh& mesh, float dx, float dy, bool fast_paths, bool rect_fast_path) noexcept {
  render(kFineSubpixelBits, path, textures, surface, clip, mesh, dx, dy, fast_paths, rect_fast_path);
}

void render_mesh_wide(ColorPath path, const TextureMap& textures, PixelSurface& surface, const ClipRect& clip,
                      const PixelMesh& mesh, float dx, float dy, bool fast_paths, bool rect_fast_path) noexcept {
  render(kWideSubpixelBits, path, textures, surface, clip, mesh, dx, dy, fast_paths, rect_fast_path);
}

}  // namespace mesh

namespace rect {

// Places each of the six vertices on a corner of the first triangle's box, checks texture
// coordinate and colour there, then looks at which corners each triangle uses. Comparisons are
// exact, so a vertex off a corner by one rounding step means no pair, and the triangles are drawn
// singly.
bool is_rect_pair(const std::array<float, 4>& bounds, const std::array<RectVertex, 3>& first,
                  const std::array<RectVertex, 3>& second) noexcept {
  const float x_min = bounds[0], y_min = bounds[1], x_max = bounds[2], y_max = bounds[3];
  const float u_min = std::min({first[0].uv.x, first[1].uv.x, first[2].uv.x});
  const float u_max = std::max({first[0].uv.x, first[1].uv.x, first[2].uv.x});
  const float v_min = std::min({first[0].uv.y, first[1].uv.y, first[2].uv.y});
  const float v_max = std::max({first[0].uv.y, first[1].uv.y, first[2].uv.y});
  const std::uint32_t colour = first[0].color;
  unsigned corners_a = 0, corners_b = 0;  // bit per corner
  unsigned distinct_a = 0, distinct_b = 0;
  for (std::size_t n = 0; n < 6; ++n) {
    const RectVertex& v = n < 3 ? first[n] : second[n - 3];
    const float x = v.position.x, y = v.position.y;
    if (x != x_min && x != x_max) return false;
    if (y != y_min && y != y_max) return false;
    const bool right = x == x_max;
    const bool bottom = y == y_max;
    // The right edge must carry the largest u and the bottom the largest v. fill_rect rebuilds the
    // mapping from minimum and maximum alone, so a mirrored texture would come out the wrong way
    // round. A constant coordinate passes, as both ends are equal.
    if (v.uv.x != (right ? u_max : u_min)) return false;
    if (v.uv.y != (bottom ? v_max : v_min)) return false;
    if (v.color != colour) return false;
    // Bit 0 is top left, 1 top right, 2 bottom left and 3 bottom right.
    const unsigned corner = 1u << (2u * (bottom ? 1u : 0u) + (right ? 1u : 0u));
    unsigned& set = n < 3 ? corners_a : corners_b;
    unsigned& distinct = n < 3 ? distinct_a : distinct_b;
    if ((set & corner) == 0) ++distinct;
    set |= corner;
  }
  // Each triangle needs three different corners; a repeated one would leave it without area.
  if (distinct_a != 3 || distinct_b != 3) return false;
  if ((corners_a | corners_b) != 0xF) return false;
  // The shared corners must be one diagonal: {0, 3} or {1, 2}.
  const unsigned shared = corners_a & corners_b;
  // Top left, top right, bottom right is 0b1011 and top left, bottom right, bottom left is 0b1101;
  // they share 0b1001, a diagonal. Sharing 0b0011 would be the top edge, with the triangles
  // overlapping.
  return shared == 0b1001 || shared == 0b0110;
}

void fill_rect(ColorPath path, PixelSurface& surface, const Texture& texture, const FillRequest& r) noexcept {
  for (float b : r.bounds)
    if (!std::isfinite(b)) return;
  const float min_x = r.bounds[0], min_y = r.bounds[1], max_x = r.bounds[2], max_y = r.bounds[3];
  // Rounds an edge so that a pixel is covered by its centre: 2.5 becomes 3, which leaves out pixel
  // 2 with its centre on the left edge, and a right edge of 6.5 becomes an exclusive 7, which
  // keeps pixel 6.
  const auto conv = [](float v) { return base::trunc_saturate<std::int64_t>(v + 0.5f); };
  const std::int64_t cx0 = std::max(r.clip_x0, conv(min_x));
  const std::int64_t cx1 = std::min(r.clip_x1, conv(max_x));
  const std::int64_t cy0 = std::max(r.clip_y0, conv(min_y));
  const std::int64_t cy1 = std::min(r.clip_y1, conv(max_y));
  const std::int64_t w = cx1 - cx0;
  const std::int64_t h = cy1 - cy0;
  if (w <= 0 || h <= 0) return;
  // The loops below index rows through raw pointers, so the clip box handed in by the caller must
  // lie within the surface. An empty box has returned already.
  QZ_CHECK(cx0 >= 0 && cy0 >= 0 && static_cast<std::uint64_t>(cx1) <= surface.width &&
               static_cast<std::uint64_t>(cy1) <= surface.height,
           "fill clip box outside its surface");

  const float u_min = std::min({r.uvs[0].x, r.uvs[1].x, r.uvs[2].x});
  const float u_max = std::max({r.uvs[0].x, r.uvs[1].x, r.uvs[2].x});
  const float v_min = std::min({r.uvs[0].y, r.uvs[1].y, r.uvs[2].y});
  const float v_max = std::max({r.uvs[0].y, r.uvs[1].y, r.uvs[2].y});
  // Texture distance per pixel. The divisor is not zero, because edges that coincide round to the
  // same pixel and leave w or h at 0.
  const float ku = (u_max - u_min) / (max_x - min_x);
  const float kv = (v_max - v_min) / (max_y - min_y);
  float mx = static_cast<float>(cx0) - min_x;
  float my = static_cast<float>(cy0) - min_y;
  // When the edge lies right of the first pixel's left side the distance is negative. With min_x
  // 10.3 the first pixel is 10 and mx is -0.3; setting it to 0 starts at the first half step, so
  // small shifts keep texels aligned. The negated test also turns NaN into 0.
  if (!(mx >= 0.0f)) mx = 0.0f;
  if (!(my >= 0.0f)) my = 0.0f;
  // Half a step moves from the pixel's edge to its centre.
  const float start_u = 0.5f * ku + (mx * ku + u_min);
  const float start_v = 0.5f * kv + (my * kv + v_min);

  const float cu = start_u * texture.width_f, cv = start_v * texture.height_f;
  const float cu_max = u_max * texture.width_f, cv_max = v_max * texture.height_f;
  const float du = texture.width_f * ku, dv = texture.height_f * kv;
  bool direct = std::isfinite(cu) && std::isfinite(cv) && std::isfinite(cu_max) && std::isfinite(cv_max) &&
                cu >= 0.0f && cv >= 0.0f && cu_max >= 0.0f && cv_max >= 0.0f && std::isfinite(du) && std::isfinite(dv);
  std::uint64_t tx = 0, ty = 0;
  if (direct) {
    // Texels can be used directly if a pixel step is nearly one texel, the first centre falls
    // nearly on a texel centre, and the two errors summed over the whole extent stay below 0.01. A
    // step off by 0.0001 drifts 0.01 over 101 pixels and is refused.
    const float fu = std::fabs(du - 1.0f), fv = std::fabs(dv - 1.0f);
    const float sx = std::floor(cu), sy = std::floor(cv);
    direct = fu < 0.01f && fv < 0.01f && static_cast<float>(w - 1) * fu + std::fabs(cu - sx - 0.5f) < 0.01f &&
             std::fabs(cv - sy - 0.5f) + fv * static_cast<float>(h - 1) < 0.01f;
    if (direct) {
      tx = base::trunc_saturate<std::uint64_t>(sx);
      ty = base::trunc_saturate<std::uint64_t>(sy);
      std::uint64_t x_end = 0, y_end = 0, texel_count = 0;
      // Direct rows read raw memory without wrapping or clamping, so the block must fit in the
      // texture and the texel array must be large enough. The sums and the product are checked for
      // overflow first; a failure here just falls back to sampling.
      direct = !__builtin_add_overflow(tx, static_cast<std::uint64_t>(w), &x_end) && x_end <= texture.width &&
               !__builtin_add_overflow(ty, static_cast<std::uint64_t>(h), &y_end) && y_end <= texture.height &&
               !__builtin_mul_overflow(texture.width, texture.height, &texel_count) &&
               texture.texels.size() >= texel_count;
    }
  }
  if (direct) {
    const SpanKernels& k = span_kernels(path);
    for (std::int64_t row = 0; row < h; ++row) {
      const std::uint32_t* texels = texture.texels.data() + (ty + static_cast<std::uint64_t>(row)) * texture.width + tx;
      k.source_over(texels, r.tint, surface.row(static_cast<std::uint64_t>(cy0 + row)) + cx0,
                    static_cast<std::size_t>(w));
    }
    return;
  }
  float v = start_v;
  // u restarts at each row and grows by addition along it, while v advances once per row.
  for (std::int64_t y = cy0; y < cy1; ++y) {
    float u = start_u;
    std::uint32_t* px = surface.row(static_cast<std::uint64_t>(y));
    for (std::int64_t x = cx0; x < cx1; ++x) {
      px[x] = blend_pixel(modulate(texture::sample(texture, u, v), r.tint), px[x]);
      u = u + ku;
    }
    v = v + kv;
  }
}

}  // namespace rect

}  // namespace qz::raster
