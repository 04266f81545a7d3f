#pragma once
// Triangle set-up in fixed point: three float positions become exact integer
// edge functions over a clipped pixel box, with the reciprocal of the doubled
// area for barycentric weights. Coverage follows the pixel centre with the
// top-left rule: a centre exactly on a left or top edge is out, on a right or
// bottom edge in, so triangles sharing an edge cover each centre once.
//
// Positions are in target pixels, x right and y down; a triangle must have a
// positive doubled area in that system (the mesh conversion re-winds).

#include <array>
#include <cstdint>
#include <optional>

#include "raster-kit/color/span_kernels.hpp"

namespace qz::raster {

// Exact 128-bit integers for set-up products that may leave 64 bits.
__extension__ using Int128 = __int128;
__extension__ using Uint128 = unsigned __int128;

// Sub-pixel bits of the two set-up precisions: 1/256 pixel for ordinary
// primitives, 1/4 pixel for those larger than 4096 pixels.
constexpr unsigned kFineSubpixelBits = 8;
constexpr unsigned kWideSubpixelBits = 2;
// Fixed-point coordinates stay within 2^52 in magnitude.
constexpr double kMaxFixedCoordinate = 4503599627370496.0;

struct EdgeFunction {
  std::int64_t step_x = 0;  // change for one pixel to the right
  std::int64_t step_y = 0;  // change for one row down
  std::int64_t origin = 0;  // value at the centre of pixel (x0, y0), without bias
};

struct TriangleSetup {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;  // exclusive
  std::int64_t y1 = 0;  // exclusive
  float inv_area = 0.0f;
  std::array<EdgeFunction, 3> edges{};  // edge k lies opposite vertex k
  std::array<std::int64_t, 3> row{};    // the fills' working values
  std::array<std::int8_t, 3> bias{};    // 0 or -1
};

struct ClipBox {
  std::int64_t x0 = 0;
  std::int64_t y0 = 0;
  std::int64_t x1 = 0;  // exclusive
  std::int64_t y1 = 0;  // exclusive
};

struct Point {
  float x = 0.0f;
  float y = 0.0f;
};

struct EdgeSet {
  std::array<EdgeFunction, 3> edges{};
  std::array<std::int8_t, 3> bias{};
};

// Nothing: the triangle draws nothing (not finite, out of range, zero or
// negative area, nothing inside the clip box).
[[nodiscard]] std::optional<TriangleSetup> setup_triangle(const ClipBox& clip, const std::array<Point, 3>& positions,
                                                          unsigned subpixel_bits) noexcept;

// The three edges for fixed-point vertices, with (cx, cy) the fixed-point
// centre of the box's first pixel, `step` the distance between centres and
// w x h the box; nothing when a value could leave signed 64-bit anywhere on
// the box (one step past its last column and row, bias included).
[[nodiscard]] std::optional<EdgeSet> edge_function(std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1,
                                                   std::int64_t x2, std::int64_t y2, std::int64_t cx, std::int64_t cy,
                                                   std::int64_t step, std::int64_t w, std::int64_t h) noexcept;

// An attribute plane over the triangle from edges 0 and 1.
struct Plane {
  Float4 dx{};
  Float4 dy{};
  Float4 origin{};
  Float4 row{};
};

Plane setup_gradient(const TriangleSetup& setup, const Float4& a0, const Float4& a1, const Float4& a2,
                     float inv_area) noexcept;

// Exact unsigned 64-bit division by a divisor prepared once: a shift for a
// power of two, else the high half of a 64 x 128-bit product.
class PreparedDivisor {
 public:
  explicit PreparedDivisor(std::uint64_t d) noexcept;
  std::uint64_t divisor() const noexcept { return d_; }
  std::uint64_t quotient(std::uint64_t n) const noexcept;

 private:
  std::uint64_t d_ = 1;
  unsigned shift_ = 0;
  Uint128 multiplier_ = 0;  // 0 for a power of two
};

struct Span {
  std::int64_t start = 0;
  std::int64_t end = 0;  // exclusive; start < end <= width
};

// The covered run of a row: the offsets x from the box's first column with
// w_k + step_k * x >= 0 for all three edges, from the biased row values w.
[[nodiscard]] std::optional<Span> row_span(const std::array<std::int64_t, 3>& w,
                                           const std::array<std::int64_t, 3>& step,
                                           const std::array<PreparedDivisor, 3>& divisors, std::int64_t width) noexcept;

}  // namespace qz::raster
