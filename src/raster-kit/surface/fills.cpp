// The span fills. Traversal, planes and per-pixel shading of the kinds that
// go one pixel at a time are written once here; the loops that differ per
// instruction set come from the path's kernel table.
#include <cmath>

#include "base/check.hpp"
#include "base/convert.hpp"
#include "raster-kit/color/pixel.hpp"
#include "raster-kit/surface/pixel_surface.hpp"

namespace qz::raster {

// The last two members are the highest column and row. A size of 0 would wrap them to 2^64 - 1,
// hence the checks. The length of the pixel span is not tested here but at each fill, in
// check_clip.
PixelSurface PixelSurface::make(std::span<std::uint32_t> pixels, std::uint64_t width, std::uint64_t height) noexcept {
  QZ_CHECK(width > 0, "assertion failed: width > 0");
  QZ_CHECK(height > 0, "assertion failed: height > 0");
  return PixelSurface{pixels, width, height, width - 1, height - 1};
}

namespace {

// The fills write inside the clip box, so this check is what keeps their writes within the pixel
// span. The casts also catch a negative upper bound: a clip_x1 of -1 becomes 2^64 - 1, which
// exceeds the width.
void check_clip(const PixelSurface& s, const FillRequest& r) noexcept {
  QZ_CHECK(r.clip_x0 >= 0 && r.clip_y0 >= 0 && static_cast<std::uint64_t>(r.clip_x1) <= s.width &&
               static_cast<std::uint64_t>(r.clip_y1) <= s.height && s.pixels.size() >= s.width * s.height,
           "fill clip box outside its surface");
}

// A plane's value at pixel `start` of the row: row + float(start) * dx.
Float4 at_offset(const Plane& p, std::int64_t start) noexcept {
  // Multiplying takes the plane straight to the start of the run, without stepping over the
  // uncovered pixels before it.
  const float f = static_cast<float>(start);
  Float4 v{};
  for (std::size_t k = 0; k < 4; ++k) v[k] = p.row[k] + f * p.dx[k];
  return v;
}

// Changes the value in place by one step, dx for the next pixel or dy for the next row. Rounding
// adds up along a run, but at_offset starts the next run afresh from the row value.
void advance(Float4& v, const Float4& d) noexcept {
  for (std::size_t k = 0; k < 4; ++k) v[k] = v[k] + d[k];
}

std::uint32_t bytes_of(const Float4& c) noexcept {
  return pack(float_to_byte(c[0]), float_to_byte(c[1]), float_to_byte(c[2]), float_to_byte(c[3]));
}

// Walks the rows of the triangle's box; `shade(row_pixels_at_x0, start,
// count)` gets each covered run, `next_row()` runs after every row.
template <class Shade, class NextRow>
void traverse(PixelSurface& surface, const TriangleSetup& s, Shade&& shade, NextRow&& next_row) noexcept {
  // The x steps stay the same for the whole triangle, so the divisors are prepared once and serve
  // row_span on each row.
  const std::array<PreparedDivisor, 3> divisors{
      PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[0].step_x))),
      PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[1].step_x))),
      PreparedDivisor(static_cast<std::uint64_t>(std::llabs(s.edges[2].step_x)))};
  const std::array<std::int64_t, 3> steps{s.edges[0].step_x, s.edges[1].step_x, s.edges[2].step_x};
  std::array<std::int64_t, 3> rows{s.edges[0].origin, s.edges[1].origin, s.edges[2].origin};
  const std::int64_t width = s.x1 - s.x0;
  for (std::int64_t y = s.y0; y < s.y1; ++y) {
    // The bias goes into a copy. Added to rows itself it would pile up, once more for each row.
    const std::array<std::int64_t, 3> w{rows[0] + s.bias[0], rows[1] + s.bias[1], rows[2] + s.bias[2]};
    if (const auto span = row_span(w, steps, divisors, width)) {
      // The pointer stands at column s.x0, not at the first covered pixel, and start counts from
      // there. A box at x0 = 20 with a run from 3 to 8 gives start 3 and count 5, so columns 23 to
      // 27 are filled.
      std::uint32_t* px = surface.row(static_cast<std::uint64_t>(y)) + s.x0;
      shade(px, span->start, span->end - span->start);
    }
    for (std::size_t k = 0; k < 3; ++k) rows[k] += s.edges[k].step_y;
    // This also runs for a row without a covered pixel. If it were skipped there, the colour and
    // uv planes would lag behind the edges and later rows would be shaded with values from higher
    // up.
    next_row();
  }
}

