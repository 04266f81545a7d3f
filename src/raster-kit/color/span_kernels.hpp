#pragma once
// The pixel loops that exist once per colour path. Every other loop of the
// rasteriser is written once and calls these through the table of its path,
// fetched once per fill or tile walk. All tables write identical bytes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "raster-kit/color/color_path.hpp"

namespace qz::raster {

using Float4 = std::array<float, 4>;

// A colour plane walked along a row: `current` is the value at the next pixel
// and moves by `dx` per pixel (repeated addition, never c + k * dx).
struct GradientState {
  Float4 dx{};
  Float4 dy{};
  Float4 row{};
  Float4 current{};
};

struct SpanKernels {
  // dst[i] = src[i] over dst[i].
  void (*blend_span)(const std::uint32_t* src, std::uint32_t* dst, std::size_t count) noexcept;
  // dst[i] = c.
  void (*store_color)(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept;
  // dst[i] = c over dst[i].
  void (*blend_color)(std::uint32_t* dst, std::size_t count, std::uint32_t c) noexcept;
  // dst[i] = modulate(byte(current), texel) over dst[i]; current += dx each pixel.
  void (*gradient_span)(std::uint32_t texel, GradientState& state, std::uint32_t* dst, std::size_t count) noexcept;
  // dst[i] = modulate(texels[i], tint) over dst[i].
  void (*source_over)(const std::uint32_t* texels, std::uint32_t tint, std::uint32_t* dst, std::size_t count) noexcept;
};

const SpanKernels& span_kernels(ColorPath path) noexcept;

namespace color {

// Destination = source over destination, pixel by pixel; the spans have the
// same length.
void blend_span(ColorPath path, std::span<const std::uint32_t> source, std::span<std::uint32_t> destination) noexcept;

}  // namespace color

namespace blend {

// Tinted source-over of a row of texels onto a row of pixels of the same length.
void source_over(ColorPath path, std::span<const std::uint32_t> texels, std::uint32_t tint,
                 std::span<std::uint32_t> pixels) noexcept;

// Shades and blends `pixels` from the state's current value, leaving it
// advanced by as many steps.
void gradient_span(ColorPath path, std::uint32_t texel, GradientState& state, std::span<std::uint32_t> pixels) noexcept;

}  // namespace blend

// The tables themselves (defined one per source file, each compiled for its
// own instruction set).
extern const SpanKernels kScalarKernels;
extern const SpanKernels kSse41Kernels;
extern const SpanKernels kAvx2Kernels;

}  // namespace qz::raster
