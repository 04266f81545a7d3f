/*
 * Turns three float positions into integer edge functions over a clipped pixel box, and finds
 * which offsets of a row lie inside them. setup_triangle snaps the positions to fixed point, picks
 * the box and passes both to edge_function, which refuses an edge whose values could leave 64 bits
 * there. setup_gradient relies on that check when it steps one pixel from the origin. row_span
 * works from biased row values and one PreparedDivisor per edge, so a row needs shifts and
 * multiplications but no division instruction.
 */
#include "raster-kit/raster/setup.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

namespace qz::raster {
namespace {

using i128 = Int128;
constexpr i128 kI64Min = std::numeric_limits<std::int64_t>::min();
constexpr i128 kI64Max = std::numeric_limits<std::int64_t>::max();

constexpr bool fits_i64(i128 v) noexcept { return v >= kI64Min && v <= kI64Max; }

// Widened to binary64 and scaled by 2^s (exact), then truncated toward zero.
std::optional<std::int64_t> to_fixed(float c, unsigned bits) noexcept {
  // NaN has to be caught first: it compares false with the limit below and would reach the cast,
  // which is undefined for values the integer cannot hold.
  if (!std::isfinite(c)) return std::nullopt;
  const double scaled = static_cast<double>(c) * static_cast<double>(std::int64_t{1} << bits);
  if (std::fabs(scaled) > kMaxFixedCoordinate) return std::nullopt;
  return static_cast<std::int64_t>(scaled);
}

}  // namespace

std::optional<EdgeSet> edge_function(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                                     std::int64_t x2, std::int64_t y2, std::int64_t cx, std::int64_t cy,
                                     std::int64_t step, std::int64_t w, std::int64_t h) noexcept {
  const std::array<std::int64_t, 3> xs{x0, x1, x2};
  const std::array<std::int64_t, 3> ys{y0, y1, y2};
  constexpr std::array<std::array<int, 2>, 3> kEnds{{{1, 2}, {2, 0}, {0, 1}}};
  const i128 wm = std::max<std::int64_t>(w, 1);
  const i128 hm = std::max<std::int64_t>(h, 1);
  EdgeSet out;
  // Edge k runs from vertex k + 1 to vertex k + 2, modulo 3. Its value at a point is the cross
  // product of the edge with the vector from the edge's start to that point: 0 on the edge, the
  // doubled area at vertex k.
  for (std::size_t k = 0; k < 3; ++k) {
    const i128 xa = xs[static_cast<std::size_t>(kEnds[k][0])], ya = ys[static_cast<std::size_t>(kEnds[k][0])];
    const i128 xb = xs[static_cast<std::size_t>(kEnds[k][1])], yb = ys[static_cast<std::size_t>(kEnds[k][1])];
    const i128 dy = ya - yb;
    const i128 dx = xb - xa;
    const i128 step_x = i128{step} * dy;
    const i128 step_y = i128{step} * dx;
    const i128 px = dy * (i128{cx} - xa);
    const i128 py = dx * (i128{cy} - ya);
    if (!fits_i64(step_x) || !fits_i64(step_y) || !fits_i64(px) || !fits_i64(py)) return std::nullopt;
    const i128 origin = px + py;
    if (!fits_i64(origin)) return std::nullopt;
    const i128 sx = step_x * wm;
    const i128 sy = step_y * hm;
    // The function is linear, so its extremes over the box lie at corners; adding only the
    // positive or only the negative steps finds them. The extra 1 in low leaves room for the bias.
    const i128 high = origin + std::max<i128>(0, sx) + std::max<i128>(0, sy);
    const i128 low = origin + std::min<i128>(0, sx) + std::min<i128>(0, sy) - 1;
    if (high > kI64Max || low < kI64Min) return std::nullopt;
    out.edges[k] = {static_cast<std::int64_t>(step_x), static_cast<std::int64_t>(step_y),
                    static_cast<std::int64_t>(origin)};
    // Upward edges and horizontal edges running right are the left and top
    // edges of a positively wound triangle: strict there.
    out.bias[k] = (yb < ya || (yb == ya && xb >= xa)) ? std::int8_t{-1} : std::int8_t{0};
  }
  return out;
}

std::optional<TriangleSetup> setup_triangle(const ClipBox& clip, const std::array<Point, 3>& positions,
                                            unsigned subpixel_bits) noexcept {
  const std::int64_t unit = std::int64_t{1} << subpixel_bits;
  const std::int64_t half = unit / 2;
  std::array<std::int64_t, 3> xs{}, ys{};
  for (std::size_t k = 0; k < 3; ++k) {
    if (!std::isfinite(positions[k].x) || !std::isfinite(positions[k].y)) return std::nullopt;
    const auto x = to_fixed(positions[k].x, subpixel_bits);
    const auto y = to_fixed(positions[k].y, subpixel_bits);
    if (!x || !y) return std::nullopt;
    xs[k] = *x;
    ys[k] = *y;
  }
  // Coordinates reach 2^52, so a difference fits 64 bits but a product of two needs 128.
  const i128 area = i128{xs[1] - xs[0]} * i128{ys[2] - ys[0]} + i128{ys[1] - ys[0]} * i128{xs[0] - xs[2]};
  if (area < 1) return std::nullopt;

  // Arithmetic shifts floor the division by the unit.
  std::int64_t bx0 = (std::min({xs[0], xs[1], xs[2]}) - half) >> subpixel_bits;
  std::int64_t by0 = (std::min({ys[0], ys[1], ys[2]}) - half) >> subpixel_bits;
  // The start is the last pixel whose centre is at or before the minimum; the end is one past the
  // last whose centre is at or before the maximum. With 8 bits, 128 to 1152 gives 0 >> 8 = 0 and
  // 1280 >> 8 = 5.
  std::int64_t bx1 = (std::max({xs[0], xs[1], xs[2]}) + half) >> subpixel_bits;
  std::int64_t by1 = (std::max({ys[0], ys[1], ys[2]}) + half) >> subpixel_bits;
  // Clamping both ends makes a triangle outside the clip box collapse to zero width or height,
  // which is rejected below.
  bx0 = std::min(std::max(bx0, clip.x0), clip.x1);
  bx1 = std::min(std::max(bx1, clip.x0), clip.x1);
  by0 = std::min(std::max(by0, clip.y0), clip.y1);
  by1 = std::min(std::max(by1, clip.y0), clip.y1);
  const std::int64_t w = bx1 - bx0;
  const std::int64_t h = by1 - by0;
  if (w <= 0 || h <= 0) return std::nullopt;

  const float inv = 1.0f / static_cast<float>(area);
  if (inv == std::numeric_limits<float>::infinity() || inv == 0.0f) return std::nullopt;

  const i128 cx = i128{bx0} * unit + half;
  const i128 cy = i128{by0} * unit + half;
  if (!fits_i64(cx) || !fits_i64(cy)) return std::nullopt;
  const auto edges = edge_function(xs[0], ys[0], xs[1], ys[1], xs[2], ys[2], static_cast<std::int64_t>(cx),
                                   static_cast<std::int64_t>(cy), unit, w, h);
  if (!edges) return std::nullopt;

  TriangleSetup s;
  s.x0 = bx0;
  s.y0 = by0;
  s.x1 = bx1;
  s.y1 = by1;
  s.inv_area = inv;
  s.edges = edges->edges;
  s.bias = edges->bias;
  return s;
}

namespace {

Float4 weighted(const Float4& a0, const Float4& a1, const Float4& a2, std::int64_t e0, std::int64_t e1,
                float inv) noexcept {
  const float l0 = static_cast<float>(e0) * inv;
  const float l1 = static_cast<float>(e1) * inv;
  // Taken as the remainder, so the weights sum to 1 up to rounding and edge 2 is not needed.
  const float l2 = (1.0f - l0) - l1;
  Float4 v{};
  for (std::size_t k = 0; k < 4; ++k) v[k] = (a0[k] * l0 + a1[k] * l1) + a2[k] * l2;
  return v;
}

}  // namespace

Plane setup_gradient(const TriangleSetup& setup, const Float4& a0, const Float4& a1, const Float4& a2,
                     float inv_area) noexcept {
  const EdgeFunction& e0 = setup.edges[0];
  const EdgeFunction& e1 = setup.edges[1];
  // The origins go in without bias, which only decides coverage and would shift the weights.
  const Float4 v = weighted(a0, a1, a2, e0.origin, e1.origin, inv_area);
  const Float4 vx = weighted(a0, a1, a2, e0.origin + e0.step_x, e1.origin + e1.step_x, inv_area);
  const Float4 vy = weighted(a0, a1, a2, e0.origin + e0.step_y, e1.origin + e1.step_y, inv_area);
  Plane p;
  for (std::size_t k = 0; k < 4; ++k) {
    p.dx[k] = vx[k] - v[k];
    p.dy[k] = vy[k] - v[k];
  }
  p.origin = v;
  p.row = v;
  return p;
}

// A zero divisor becomes 1, so an edge with step 0 can still have an entry; row_span never divides
// for such an edge.
PreparedDivisor::PreparedDivisor(std::uint64_t d) noexcept : d_(d == 0 ? 1 : d) {
  // (d & (d - 1)) == 0 rather than a population count, which the x86-64
  // baseline has no instruction for.
  if ((d_ & (d_ - 1)) == 0) {
    shift_ = static_cast<unsigned>(std::countr_zero(d_));
  } else {
    // This is 2^128 / d rounded up. The excess adds less than n / 2^128 to the result, too little
    // to reach the next integer for 64-bit n and d. For d = 1 the sum would wrap to 0, the value
    // that marks the shift path.
    multiplier_ = ~static_cast<Uint128>(0) / d_ + 1;
  }
}

std::uint64_t PreparedDivisor::quotient(std::uint64_t n) const noexcept {
  if (multiplier_ == 0) return n >> shift_;
  using u128 = Uint128;
  const auto hi = static_cast<std::uint64_t>(multiplier_ >> 64);
  const auto lo = static_cast<std::uint64_t>(multiplier_);
  // floor(n * M / 2^128) from the two 64 x 64 partial products.
  const u128 high_part = u128{n} * hi + ((u128{n} * lo) >> 64);
  return static_cast<std::uint64_t>(high_part >> 64);
}

std::optional<Span> row_span(const std::array<std::int64_t, 3>& w, const std::array<std::int64_t, 3>& step,
                             const std::array<PreparedDivisor, 3>& divisors, std::int64_t width) noexcept {
  std::uint64_t start = 0;
  std::uint64_t end = width < 0 ? 0 : static_cast<std::uint64_t>(width);
  for (std::size_t k = 0; k < 3; ++k) {
    const std::int64_t value = w[k];
    const std::int64_t s = step[k];
    if (value >= 0) {
      if (s >= 0) continue;
      const std::uint64_t q = divisors[k].quotient(static_cast<std::uint64_t>(value));
      // The last offset still inside is value / |step|, and the end is exclusive: value 10 with
      // step -3 gives q = 3 and end 4.
      end = std::min(end, q + 1);
    } else {
      if (s <= 0) return std::nullopt;
      // Negating in unsigned arithmetic also works for the smallest 64-bit value.
      const std::uint64_t n = 0 - static_cast<std::uint64_t>(value);
      const std::uint64_t q = divisors[k].quotient(n);
      const std::uint64_t r = n - q * divisors[k].divisor();
      // Rounds up to the first offset that is not negative: -7 with step 3 gives q = 2, r = 1 and
      // start 3, while -6 gives exactly 2.
      start = std::max(start, r != 0 ? q + 1 : q);
    }
  }
  if (start >= end) return std::nullopt;
  return Span{static_cast<std::int64_t>(start), static_cast<std::int64_t>(end)};
}

}  // namespace qz::raster