// An empty result means there is nothing to draw, and the fills return on it. The clip check comes
// first because the triangle's box is built from the clip box.
std::optional<TriangleSetup> set_up(const PixelSurface& surface, const FillRequest& r, unsigned bits) noexcept {
  QZ_CHECK(bits == kFineSubpixelBits || bits == kWideSubpixelBits, "unknown set-up precision");
  check_clip(surface, r);
  return setup_triangle(ClipBox{r.clip_x0, r.clip_y0, r.clip_x1, r.clip_y1}, r.positions, bits);
}

// Puts u and v in lanes 0 and 1 and zeros in the other two, so the four-lane gradient set-up used
// for colours serves here too.
Plane uv_plane(const TriangleSetup& s, const FillRequest& r) noexcept {
  const auto lanes = [](Point p) { return Float4{p.x, p.y, 0.0f, 0.0f}; };
  return setup_gradient(s, lanes(r.uvs[0]), lanes(r.uvs[1]), lanes(r.uvs[2]), s.inv_area);
}

void next_rows(Plane& p) noexcept { advance(p.row, p.dy); }

// The pixel rectangle of a rectangle request: empty when a bound is not
// finite or nothing is left inside the clip box.
struct PixelRect {
  // The upper bounds are exclusive, so x1 - x0 is the number of pixels in a row.
  std::int64_t x0, y0, x1, y1;
};

std::optional<PixelRect> rect_pixels(const FillRequest& r) noexcept {
  // The clamping below cannot stand in for this test: an infinite upper bound would saturate and
  // then fill up to the clip edge.
  for (float b : r.bounds)
    if (!std::isfinite(b)) return std::nullopt;
  // Adding a half and truncating covers the pixels whose centre lies above the low bound and not
  // above the high one: bounds 10.5 to 12.5 give 11 to 13, so pixels 11 and 12. Below zero
  // truncation rounds upwards instead, which does no harm because the clip box starts at 0 or
  // more. Large finite values saturate and are then cut to the clip.
  const auto conv = [](float b) { return base::trunc_saturate<std::int64_t>(b + 0.5f); };
  const PixelRect p{std::max(r.clip_x0, conv(r.bounds[0])), std::max(r.clip_y0, conv(r.bounds[1])),
                    std::min(r.clip_x1, conv(r.bounds[2])), std::min(r.clip_y1, conv(r.bounds[3]))};
  // Bounds given in reverse order end here as well.
  if (p.y1 <= p.y0 || p.x1 <= p.x0) return std::nullopt;
  return p;
}

}  // namespace

void PixelSurface::fill_solid_opaque(ColorPath path, unsigned bits, const FillRequest& r) noexcept {
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  const SpanKernels& k = span_kernels(path);
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        // The colour is the same for the whole run, so one kernel call stores it without reading
        // the old pixels.
        k.store_color(px + start, static_cast<std::size_t>(n), r.color);
      },
      [] {});
}

void PixelSurface::fill_solid_blend(ColorPath path, unsigned bits, const FillRequest& r) noexcept {
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  const SpanKernels& k = span_kernels(path);
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        k.blend_color(px + start, static_cast<std::size_t>(n), r.color);
      },
      [] {});
}

void PixelSurface::fill_gradient_opaque(ColorPath path, unsigned bits, const FillRequest& r) noexcept {
  (void)path;  // one pixel per step on every path
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  // Not const: colour.row moves down by dy after each row, and the shading lambda reads it through
  // its capture.
  Plane colour = setup_gradient(*s, r.colors[0], r.colors[1], r.colors[2], s->inv_area);
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        Float4 c = at_offset(colour, start);
        for (std::int64_t i = 0; i < n; ++i) {
          // The colour is turned into bytes before it meets the texel, so the product is taken on
          // rounded channels, while c itself goes on in floats.
          px[start + i] = modulate(bytes_of(c), r.texel);
          advance(c, colour.dx);
        }
      },
      [&] { next_rows(colour); });
}

void PixelSurface::fill_gradient_blend(ColorPath path, unsigned bits, const FillRequest& r) noexcept {
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  const SpanKernels& k = span_kernels(path);
  Plane colour = setup_gradient(*s, r.colors[0], r.colors[1], r.colors[2], s->inv_area);
  // dx and dy are set once for the triangle; row and current are placeholders until the first run
  // sets them.
  GradientState g{colour.dx, colour.dy, colour.row, colour.row};
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        // Both values are set again for each run, so the kernel starts from this row's plane and
        // not from where an earlier run ended.
        g.row = colour.row;
        g.current = at_offset(colour, start);
        k.gradient_span(r.texel, g, px + start, static_cast<std::size_t>(n));
      },
      [&] { next_rows(colour); });
}

void PixelSurface::fill_textured_blend(ColorPath path, unsigned bits, const Texture& texture,
                                       const FillRequest& r) noexcept {
  (void)path;
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  Plane uv = uv_plane(*s, r);
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        Float4 t = at_offset(uv, start);
        for (std::int64_t i = 0; i < n; ++i) {
          const std::uint32_t texel = texture::sample(texture, t[0], t[1]);
          // The old pixel is the backdrop and is replaced in the same step, so overlapping
          // triangles depend on the order in which they are filled.
          px[start + i] = blend_pixel(modulate(texel, r.tint), px[start + i]);
          advance(t, uv.dx);
        }
      },
      [&] { next_rows(uv); });
}

void PixelSurface::fill_textured_gradient(ColorPath path, unsigned bits, const Texture& texture,
                                          const FillRequest& r) noexcept {
  (void)path;
  const auto s = set_up(*this, r, bits);
  if (!s) return;
  // Two planes share one traversal. They must take the same steps, dx for each pixel and dy for
  // each row, or colour and texture would drift apart.
  Plane colour = setup_gradient(*s, r.colors[0], r.colors[1], r.colors[2], s->inv_area);
  Plane uv = uv_plane(*s, r);
  traverse(
      *this, *s,
      [&](std::uint32_t* px, std::int64_t start, std::int64_t n) {
        Float4 c = at_offset(colour, start);
        Float4 t = at_offset(uv, start);
        for (std::int64_t i = 0; i < n; ++i) {
          const std::uint32_t texel = texture::sample(texture, t[0], t[1]);
          // The interpolated colour takes the place that the constant tint has in
          // fill_textured_blend.
          px[start + i] = blend_pixel(modulate(bytes_of(c), texel), px[start + i]);
          advance(c, colour.dx);
          advance(t, uv.dx);
        }
      },
      [&] {
        next_rows(colour);
        next_rows(uv);
      });
}

void PixelSurface::fill_rect_opaque(ColorPath path, const FillRequest& r) noexcept {
  // Rectangles bypass set_up, which checks the clip for triangles, so the check is made here. It
  // must precede rect_pixels, whose result lies in the surface only because the clip box does.
  check_clip(*this, r);
  const auto p = rect_pixels(r);
  if (!p) return;
  const SpanKernels& k = span_kernels(path);
  for (std::int64_t y = p->y0; y < p->y1; ++y)
    k.store_color(row(static_cast<std::uint64_t>(y)) + p->x0, static_cast<std::size_t>(p->x1 - p->x0), r.color);
}

void PixelSurface::fill_rect_blend(ColorPath path, const FillRequest& r) noexcept {
  check_clip(*this, r);
  const auto p = rect_pixels(r);
  if (!p) return;
  const SpanKernels& k = span_kernels(path);
  // The rows do not overlap, so a pixel is blended once per call; a second call with the same
  // request would blend the colour in again.
  for (std::int64_t y = p->y0; y < p->y1; ++y)
    k.blend_color(row(static_cast<std::uint64_t>(y)) + p->x0, static_cast<std::size_t>(p->x1 - p->x0), r.color);
}

}  // namespace qz::raster
